// TDlgShowArtikel: shows a text (as a rule a whole posting) under a caption
// and asks whether the run goes on: "&Weiter" (Enter, and the close box),
// "&Ende" (Escape) and "&Debugger", which opens the debugger dialog while
// the viewer stays open.
#pragma once

#include <QDialog>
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
  QPlainTextEdit* l = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
};

}  // namespace tavrin
