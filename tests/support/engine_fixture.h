// A fresh engine state over an empty article, with the script errors it
// reports recorded (message and rest) and a scripted user interface.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "article/artikel.h"
#include "engine/engine_state.h"
#include "regex/perlre.h"
#include "support/recording_ui.h"

namespace tavrin::testing {

struct Reported {
  std::string message;
  std::string rest;
  bool operator==(const Reported&) const = default;
  friend void PrintTo(const Reported& r, std::ostream* os) { *os << "{\"" << r.message << "\", \"" << r.rest << "\"}"; }
};

class EngineFixture {
 public:
  EngineFixture()
      : engine(ui, article, regex, nullptr,
               [this](const std::string& m, const std::string& r) { reports.push_back({m, r}); }, 12345) {
    article.SetText("");
  }

  RecordingUi ui;
  TArtikel article;
  RegexContext regex;
  std::vector<Reported> reports;
  EngineState engine;
};

}  // namespace tavrin::testing
