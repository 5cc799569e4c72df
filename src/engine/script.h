// The loaded script: one TZeile per line with where it came from and its
// kind, decided once at load time. Includes ("Do Include") are expanded by
// the interpreter's loader; partners of block keywords are found at run time
// by scanning the kinds forward; Subs and labels are indexed by name. The
// interpreter compiles each line once per Version.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrin {

enum LineKind : std::uint8_t {
  lkComment = 1,
  lkLabel = 2,
  lkStatement = 3,
  lkSub = 4,
  lkEndSub = 5,
  lkFor = 6,
  lkForDo = 7,
  lkNext = 8,
  lkWhile = 9,
  lkWend = 10,
  lkRepeat = 11,
  lkUntil = 12,
  lkEndless = 13,
  lkLoop = 14,
};

struct TZeile {
  std::string OrigText;     // as read from the script file; empty for inserted include lines
  std::string FileName;     // the script file; empty for inserted include lines
  std::string IncludeName;  // the include file the line comes from; empty for script lines
  std::int32_t LineNo = 0;         // in the script file; 0 for inserted include lines
  std::int32_t IncludeLineNo = 0;  // in the include file; 0 for script lines
  std::string Text;         // what is executed, as read (not trimmed)
  LineKind Kind = lkComment;
  bool Continued = false;   // ends with "_" and is joined with the next line (TSkript::JoinedLine)
};

// The kind of a line by its first keyword (the text is trimmed for the test).
LineKind ClassifyLine(std::string_view text);
// The keywords that begin the lines of loops ("Next", "While", ...).
std::vector<std::string_view> BlockKeywords();

class TSkript {
 public:
  TSkript() = default;
  TSkript(const TSkript&) = delete;
  TSkript& operator=(const TSkript&) = delete;

  void Clear();
  int Count() const { return static_cast<int>(lines_.size()); }
  // Line i, 0-based; Current is 1-based, so the current line is Line(Current - 1).
  const TZeile& Line(int i) const { return lines_[static_cast<std::size_t>(i)]; }
  const std::string& FileNameOf(int i) const;
  std::int32_t LineNoOf(int i) const;

  // Line index as the run reads it, into text: trimmed, and while it ends
  // with "_" joined with the next line (the "_" dropped, no blank put
  // between), the whole trimmed again, until it ends otherwise, becomes
  // empty or the script ends. Lines beginning with "#", ":" or ";" are not
  // joined (a comment beginning otherwise is). Returns how many lines it
  // took beyond the first. Linear in the joined text.
  int JoinedLine(int index, std::string& text) const;

  void LoadFromStrings(const std::string& file_name, const std::vector<std::string>& lines);

  // The Sub header for a GoSub of name: the first line whose lower-cased
  // trimmed text starts with "sub " + name followed by the end, a blank, a
  // tab or "("; params is the text of its parameter list (lower case).
  bool FindSub(std::string_view name, int& index, std::string& params) const;
  // The label line ":" + name (any case, nothing else on the line).
  bool FindLabel(std::string_view name, int& index) const;

  // Include expansion in one pass over the script. The lines before the
  // walk's position are final and those from it on wait in reverse order,
  // so that putting a file's lines in place of the line at the position
  // costs that file's size, not the script's. While a walk is open the
  // script holds no lines but between Show and Hide (a report names the
  // line at the position and shows the whole script); the walk puts them
  // back when it ends.
  class IncludeWalk {
   public:
    explicit IncludeWalk(TSkript& script);
    IncludeWalk(const IncludeWalk&) = delete;
    IncludeWalk& operator=(const IncludeWalk&) = delete;
    ~IncludeWalk();
    bool AtEnd() const { return pending_.empty(); }
    const TZeile& Here() const { return pending_.back(); }
    int Position() const { return static_cast<int>(done_.size()); }
    std::size_t Size() const { return done_.size() + pending_.size(); }
    // The line at the position is final; the next one is examined.
    void Advance();
    // Empties the line at the position (it becomes a comment), as before
    // its include is read.
    void Blank();
    // Replaces the line at the position by the lines of an include file:
    // the first keeps the replaced line's script position, the others
    // follow it. No lines leave the line empty.
    void Include(const std::string& file_name, const std::vector<std::string>& lines);
    void Show();
    void Hide();

   private:
    TSkript& script_;
    std::vector<TZeile> done_, pending_;
    bool shown_ = false;
    std::size_t shown_at_ = 0;
  };

  const std::vector<TZeile>& AllLines() const { return lines_; }
  // Changes with every change of the lines: what was read from them before
  // is stale.
  std::uint64_t Version() const { return version_; }

  std::int32_t Current = 1;

 private:
  // The first Sub header and label line of each name (lower case), kept as
  // the lines change: a GoSub or Goto does not read the script for them.
  void RebuildIndex();

  std::vector<TZeile> lines_;
  std::uint64_t version_ = 0;
  std::unordered_map<std::string, int> subs_;
  std::unordered_map<std::string, int> labels_;
};

}  // namespace tavrin
