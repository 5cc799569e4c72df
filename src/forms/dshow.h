// TDlgShowArtikel: shows a text (as a rule a whole posting) under a caption
// and asks whether the run goes on: "&Weiter" (Enter, and the close box),
// "&Ende" (Escape) and "&Debugger", which opens the debugger dialog while
// the viewer stays open. The header is shown with its encoded words
// decoded; "&Roh" shows it as the posting holds it.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace tavrin {

class TDlgShowArtikel final : public QDialog {
 public:
  enum Result { kWeiter = 1, kEnde = 2 };

  TDlgShowArtikel(const std::string& caption, const std::string& text, std::function<void()> open_debugger,
                  QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // The close box counts as "&Weiter".
  void reject() override;

 private:
  std::function<void()> open_debugger_;
  QString raw_, decoded_;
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
