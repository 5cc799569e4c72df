// TDlgError: the error and debugger dialog. It shows the message, the
// script file at the current line (editable, saved in the file's own
// encoding), the interpreter's state, the current posting and the whole
// loaded script; its buttons choose how the run goes on.
//
// Error mode (a message): "&Zeile noch einmal versuchen" (enabled once the
// script was saved here), "Zeile überspringen", "&Ende!". Debug mode (no
// message): "Weiter", "Nächste Zeile ausf.", "&Ende!". The window's close
// box leaves the outcome Running. Widgets carry the object names of the
// original form (butRetry, mSkript, nb, ...), which the tests look up.
#pragma once

#include <QDialog>
#include <string>

#include "forms/script_document.h"
#include "ui/user_interface.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QFrame;
class QSplitter;

namespace tavrin {

class TavrinError;

class TDlgError final : public QDialog {
 public:
  // Posting texts above this size are not put into the memo; it shows
  // "<< Textdatei zu groß für Memo >>" instead (a multi-megabyte text makes
  // the editor widget slow to open, and nobody reads it there).
  static constexpr std::size_t kMemoLimit = 4 * 1024 * 1024;

  // remembered_tab: the tab shown when the last dialog closed; this dialog
  // opens on it and writes its own back when it is destroyed.
  TDlgError(const DebuggerView& view, int& remembered_tab, QWidget* parent = nullptr);
  ~TDlgError() override;

  RunState Outcome() const { return outcome_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildForm(bool debug_mode);
  QPlainTextEdit* NewMemo(const char* name, bool fixed_font);
  void FillScriptMemo();
  void PlaceCursor();
  void FirstActivation();
  // Size, position and splitter as the user left them (QSettings).
  void RestoreLayout();
  void SaveLayout();
  void SetEditButtons(bool enabled);
  // The editors' text is as saved or loaded: the next edit enables saving.
  void ForgetEdits();
  // A save or reload that failed: the reason in a box; the edit stays.
  void ShowFileError(const char* caption, const TavrinError& error);
  void Save();
  void ReLoad();
  void Finish(RunState outcome);

  const DebuggerView& view_;
  int& remembered_tab_;
  RunState outcome_ = RunState::Running;
  ScriptDocument document_;
  bool filling_ = false;
  bool activated_ = false;

  QLabel* UebFehler = nullptr;
  QPushButton* butRetry = nullptr;
  QPushButton* butEnde = nullptr;
  QFrame* frFehler = nullptr;
  QLabel* labFehler = nullptr;
  QTabWidget* nb = nullptr;
  QPlainTextEdit* mSkript = nullptr;
  QPlainTextEdit* mText = nullptr;
  QPushButton* butSave = nullptr;
  QPushButton* butReLoad = nullptr;
  QPushButton* butNaechsteZeile = nullptr;
  QPushButton* butWeiter = nullptr;
  QPushButton* butSkip = nullptr;
  QPlainTextEdit* mGesamt = nullptr;
  QPlainTextEdit* mVars = nullptr;
  QSplitter* splitter_ = nullptr;
  int twenty_lines_height_ = 0;  // the script editor's part at twenty lines
};

// The text of an editor as the lines it shows, joined by LF. Unlike
// toPlainText it keeps no-break spaces as they are.
QString EditorText(const QPlainTextEdit& editor);

}  // namespace tavrin
