/*
 * Answers the news-server calls from groups and postings held in memory, with no files and no
 * locking. A handle is the group's position in groups_ plus one; it stays good because groups are
 * only ever appended. Postings enter through Add(), which settles their line ends and number.
 * Deleting erases the map entry but leaves the group's highest mark, so a number is not given out
 * twice.
 */
#include "server/memory_server.h"

#include "server/posting_text.h"

#include <algorithm>

namespace tavrin {

// The pointer goes into groups_, so it holds only until Add() creates another group, which may
// move the vector's elements.
MemoryServer::Group* MemoryServer::Find(const std::string& name) {
  for (auto& g : groups_) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

void MemoryServer::Add(const std::string& group, const std::string& text) {
  Group* g = Find(group);
  if (g == nullptr) {
    groups_.push_back({group, {}, 0});
    g = &groups_.back();
  }
  // The mark is raised first: a new group starts at number 1, and one emptied after number 3 goes
  // on with 4.
  g->postings[++g->highest] = NormalizeToCrLf(text);
}

MemoryServer::Group& MemoryServer::Handle(const std::string& operation, std::int32_t handle) {
  if (handle < 1 || static_cast<std::size_t>(handle) > groups_.size()) {
    throw ENewsServer(operation, "handle " + std::to_string(handle), "no open group");
  }
  return groups_[static_cast<std::size_t>(handle) - 1];
}

std::int32_t MemoryServer::NewsGrpCount() { return static_cast<std::int32_t>(groups_.size()); }

std::string MemoryServer::NewsGrpName(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= groups_.size()) {
    throw ENewsServer("NewsGrpName", std::to_string(index), "no group with this index");
  }
  return groups_[static_cast<std::size_t>(index)].name;
}

std::int32_t MemoryServer::NewsGrpOpen(const std::string& name) {
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    if (groups_[i].name == name) return static_cast<std::int32_t>(i) + 1;
  }
  throw ENewsServer("NewsGrpOpen", name, "no such group");
}

std::int32_t MemoryServer::NewsArtNoMin(std::int32_t handle) {
  const Group& g = Handle("NewsArtNoMin", handle);
  // In an empty group the lowest number is one above the highest, so a walk from lowest to highest
  // does nothing: after three postings, all deleted, it would run from 4 to 3.
  return g.postings.empty() ? g.highest + 1 : g.postings.begin()->first;
}

std::int32_t MemoryServer::NewsArtNoMax(std::int32_t handle) { return Handle("NewsArtNoMax", handle).highest; }

std::string MemoryServer::NewsArtText(std::int32_t handle, std::int32_t number) {
  const Group& g = Handle("NewsArtText", handle);
  const auto found = g.postings.find(number);
  return found == g.postings.end() ? std::string() : found->second;
}

// Only checks the handle. Opening keeps no state, so the handle goes on working after this call.
void MemoryServer::NewsGrpClose(std::int32_t handle) { Handle("NewsGrpClose", handle); }

bool MemoryServer::NewsDeleteByMID(const std::string& message_id) {
  bool removed = false;
  for (auto& g : groups_) {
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

bool MemoryServer::NewsImport(const std::string& text, const std::string& group, bool, bool) {
  // A named group must exist already, since Add() would otherwise create it. The Newsgroups field
  // then plays no part.
  if (!group.empty()) {
    if (Find(group) == nullptr) return false;
    Add(group, text);
    return true;
  }
  bool stored = false;
  for (const auto& name : NewsgroupsOf(text)) {
    if (Find(name) != nullptr) {
      Add(name, text);
      stored = true;
    }
  }
  return stored;
}

bool MemoryServer::NewsReplace(const std::string& message_id, const std::string& text,
                               const PostingLocation& current) {
  std::vector<PostingLocation> old_places;
  std::vector<std::string> targets;
  const auto add_target = [&](const std::string& name) {
    if (Find(name) != nullptr && std::find(targets.begin(), targets.end(), name) == targets.end()) {
      targets.push_back(name);
    }
  };
  // The old places are noted before anything is added, because the new text may carry the same
  // Message-ID and would then be found and erased too.
  for (const auto& g : groups_) {
    for (const auto& [n, posting] : g.postings) {
      // The current place counts as old even when its posting has another Message-ID or the one
      // given is empty.
      const bool here = g.name == current.group && n == current.number;
      if (here || (!message_id.empty() && MessageIdOf(posting) == message_id)) old_places.push_back({g.name, n});
    }
  }
  for (const auto& place : old_places) add_target(place.group);
  add_target(current.group);
  for (const auto& name : NewsgroupsOf(text)) add_target(name);
  if (targets.empty()) return false;  // the old posting stays
  for (const auto& name : targets) Add(name, text);
  // Add() numbers above the highest mark, so erasing by the noted numbers cannot hit the new
  // postings.
  for (const auto& place : old_places) Find(place.group)->postings.erase(place.number);
  return true;
}

bool MemoryServer::NewsGroupHolds(const std::string& group, const std::string& message_id) {
  const Group* g = Find(group);
  if (g == nullptr || message_id.empty()) return false;
  for (const auto& [n, posting] : g->postings) {
    if (MessageIdOf(posting) == message_id) return true;
  }
  return false;
}

void MemoryServer::ControlAddLog(const std::string& text, std::int32_t) { Log.push_back(text); }

}  // namespace tavrin
