#include "forms/message_box.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>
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
  box.setDefaultButton(added[static_cast<std::size_t>(default_index)]);
  box.setEscapeButton(added[static_cast<std::size_t>(escape_index)]);
  // A box sized for a short text would let the window manager cut its
  // caption: wide enough for the caption too (with room for the title
  // bar's buttons, and a title font that may be bolder than the text's).
  const int caption_width = box.fontMetrics().horizontalAdvance(box.windowTitle()) * 5 / 4 + 120;
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(caption_width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
  box.exec();
  for (std::size_t i = 0; i < added.size(); ++i) {
    if (box.clickedButton() == added[i]) return static_cast<int>(i);
  }
  return escape_index;
}

}  // namespace tavrin
