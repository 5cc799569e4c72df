// The bodies of the fuzz targets. Each takes one input, runs it through a
// layer and checks a property; a broken property throws FuzzFailure. The
// libFuzzer entries (fuzz_main.cpp) let it escape, which libFuzzer reports
// as a crash; the test suite replays every saved input through the same
// bodies (tests/fuzz/replay_test.cpp), so an input that once failed keeps
// being checked in both presets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin::fuzz {

class FuzzFailure : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The article parser and its write-back, on CR LF text as the run hands it
// over: a written-back posting, parsed again, comes back as it is but for
// the documented changes at its end.
void FuzzArticle(std::string_view input);
// Quoted-printable and encoded words: decoding what was encoded gives the
// text back; folded header lines stay within 76 characters.
void FuzzCodecs(std::string_view input);
// The three evaluators (first byte chooses): nothing but the engine's own
// errors escape, and the unread rest is a part of the input.
void FuzzExpressions(std::string_view input);
// The INI layer: a file as given, a key written into it reads back.
void FuzzIni(std::string_view input);
// The store's active file and Message-ID index: what reads, written and
// read again, is the same.
void FuzzStoreFiles(std::string_view input);
// A news server's answers through the NNTP connection (only its errors
// escape, blocks keep their limit and line ends) and the header edit before
// a posting is handed on (Newsgroups set, Xref gone, the body untouched).
void FuzzNntp(std::string_view input);
// Scripts built from statement fragments (a byte each): what --check
// reports, the run reports at the same line in the same words, and
// nothing else.
void FuzzScripts(std::string_view input);

struct FuzzTarget {
  const char* name;  // also the folder of its saved inputs under tests/data/fuzz/
  void (*body)(std::string_view);
};

inline constexpr FuzzTarget kFuzzTargets[] = {
    {"article", FuzzArticle},         {"codecs", FuzzCodecs},        {"expressions", FuzzExpressions},
    {"ini", FuzzIni},                 {"store_files", FuzzStoreFiles}, {"nntp", FuzzNntp},
    {"scripts", FuzzScripts},
};

// A folder of the fuzz run's own for files (created once per process).
const std::string& ScratchFolder();

inline void Require(bool holds, const std::string& what) {
  if (!holds) throw FuzzFailure(what);
}

}  // namespace tavrin::fuzz
