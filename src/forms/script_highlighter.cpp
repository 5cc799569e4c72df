/*
 * Turns one script line into coloured spans and hands them to Qt's syntax highlighter. The
 * interpreter's word tables are first folded into lower-cased lookup tables, once per highlighter;
 * each line is then scanned left to right against them. A line is scanned without regard to its
 * neighbours, so editing one never changes the colours of another. Spans come out in order and do
 * not overlap, as the scan resumes where the last span ended.
 */
#include "forms/script_highlighter.h"

#include <QTextDocument>
#include <algorithm>
#include <optional>

#include "forms/qt_text.h"

namespace tavrin {
namespace {

// Letters here are Unicode letters, so umlauts belong to a word. A hyphen does not; the scan for
// header names admits it separately.
bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

QTextCharFormat FormatOf(ScriptStyle style) {
  QTextCharFormat format;
  switch (style) {
    case ScriptStyle::kComment:
      format.setForeground(QColor(0x6a, 0x73, 0x7d));
      format.setFontItalic(true);
      break;
    case ScriptStyle::kLabel:
      format.setForeground(QColor(0xb3, 0x58, 0x00));
      format.setFontWeight(QFont::Bold);
      break;
    case ScriptStyle::kString:
      format.setForeground(QColor(0xa3, 0x15, 0x15));
      break;
    case ScriptStyle::kVariable:
      format.setForeground(QColor(0x00, 0x7a, 0x87));
      break;
    case ScriptStyle::kStatement:
      format.setForeground(QColor(0x00, 0x33, 0xb3));
      format.setFontWeight(QFont::Bold);
      break;
    case ScriptStyle::kDoCommand:
      format.setForeground(QColor(0x87, 0x10, 0x94));
      break;
    case ScriptStyle::kFunction:
      format.setForeground(QColor(0x06, 0x7d, 0x17));
      break;
    case ScriptStyle::kOperator:
      format.setForeground(QColor(0x80, 0x60, 0x00));
      break;
  }
  return format;
}

}  // namespace

// With no vocabulary the tables stay empty, and comments, labels, strings and variables are still
// coloured.
ScriptWordStyles WordStylesOf(const ScriptVocabulary* words) {
  ScriptWordStyles styles;
  if (words == nullptr) return styles;
  // The order is the precedence: a word found in two lists keeps the style of the earlier one.
  const std::pair<const std::vector<std::string>*, ScriptStyle> lists[] = {
      {&words->statements, ScriptStyle::kStatement},
      {&words->functions, ScriptStyle::kFunction},
      {&words->operators, ScriptStyle::kOperator},
      {&words->do_commands, ScriptStyle::kDoCommand},
  };
  for (const auto& [list, style] : lists) {
    for (const std::string& word : *list) {
      const QString key = FromCp1252(word).toLower();
      if (!styles.words.contains(key)) styles.words.insert(key, style);
    }
  }
  const std::pair<const std::vector<std::string>*, ScriptStyle> form_lists[] = {
      {&words->do_forms, ScriptStyle::kDoCommand},
      {&words->function_forms, ScriptStyle::kFunction},
  };
  for (const auto& [list, style] : form_lists) {
    for (const std::string& form : *list) {
      const QStringList parts = FromCp1252(form).toLower().split(u' ', Qt::SkipEmptyParts);
      // A form of one word would need no look ahead, and an empty one has no first word to file it
      // under.
      if (parts.size() < 2) continue;
      auto& forms = styles.forms[parts.front()];
      forms.push_back({parts, style});
      // FormAt takes the first form that fits, so a longer form must stand before a shorter one
      // that begins it. Forms of equal length keep their table order.
      std::stable_sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.words.size() > b.words.size(); });
    }
  }
  return styles;
}

namespace {

// The longest form of several words that starts at word [i, end) of line,
// blanks between its words as the script has them: its end and style.
std::optional<std::pair<int, ScriptStyle>> FormAt(const QString& line, int i, int end, const ScriptWordStyles& words) {
  const auto forms = words.forms.constFind(line.mid(i, end - i).toLower());
  if (forms == words.forms.constEnd()) return std::nullopt;
  for (const auto& [form, style] : *forms) {
    int at = end;
    bool whole = true;
    for (qsizetype k = 1; k < form.size() && whole; ++k) {
      int next = at;
      while (next < line.size() && (line[next] == u' ' || line[next] == u'\t')) ++next;
      int word_end = next;
      while (word_end < line.size() && IsWordChar(line[word_end])) ++word_end;
      // At least one blank must separate the words, which also ends the match at the end of the
      // line. For the form "copy to" and the line "Copy  to x", at is 4, next 6 and word_end 8, so
      // the form ends at 8.
      whole = next > at && line.mid(next, word_end - next).toLower() == form[k];
      at = word_end;
    }
    if (whole) return std::make_pair(at, style);
  }
  return std::nullopt;
}

}  // namespace

std::vector<StyleSpan> ScriptLineStyles(const QString& line, const ScriptWordStyles& words) {
  std::vector<StyleSpan> spans;
  int i = 0;
  while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
  // A blank line has no spans, and the tests below may read line[i].
  if (i == line.size()) return spans;
  // Whole-line forms, as the loader tells them.
  if (QStringLiteral(";#'/\\").contains(line[i])) return {{i, static_cast<int>(line.size()) - i, ScriptStyle::kComment}};
  if (line[i] == u':') return {{i, static_cast<int>(line.size()) - i, ScriptStyle::kLabel}};
  // A header line ("X-Header: value"): the field name is no word of the
  // language, whatever words it is made of.
  int name_end = i;
  while (name_end < line.size() && (IsWordChar(line[name_end]) || line[name_end] == u'-')) ++name_end;
  // An unknown name yields the enum's first value, kComment, and so passes as a field name. A
  // statement followed by a colon keeps its colour.
  if (name_end > i && name_end < line.size() && line[name_end] == u':' &&
      words.words.value(line.mid(i, name_end - i).toLower()) != ScriptStyle::kStatement) {
    i = name_end + 1;
  }
  while (i < line.size()) {
    const QChar c = line[i];
    if (c == u'"' || c == u'\'') {
      // An unclosed quote colours the rest of the line.
      const int close = line.indexOf(c, i + 1);
      const int end = close < 0 ? static_cast<int>(line.size()) : close + 1;
      spans.push_back({i, end - i, ScriptStyle::kString});
      i = end;
    } else if (c == u'%') {
      int close = i + 1;
      while (close < line.size() && line[close] != u'%' && line[close] != u' ' && line[close] != u'\t') ++close;
      // A blank before the closing sign, or nothing between the two, makes no variable. Only the
      // first sign is skipped then: in "%%a%" the second opens a variable of length 3 at position
      // 1.
      if (close < line.size() && line[close] == u'%' && close > i + 1) {
        spans.push_back({i, close + 1 - i, ScriptStyle::kVariable});
        i = close + 1;
      } else {
        ++i;
      }
    } else if (IsWordChar(c)) {
      int end = i;
      while (end < line.size() && IsWordChar(line[end])) ++end;
      // Forms go before single words, or the first word would be coloured alone. The span includes
      // the blanks between the words.
      if (const auto form = FormAt(line, i, end, words)) {
        spans.push_back({i, form->first - i, form->second});
        end = form->first;
      } else if (const auto found = words.words.constFind(line.mid(i, end - i).toLower()); found != words.words.constEnd()) {
        spans.push_back({i, end - i, *found});
      }
      // Unknown words are skipped whole too, so that no tail of one is taken for a word of the
      // language.
      i = end;
    } else {
      ++i;
    }
  }
  return spans;
}

ScriptHighlighter::ScriptHighlighter(QTextDocument* document, const ScriptVocabulary* words)
    : QSyntaxHighlighter(document), words_(WordStylesOf(words)) {}

// Positions count QChars within the block, as setFormat expects them.
void ScriptHighlighter::highlightBlock(const QString& text) {
  for (const StyleSpan& span : ScriptLineStyles(text, words_)) setFormat(span.start, span.length, FormatOf(span.style));
}

}  // namespace tavrin
