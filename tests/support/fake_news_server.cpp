/*
 * Plays a news server in memory, with groups, numbered postings and open handles that tests can
 * inspect. Every News and Control call passes through Enter first, which logs the operation and
 * can throw an injected failure before the call changes anything else. A handle must come from
 * NewsGrpOpen; GroupOf turns it back into a group or throws. Deletions, imports and replacements
 * are recorded even when they then have no effect.
 */
#include "support/fake_news_server.h"

#include <algorithm>

#include "server/posting_text.h"

namespace tavrin::testing {

FakeGroup& FakeNewsServer::AddGroup(const std::string& name) {
  groups.push_back({name, {}, 0});
  return groups.back();
}

FakeGroup* FakeNewsServer::Find(const std::string& name) {
  for (auto& g : groups) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

std::int32_t FakeNewsServer::AddPosting(const std::string& group, const std::string& text, std::int32_t number) {
  FakeGroup* g = Find(group);
  if (g == nullptr) g = &AddGroup(group);
  // Numbers go up from the highest ever used, so one freed by a deletion is not handed out again.
  // After an explicit 5 the next posting gets 6; adding 3 later leaves the highest at 6. A number
  // already taken is overwritten.
  const std::int32_t n = number > 0 ? number : g->highest + 1;
  g->postings[n] = text;
  if (n > g->highest) g->highest = n;
  return n;
}

// The after count is how many calls pass first, times how many then fail. With times 2 and after
// 1, call one passes, calls two and three throw and call four passes. A negative times never runs
// out.
void FakeNewsServer::FailOn(const std::string& operation, int times, int after) {
  failures_[operation] = {times, after};
}

void FakeNewsServer::Enter(const std::string& operation, const std::string& target) {
  calls.push_back(operation);
  const auto found = failures_.find(operation);
  if (found == failures_.end() || found->second.times == 0) return;
  if (found->second.after > 0) {
    --found->second.after;
    return;
  }
  if (found->second.times > 0) --found->second.times;
  throw ENewsServer(operation, target, "failure injected by the test");
}

FakeGroup& FakeNewsServer::GroupOf(const std::string& operation, std::int32_t handle) {
  const auto found = open_handles.find(handle);
  if (found == open_handles.end()) throw ENewsServer(operation, std::to_string(handle), "no open group");
  return *Find(found->second);
}

std::int32_t FakeNewsServer::NewsGrpCount() {
  Enter("NewsGrpCount");
  return static_cast<std::int32_t>(groups.size());
}

std::string FakeNewsServer::NewsGrpName(std::int32_t index) {
  Enter("NewsGrpName");
  if (index < 0 || static_cast<std::size_t>(index) >= groups.size()) {
    throw ENewsServer("NewsGrpName", std::to_string(index), "no group with this index");
  }
  return groups[static_cast<std::size_t>(index)].name;
}

std::int32_t FakeNewsServer::NewsGrpOpen(const std::string& name) {
  Enter("NewsGrpOpen", name);
  if (Find(name) == nullptr) throw ENewsServer("NewsGrpOpen", name, "no such group");
  open_handles[next_handle_] = name;
  return next_handle_++;
}

std::int32_t FakeNewsServer::NewsArtNoMin(std::int32_t handle) {
  Enter("NewsArtNoMin");
  const FakeGroup& g = GroupOf("NewsArtNoMin", handle);
  // An empty group reports a minimum one above its maximum, for example 8 and 7, so a loop from
  // minimum to maximum runs zero times.
  return g.postings.empty() ? g.highest + 1 : g.postings.begin()->first;
}

std::int32_t FakeNewsServer::NewsArtNoMax(std::int32_t handle) {
  Enter("NewsArtNoMax");
  return GroupOf("NewsArtNoMax", handle).highest;
}

std::string FakeNewsServer::NewsArtText(std::int32_t handle, std::int32_t number) {
  Enter("NewsArtText");
  const FakeGroup& g = GroupOf("NewsArtText", handle);
  const auto found = g.postings.find(number);
  return found == g.postings.end() ? std::string() : found->second;
}

void FakeNewsServer::NewsGrpClose(std::int32_t handle) {
  Enter("NewsGrpClose");
  // Called for its check alone: closing an unknown or already closed handle throws.
  GroupOf("NewsGrpClose", handle);
  open_handles.erase(handle);
}

bool FakeNewsServer::NewsDeleteByMID(const std::string& message_id) {
  Enter("NewsDeleteByMID", message_id);
  deletions.push_back(message_id);
  bool removed = false;
  for (auto& g : groups) {
    for (auto it = g.postings.begin(); it != g.postings.end();) {
      if (MessageIdOf(it->second) == message_id) {
        it = g.postings.erase(it);
        removed = true;
      } else {
        ++it;
      }
    }
  }
  return removed;
}

bool FakeNewsServer::NewsImport(const std::string& text, const std::string& group, bool flag1, bool flag2) {
  Enter("NewsImport", group);
  imports.push_back({text, group, flag1, flag2});
  if (!import_result) return false;
  // A given group overrides the groups named in the text. Without one, each known group from the
  // text gets a copy, and one hit is enough for success.
  if (!group.empty()) {
    if (Find(group) == nullptr) return false;
    AddPosting(group, NormalizeToCrLf(text));
    return true;
  }
  bool stored = false;
  for (const auto& name : NewsgroupsOf(text)) {
    if (Find(name) != nullptr) {
      AddPosting(name, NormalizeToCrLf(text));
      stored = true;
    }
  }
  return stored;
}

bool FakeNewsServer::NewsReplace(const std::string& message_id, const std::string& text,
                                 const PostingLocation& current) {
  Enter("NewsReplace", message_id);
  replacements.push_back({text, message_id, true, false});
  replaced_at.push_back(current);
  if (!import_result) return false;
  // Old places are collected before new copies are added; a later search by id would also find the
  // new copies if they keep the id, and erase them.
  std::vector<PostingLocation> old;
  std::vector<std::string> targets;
  // Unknown groups and repeats are skipped, so a group that held the posting and is also named in
  // the text gets one copy.
  const auto add_target = [&](const std::string& name) {
    if (Find(name) != nullptr && std::find(targets.begin(), targets.end(), name) == targets.end()) {
      targets.push_back(name);
    }
  };
  for (auto& g : groups) {
    for (const auto& [n, posting] : g.postings) {
      if ((g.name == current.group && n == current.number) || MessageIdOf(posting) == message_id) {
        old.push_back({g.name, n});
      }
    }
  }
  for (const auto& place : old) add_target(place.group);
  add_target(current.group);
  for (const auto& name : NewsgroupsOf(text)) add_target(name);
  if (targets.empty()) return false;
  for (const auto& name : targets) AddPosting(name, NormalizeToCrLf(text));
  for (const auto& place : old) Find(place.group)->postings.erase(place.number);
  return true;
}

bool FakeNewsServer::NewsGroupHolds(const std::string& group, const std::string& message_id) {
  Enter("NewsGroupHolds", group);
  FakeGroup* g = Find(group);
  // An empty id is refused up front, so it cannot match a posting whose own id comes out empty.
  if (g == nullptr || message_id.empty()) return false;
  for (const auto& [n, posting] : g->postings) {
    if (MessageIdOf(posting) == message_id) return true;
  }
  return false;
}

void FakeNewsServer::ControlAddLog(const std::string& text, std::int32_t level) {
  Enter("ControlAddLog", text);
  log.push_back({text, level});
}

std::string FakeNewsServer::ControlGetGroupsPath() {
  Enter("ControlGetGroupsPath");
  // No slash is inserted, so base_path has to end with one.
  return base_path + "Groups/";
}

std::string FakeNewsServer::ControlGetMailsPath() {
  Enter("ControlGetMailsPath");
  return base_path + "Mails/";
}

std::string FakeNewsServer::ControlGetPath() {
  Enter("ControlGetPath");
  return base_path;
}

}  // namespace tavrin::testing
