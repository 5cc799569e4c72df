#include "server/memory_server.h"

#include "server/posting_text.h"

namespace tavrin {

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
  return g.postings.empty() ? g.highest + 1 : g.postings.begin()->first;
}

std::int32_t MemoryServer::NewsArtNoMax(std::int32_t handle) { return Handle("NewsArtNoMax", handle).highest; }

std::string MemoryServer::NewsArtText(std::int32_t handle, std::int32_t number) {
  const Group& g = Handle("NewsArtText", handle);
  const auto found = g.postings.find(number);
  return found == g.postings.end() ? std::string() : found->second;
}

void MemoryServer::NewsGrpClose(std::int32_t handle) { Handle("NewsGrpClose", handle); }

bool MemoryServer::NewsDeleteByMID(const std::string& message_id) {
  bool removed = false;
  for (auto& g : groups_) {
    for (auto it = g.postings.begin(); it != g.postings.end();) {
      if (HeaderFieldValue(it->second, "Message-ID") == message_id) {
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

bool MemoryServer::NewsReplace(const std::string& message_id, const std::string& text) {
  bool placed = false;
  for (const auto& name : NewsgroupsOf(text)) placed = placed || Find(name) != nullptr;
  if (!placed) return false;  // the old posting stays
  NewsDeleteByMID(message_id);
  return NewsImport(text, "", true, false);
}

void MemoryServer::ControlAddLog(const std::string& text, std::int32_t) { Log.push_back(text); }

}  // namespace tavrin
