// TDlgShowArtikel: shows a text (as a rule a whole posting) under a caption
// and asks whether the run goes on: "&Weiter" (Enter, and the close box),
// "&Ende" (Escape) and "&Debugger", which opens the debugger dialog while
// the viewer stays open. The header is shown with its encoded words
// decoded; "&Roh" shows it as the posting holds it. A posting the script
// changed (--diff) comes as its change: the unified diff, its removed and
// added lines marked, and "Ä&nderungen" switches to the whole posting as
// the script left it, its changed lines marked (both as the posting holds
// them, so that the marks stand on the lines the diff names).
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "ui/user_interface.h"

class QHBoxLayout;
class QPlainTextEdit;
class QPushButton;

namespace tavrin {

class TDlgShowArtikel final : public QDialog {
 public:
  enum Result { kWeiter = 1, kEnde = 2 };

  TDlgShowArtikel(const std::string& caption, const std::string& text, std::function<void()> open_debugger,
                  QWidget* parent = nullptr);
  // change: the diff and the whole posting; text is then not shown.
  TDlgShowArtikel(const std::string& caption, const ArticleChange& change, std::function<void()> open_debugger,
                  QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // The close box counts as "&Weiter".
  void reject() override;

 private:
  // The buttons, the text and their connections.
  void Build(const std::string& caption);
  // Shows the diff or the whole changed posting, with its marks.
  void ShowChangeView(bool diff);

  std::function<void()> open_debugger_;
  QString raw_, decoded_;
  // With a change: the diff, the whole posting and its changed lines.
  QString diff_, whole_;
  std::vector<std::size_t> changed_lines_;
  QPushButton* butDiff = nullptr;
  QHBoxLayout* bar_ = nullptr;
  QPlainTextEdit* l = nullptr;
  QPushButton* butRaw = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
};

// The text with the encoded words of its header (what stands before the
// first empty line) decoded.
std::string WithDecodedHeader(const std::string& text);

}  // namespace tavrin
