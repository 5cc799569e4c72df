// A home with an embedded store in it, for tests that run tavrin and
// tavrin-store as a user would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/embedded_store.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tavrin::testing {

inline std::string Posting(const std::string& mid, const std::string& group, const std::string& subject,
                    const std::string& extra_header = "") {
  return "Newsgroups: " + group + "\r\nMessage-ID: " + mid + "\r\n" + extra_header + "Subject: " + subject +
         "\r\n\r\nText\r\n";
}

// A home with an embedded store in it, and the programs run over both.
class StoreHome {
 public:
  StoreHome() { EmbeddedStore::Init(Spool()); }
  std::string Spool() const { return home_.File("spool"); }
  ProgramResult Store(std::vector<std::string> args) {
    args.insert(args.begin(), {BuildPath("tools/tavrin-store"), "--store", Spool()});
    return RunProgram(args);
  }
  void Import(const std::string& group, const std::string& text) {
    dir_.Write("posting.txt", text);
    ASSERT_EQ(Store({"import", group, dir_.File("posting.txt")}).exit_status, 0);
  }
  // tavrin.ini: acting for real, every posting new, the result always shown.
  void Prepare(const std::string& script, const std::string& settings = "", const std::string& test_only = "0") {
    home_.Write("tavrin.def", script);
    home_.Write("tavrin.ini", "[Settings]\r\nTestOnly=" + test_only + "\r\nNewGroups_TestMax=0\r\nMailInfo=0\r\n" +
                                  settings + "[Display]\r\nShowResultAlways=1\r\n");
  }
  std::vector<std::string> Args() const {
    return {BuildPath("src/app/tavrin"), "--home", home_.Path(), "--console"};
  }
  // extra: options after those of Args().
  ProgramResult Tavrin(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = Args();
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram(args, {"XDG_CONFIG_HOME=" + dir_.File("config"), "TAVRIN_HOME=", "TAVRIN_SERVER="});
  }
  std::int64_t Count(const std::string& group) {
    EmbeddedStore store(Spool());
    for (const auto& g : store.List()) {
      if (g.marks.name == group) return g.count;
    }
    ADD_FAILURE() << "no group " << group;
    return -1;
  }
  // The postings present in a group, oldest first.
  std::vector<std::string> Postings(const std::string& group) {
    EmbeddedStore store(Spool());
    std::vector<std::string> texts;
    for (const auto& g : store.List()) {
      if (g.marks.name != group) continue;
      for (std::int32_t n = g.marks.lowest; n <= g.marks.highest; ++n) {
        if (auto text = store.Cat(group, n)) texts.push_back(*text);
      }
    }
    return texts;
  }

  TempDir home_;
  TempDir dir_;
};

}  // namespace tavrin::testing
