/*
 * Shows the program's messages, questions and views as modal dialogs and hands back the user's
 * answer; a separate status window carries title and progress. The flag stopped_ ties the methods
 * together: the notifier's handler sets it and closes the open dialogs, and from then on a method
 * that would open a dialog returns without one. Methods that return an answer test the flag again
 * after exec(), since the stop may have come while their dialog was up.
 */
#include "forms/qt_ui.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QSocketNotifier>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <exception>

#include "forms/dergebnis.h"
#include "forms/derror.h"
#include "forms/dshow.h"
#include "forms/message_box.h"
#include "forms/qt_text.h"
#include "forms/status_window.h"
#include "platform/cp1252.h"
#include "platform/error.h"

namespace tavrin {

QtUi::QtUi(const TickClock& clock) : clock_(clock) {}

QtUi::~QtUi() = default;

void QtUi::WatchStopSignals(int fd) {
  if (fd < 0) return;
  stop_notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(stop_notifier_.get(), &QSocketNotifier::activated, [this, fd] {
    char bytes[16];
    // Empties fd, because the notifier fires again as long as bytes are left. The loop ends when
    // read returns 0 or -1, so fd must be non-blocking: otherwise the read after the last byte
    // would wait and freeze the dialogs.
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
    stopped_ = true;
    CloseEveryDialog();
  });
}

// Dialogs can be nested, as the debugger over the viewer, and each exec() has to return before the
// run can end; so all visible ones are closed, not just the top one.
void QtUi::CloseEveryDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    // The base's done: a dialog's own reject may wait (the result dialog's
    // first 100 ms) or mean "Weiter" (the viewer).
    if (dialog != nullptr && dialog->isVisible()) dialog->QDialog::done(QDialog::Rejected);
  }
}

std::string QtUi::Caption(const std::string& caption) const {
  if (!caption.empty()) return caption;
  return title_.empty() ? "Tavrin" : title_;
}

void QtUi::ShowMessage(const std::string& text) {
  if (stopped_) return;
  RunMessageBox(QMessageBox::NoIcon, Caption(""), text, {{"OK", QMessageBox::AcceptRole}}, 0, 0);
}

void QtUi::ShowInfo(const std::string& text, const std::string& caption) {
  if (stopped_) return;
  RunMessageBox(QMessageBox::Information, Caption(caption), text, {{"OK", QMessageBox::AcceptRole}}, 0, 0);
}

bool QtUi::Ask(const std::string& question, const std::string& caption) {
  if (stopped_) return false;
  // Index 0 is "&Ja", also the default; closing the box yields index 1 and so counts as no.
  const bool yes = RunMessageBox(QMessageBox::Question, Caption(caption), question,
                                 {{"&Ja", QMessageBox::YesRole}, {"&Nein", QMessageBox::NoRole}}, 0, 1) == 0;
  return yes && !stopped_;
}

bool QtUi::Abort(const std::string& question, const std::string& caption) {
  // Closed by a stop signal: Cancel, the box's default.
  if (stopped_) return true;
  const bool cancel = RunMessageBox(QMessageBox::Critical, Caption(caption), question,
                                    {{"OK", QMessageBox::AcceptRole}, {"Abbrechen", QMessageBox::RejectRole}}, 1, 1) == 1;
  return cancel || stopped_;
}

void QtUi::ShowInternalError(const std::string& text, const std::string& caption) {
  if (stopped_) return;
  RunMessageBox(QMessageBox::Critical, Caption(caption), text, {{"OK", QMessageBox::AcceptRole}}, 0, 0);
}

void QtUi::ShowUnhandledError(const std::string& text) {
  // Written before the test of stopped_, so the text reaches stderr even when no box may open any
  // more.
  std::fprintf(stderr, "%s\n", Cp1252ToUtf8(text).c_str());
  if (stopped_) return;
  RunMessageBox(QMessageBox::Critical, Caption(""), text, {{"OK", QMessageBox::AcceptRole}}, 0, 0);
}

std::string QtUi::Input(const std::string& caption, const std::string& prompt, const std::string& preset) {
  if (stopped_) return preset;
  QInputDialog dialog;
  dialog.setObjectName(QStringLiteral("InputDialog"));
  dialog.setWindowTitle(FromCp1252(caption));
  dialog.setLabelText(FromCp1252(prompt));
  dialog.setTextValue(FromCp1252(preset));
  dialog.setOkButtonText(FromCp1252("OK"));
  dialog.setCancelButtonText(FromCp1252("Abbrechen"));
  // Wide enough for the preset (a subject line, say) to be read whole.
  const int preset_width = dialog.fontMetrics().horizontalAdvance(dialog.textValue()) + 40;
  // A preset 500 pixels wide gives 540; one of 100 is raised from 140 to 360, one of 900 cut from
  // 940 to 720.
  dialog.resize(std::clamp(preset_width, 360, 720), dialog.sizeHint().height());
  if (dialog.exec() != QDialog::Accepted || stopped_) return preset;
  // What the user typed that Windows-1252 cannot hold becomes "?", as in
  // every other text that reaches a script from outside.
  const QByteArray typed = dialog.textValue().toUtf8();
  return ExternalTextTo1252(std::string_view(typed.constData(), static_cast<std::size_t>(typed.size())));
}

bool QtUi::ShowArticle(const std::string& caption, const std::string& text,
                       const std::function<void()>& open_debugger) {
  return ShowViewer(open_debugger, [&](std::function<void()> open) {
    return std::make_unique<TDlgShowArtikel>(caption, text, std::move(open));
  });
}

bool QtUi::ShowChange(const std::string& caption, const ArticleChange& change,
                      const std::function<void()>& open_debugger) {
  return ShowViewer(open_debugger, [&](std::function<void()> open) {
    return std::make_unique<TDlgShowArtikel>(caption, change, std::move(open));
  });
}

bool QtUi::ShowViewer(const std::function<void()>& open_debugger,
                      const std::function<std::unique_ptr<TDlgShowArtikel>(std::function<void()>)>& make) {
  if (stopped_) return false;
  // The user's "&Ende!" in the debugger ends the program; that may not
  // unwind through Qt's event loop, so it waits until the viewer is closed.
  std::exception_ptr program_end;
  // The callback is handed to the constructor before the dialog exists, so it holds this variable
  // by reference. It is filled right after make returns; the callback needs it only later, on a
  // button press inside exec().
  TDlgShowArtikel* viewer = nullptr;
  const std::unique_ptr<TDlgShowArtikel> dialog = make([&] {
    try {
      open_debugger();
    } catch (const EProgramEnd&) {
      program_end = std::current_exception();
      viewer->done(TDlgShowArtikel::kEnde);
    } catch (const std::exception&) {
      // Whatever else goes wrong in there was shown there; the viewer stays.
    }
  });
  viewer = dialog.get();
  const int result = dialog->exec();
  if (program_end) std::rethrow_exception(program_end);
  // A stop closes the viewer with Rejected, which is 0 and not kEnde (2); without the test of
  // stopped_ it would count as going on.
  return result != TDlgShowArtikel::kEnde && !stopped_;
}

RunState QtUi::ShowDebugger(const DebuggerView& view) {
  if (stopped_) return RunState::Ended;
  TDlgError dialog(view, remembered_tab_);
  dialog.exec();
  // A dialog closed by a stop did not go through its own buttons and can still hold Running, which
  // would let the run go on.
  return stopped_ ? RunState::Ended : dialog.Outcome();
}

void QtUi::ShowResult(const ResultView& view) {
  if (stopped_) return;
  TDlgResult dialog(view, clock_);
  dialog.exec();
}

void QtUi::SetTitle(const std::string& title) {
  title_ = title;
  if (taskbar_hidden_) return;
  if (!status_) status_ = std::make_unique<StatusWindow>();
  status_->SetTitle(FromCp1252(title));
  status_->show();
  // Outside a dialog's exec() no event loop of this class runs, so the window is drawn by this
  // call; it also gives the stop notifier a chance to fire.
  QCoreApplication::processEvents();
}

void QtUi::SetProgress(int percent) {
  if (!status_) return;
  status_->SetProgress(percent);
  QCoreApplication::processEvents();
}

// With the flag set SetTitle only stores the title and makes no new window, and SetProgress
// returns early because status_ is empty.
void QtUi::HideTaskbarEntry() {
  taskbar_hidden_ = true;
  status_.reset();
}

}  // namespace tavrin
