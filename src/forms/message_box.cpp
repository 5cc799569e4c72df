/*
 * Builds one modal box from the caller's button list, runs it and turns the pressed button back
 * into its position in that list.
 */
#include "forms/message_box.h"

#include <QPushButton>
#include <vector>

#include "forms/qt_text.h"

namespace tavrin {

int RunMessageBox(QMessageBox::Icon icon, const std::string& caption, const std::string& text,
                  std::initializer_list<BoxButton> buttons, int default_index, int escape_index, QWidget* parent) {
  QMessageBox box(icon, FromCp1252(caption), LinesFromCp1252(text), QMessageBox::NoButton, parent);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.setTextFormat(Qt::PlainText);
  std::vector<QPushButton*> added;
  for (const BoxButton& b : buttons) added.push_back(box.addButton(FromCp1252(b.text), b.role));
  // Both indexes count from 0 in the caller's order and must lie inside the list, which therefore
  // cannot be empty.
  box.setDefaultButton(added[static_cast<std::size_t>(default_index)]);
  box.setEscapeButton(added[static_cast<std::size_t>(escape_index)]);
  box.exec();
  for (std::size_t i = 0; i < added.size(); ++i) {
    // Buttons are told apart by pointer, so two with the same text or role still give different
    // results.
    if (box.clickedButton() == added[i]) return static_cast<int>(i);
  }
  return escape_index;
}

}  // namespace tavrin
