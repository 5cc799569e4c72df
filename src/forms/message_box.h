// The modal message box of the dialogs: German buttons given by the
// caller, plain text (a "<" in a message is no markup), and the object name
// "MessageBox" by which the dialog driver finds it.
#pragma once

#include <QMessageBox>
#include <initializer_list>
#include <string>

namespace tavrin {

struct BoxButton {
  const char* text;  // Windows-1252
  QMessageBox::ButtonRole role;
};

// Shows the box; returns the index of the button pressed, or escape_index
// when it was closed otherwise. caption and text are Windows-1252.
int RunMessageBox(QMessageBox::Icon icon, const std::string& caption, const std::string& text,
                  std::initializer_list<BoxButton> buttons, int default_index, int escape_index,
                  QWidget* parent = nullptr);

}  // namespace tavrin
