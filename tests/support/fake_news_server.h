// An in-memory news server for tests: groups with numbered postings, and a
// record of every log line, import and deletion it was asked for. A chosen
// operation can be made to fail.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "server/news_server.h"

namespace tavrin::testing {

struct FakeGroup {
  std::string name;
  std::map<std::int32_t, std::string> postings;  // number -> text
  std::int32_t highest = 0;                       // highest number ever assigned
};

struct LoggedLine {
  std::string text;
  std::int32_t level;
  bool operator==(const LoggedLine&) const = default;
  friend void PrintTo(const LoggedLine& l, std::ostream* os) { *os << l.level << " [" << l.text << "]"; }
};

struct ImportCall {
  std::string text;
  std::string group;
  bool flag1;
  bool flag2;
};

class FakeNewsServer final : public NewsServer {
 public:
  // Adds a group (in server order) and returns it for filling.
  FakeGroup& AddGroup(const std::string& name);
  // Puts a posting at the next number (or at `number`, raising the highest mark).
  std::int32_t AddPosting(const std::string& group, const std::string& text, std::int32_t number = 0);
  FakeGroup* Find(const std::string& name);

  // The named operation ("NewsArtText", "ControlAddLog", ...) throws
  // ENewsServer on its next `times` calls (-1: always), after letting
  // `after` calls through.
  void FailOn(const std::string& operation, int times = -1, int after = 0);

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
  Refusal LastRefusal() const override { return refusal; }
  void ControlAddLog(const std::string& text, std::int32_t level) override;
  std::string ControlGetGroupsPath() override;
  std::string ControlGetMailsPath() override;
  std::string ControlGetPath() override;

  // What was asked
  std::vector<std::string> calls;  // operation names in order
  std::vector<LoggedLine> log;
  std::vector<ImportCall> imports;
  std::vector<std::string> deletions;  // Message-IDs asked for
  std::vector<ImportCall> replacements;  // text, and the old Message-ID as group
  std::vector<PostingLocation> replaced_at;  // the posting each replace was for
  std::map<std::int32_t, std::string> open_handles;

  // What it answers
  std::vector<FakeGroup> groups;
  std::string base_path = "/fake/store/";
  bool import_result = true;  // NewsImport's answer (a stored copy is added when true)
  Refusal refusal;            // what LastRefusal says

 private:
  void Enter(const std::string& operation, const std::string& target = "");
  FakeGroup& GroupOf(const std::string& operation, std::int32_t handle);

  struct Failure {
    int times;
    int after;
  };
  std::map<std::string, Failure> failures_;
  std::int32_t next_handle_ = 100;
};

}  // namespace tavrin::testing

namespace tavrin::testing {

// Hands a server to code that wants to own one, while the test keeps it.
class BorrowedNewsServer final : public NewsServer {
 public:
  explicit BorrowedNewsServer(NewsServer& target) : t_(target) {}
  std::int32_t NewsGrpCount() override { return t_.NewsGrpCount(); }
  std::string NewsGrpName(std::int32_t index) override { return t_.NewsGrpName(index); }
  std::int32_t NewsGrpOpen(const std::string& name) override { return t_.NewsGrpOpen(name); }
  std::int32_t NewsArtNoMin(std::int32_t handle) override { return t_.NewsArtNoMin(handle); }
  std::int32_t NewsArtNoMax(std::int32_t handle) override { return t_.NewsArtNoMax(handle); }
  std::string NewsArtText(std::int32_t handle, std::int32_t number) override { return t_.NewsArtText(handle, number); }
  void NewsGrpClose(std::int32_t handle) override { t_.NewsGrpClose(handle); }
  bool NewsDeleteByMID(const std::string& message_id) override { return t_.NewsDeleteByMID(message_id); }
  bool NewsReplace(const std::string& message_id, const std::string& text, const PostingLocation& current) override {
    return t_.NewsReplace(message_id, text, current);
  }
  bool NewsGroupHolds(const std::string& group, const std::string& message_id) override {
    return t_.NewsGroupHolds(group, message_id);
  }
  Refusal LastRefusal() const override { return t_.LastRefusal(); }
  Refusal LastPartialFailure() const override { return t_.LastPartialFailure(); }
  bool RereadsCheaply() const override { return t_.RereadsCheaply(); }
  bool NewsImport(const std::string& text, const std::string& group, bool flag1, bool flag2) override {
    return t_.NewsImport(text, group, flag1, flag2);
  }
  void ControlAddLog(const std::string& text, std::int32_t level) override { t_.ControlAddLog(text, level); }
  std::string ControlGetGroupsPath() override { return t_.ControlGetGroupsPath(); }
  std::string ControlGetMailsPath() override { return t_.ControlGetMailsPath(); }
  std::string ControlGetPath() override { return t_.ControlGetPath(); }

 private:
  NewsServer& t_;
};

}  // namespace tavrin::testing
