// Syntax highlighting of script lines in the debugger: comments, labels,
// strings, %variables% and the words of the language (statements, Do
// commands, functions, the words of conditions). The dialog marks the line
// of the error itself, across the whole width.
// The words come from the interpreter's tables (ScriptVocabulary), so they
// are the ones the run knows.
#pragma once

#include <QHash>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <vector>

#include "ui/user_interface.h"

namespace tavrin {

enum class ScriptStyle { kComment, kLabel, kString, kVariable, kStatement, kDoCommand, kFunction, kOperator };

struct StyleSpan {
  int start = 0;
  int length = 0;
  ScriptStyle style = ScriptStyle::kComment;
  bool operator==(const StyleSpan&) const = default;
};

// The style of each word of the language, by its lower-cased form;
// statements first, as a word may be in two lists ("Group" is a Do word
// after "Copy to" and a function). The forms of several words, each lower-
// cased and split into its words, with their style, by their first word,
// longest first. Empty for no vocabulary.
struct ScriptWordStyles {
  struct Form {
    QStringList words;
    ScriptStyle style;
  };
  QHash<QString, ScriptStyle> words;
  QHash<QString, std::vector<Form>> forms;
};
ScriptWordStyles WordStylesOf(const ScriptVocabulary* words);

// How one line is coloured, left to right.
std::vector<StyleSpan> ScriptLineStyles(const QString& line, const ScriptWordStyles& words);

class ScriptHighlighter final : public QSyntaxHighlighter {
 public:
  ScriptHighlighter(QTextDocument* document, const ScriptVocabulary* words);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  ScriptWordStyles words_;
};

}  // namespace tavrin
