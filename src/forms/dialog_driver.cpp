#include "forms/dialog_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <algorithm>

#include "forms/qt_text.h"

namespace tavrin {
namespace {

constexpr int kTickMs = 10;

QString WithoutMnemonic(QString text) { return text.remove(QChar(u'&')); }

}  // namespace

QAbstractButton* FindButton(QWidget& dialog, const std::string& name_or_text) {
  const QString wanted = FromCp1252(name_or_text);
  for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
    if (button->objectName() == wanted) return button;
  }
  for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
    if (WithoutMnemonic(button->text()) == WithoutMnemonic(wanted)) return button;
  }
  return nullptr;
}

void ClickButton(QWidget& dialog, const std::string& name_or_text) {
  QAbstractButton* button = FindButton(dialog, name_or_text);
  if (button == nullptr) throw std::runtime_error("no button \"" + name_or_text + "\"");
  QTest::mouseClick(button, Qt::LeftButton);
}

DialogDriver::DialogDriver(int patience_ms) : patience_ms_(patience_ms) {
  QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  timer_.start(kTickMs);
}

DialogDriver& DialogDriver::Then(std::string dialog_name, Step step) {
  steps_.push_back({std::move(dialog_name), std::move(step)});
  return *this;
}

DialogDriver& DialogDriver::Click(std::string dialog_name, std::string button) {
  return Then(std::move(dialog_name), [button](QWidget& dialog) { ClickButton(dialog, button); });
}

void DialogDriver::GiveUp(QWidget& dialog, const std::string& why) {
  problems_.push_back(why + ": \"" + dialog.objectName().toStdString() + "\" (" +
                      dialog.windowTitle().toStdString() + ")");
  waited_ms_ = 0;
  if (auto* d = qobject_cast<QDialog*>(&dialog)) {
    d->reject();
  } else {
    dialog.close();
  }
}

void DialogDriver::Tick() {
  QWidget* top = QApplication::activeModalWidget();
  if (top == nullptr || !top->isVisible()) {
    waited_ms_ = 0;
    return;
  }
  // A step still busy with this dialog (waiting for it to paint, say) is
  // not followed by the next one on the same dialog; a dialog it opened is
  // another top and gets its steps.
  if (dispatched_ || std::find(acting_on_.begin(), acting_on_.end(), top) != acting_on_.end()) return;
  if (!steps_.empty() && top->objectName().toStdString() == steps_.front().dialog_name) {
    waited_ms_ = 0;
    // The step runs outside this timer's handler: a click in it may open a
    // nested modal dialog, and Qt does not fire a timer again while its
    // handler runs.
    dispatched_ = true;
    QTimer::singleShot(0, [this, dialog = QPointer<QWidget>(top)] {
      dispatched_ = false;
      Pending next = std::move(steps_.front());
      steps_.pop_front();
      if (dialog.isNull()) {
        problems_.push_back("the dialog for a step closed before it ran: " + next.dialog_name);
        return;
      }
      acting_on_.push_back(dialog.data());
      try {
        next.step(*dialog);
      } catch (const std::exception& e) {
        if (!dialog.isNull()) GiveUp(*dialog, std::string("step failed (") + e.what() + ")");
      }
      acting_on_.pop_back();
    });
    return;
  }
  waited_ms_ += kTickMs;
  if (waited_ms_ < patience_ms_) return;
  GiveUp(*top, steps_.empty() ? "unexpected dialog"
                              : "waited for \"" + steps_.front().dialog_name + "\" but found");
}

}  // namespace tavrin
