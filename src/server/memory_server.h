// A news server in memory: groups with postings that a caller puts in,
// and what was imported or deleted kept for the caller to show. Used by
// "tavrin --try", which runs the script over one posting outside any store.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "server/news_server.h"

namespace tavrin {

class MemoryServer final : public NewsServer {
 public:
  // The folder the path operations name (with a trailing "/").
  explicit MemoryServer(std::string base_path) : base_path_(std::move(base_path)) {}

  // Adds the posting under the next number of group (created when new).
  void Add(const std::string& group, const std::string& text);

  std::int32_t NewsGrpCount() override;
  std::string NewsGrpName(std::int32_t index) override;
  std::int32_t NewsGrpOpen(const std::string& name) override;
  std::int32_t NewsArtNoMin(std::int32_t handle) override;
  std::int32_t NewsArtNoMax(std::int32_t handle) override;
  std::string NewsArtText(std::int32_t handle, std::int32_t number) override;
  void NewsGrpClose(std::int32_t handle) override;
  bool NewsDeleteByMID(const std::string& message_id) override;
  bool NewsImport(const std::string& text, const std::string& group, bool flag1, bool flag2) override;
  bool NewsReplace(const std::string& message_id, const std::string& text,
                   const PostingLocation& current) override;
  bool NewsGroupHolds(const std::string& group, const std::string& message_id) override;
  void ControlAddLog(const std::string& text, std::int32_t level) override;
  std::string ControlGetGroupsPath() override { return base_path_ + "Groups/"; }
  std::string ControlGetMailsPath() override { return base_path_ + "Mails/"; }
  std::string ControlGetPath() override { return base_path_; }

  std::vector<std::string> Log;

 private:
  struct Group {
    std::string name;
    std::map<std::int32_t, std::string> postings;
    std::int32_t highest = 0;
  };
  Group& Handle(const std::string& operation, std::int32_t handle);
  Group* Find(const std::string& name);

  std::string base_path_;
  std::vector<Group> groups_;
};

}  // namespace tavrin
