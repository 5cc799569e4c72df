/*
 * Turns two raw texts of a posting into escaped display lines and compares those, so the diff
 * shows what a person reads. ShownLines prepares both sides for PostingChange, which also collects
 * the added lines.
 */
#include "app/posting_change.h"

#include "article/artikel.h"
#include "engine/script_trace.h"
#include "platform/line_diff.h"

namespace tavrin {

std::string ComposedText(TArtikel& article) {
  std::string text;
  article.ComposeOutput(text);
  article.RestoreBody();
  return text;
}

std::vector<std::string> ShownLines(const TArtikel& article, std::string_view raw) {
  const std::string shown = article.ForDisplay(raw);
  std::vector<std::string> lines;
  for (std::string_view line : LineViews(shown)) {
    // Taken off before escaping, or the CR of a CR LF would show as an escaped character.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(ScriptTrace::Escaped(line));
  }
  return lines;
}

ArticleChange PostingChange(const TArtikel& article, std::string_view as_read, std::string_view left,
                            std::string_view name) {
  ArticleChange change;
  const std::vector<std::string> before = ShownLines(article, as_read), after = ShownLines(article, left);
  for (const std::string& line : after) change.whole += line + "\n";
  // Equal raw texts leave diff and changed_lines empty, but whole is already filled.
  if (as_read == left) return change;
  const std::vector<std::string_view> a(before.begin(), before.end()), b(after.begin(), after.end());
  const std::string shown_name = ScriptTrace::Escaped(name);
  change.diff = UnifiedDiff(a, b, shown_name + " (as read)", shown_name + " (as the script left it)");
  for (const DiffRun& run : DiffLines(a, b)) {
    if (run.kind != DiffRun::Kind::kAdded) continue;
    // A run with new_start 4 and count 2 gives 4 and 5.
    for (std::size_t i = 0; i < run.count; ++i) change.changed_lines.push_back(run.new_start + i);
  }
  return change;
}

}  // namespace tavrin
