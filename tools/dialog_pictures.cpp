// tavrin-dialog-pictures OUTDIR DEMODIR: opens each dialog the way a run
// meets it (a script error, a "stop", a simulated export, the message
// boxes, the input dialog, the end of a run) over the demo postings and
// saves a picture of it as OUTDIR/<name>.png. Run it on a display; the
// script tools/dialog-pictures.sh starts one under Xvfb.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "app/run_owners.h"
#include "forms/dialog_driver.h"
#include "forms/gui.h"
#include "forms/qt_ui.h"
#include "forms/status_window.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "server/memory_server.h"
#include "server/posting_text.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// The script of the first pictures: a typo in line 9 ("Countr").
constexpr const char* kTypoScript =
    "; Zitatzeilen zählen und zitatlastige Postings melden\r\n"
    "Do Define Counter \"Zitatlastig\"\r\n"
    "Set %BETREFF% = DecodeISO(Header(\"Subject\"))\r\n"
    "Set %ZITATE% = \"0\"\r\n"
    "For %I% = 1 to Bodylines\r\n"
    "  If Left(Bodyline(Val(%I%)), 1) = \">\" then Set %ZITATE% = Str(Val(%ZITATE%) + 1)\r\n"
    "Next\r\n"
    "If Val(%ZITATE%) > 0\r\n"
    "  Do Inc Countr \"Zitatlastig\"\r\n"
    "EndIf\r\n";

// Shared by all runs. TestOnly=1 makes each a simulation, and ShowResultAlways=1 goes with the
// TDlgResult steps that the later runs wait for.
constexpr const char* kSettings =
    "[Settings]\r\nTestOnly=1\r\nMailInfo=0\r\n[Display]\r\nShowResultAlways=1\r\n"
    "ShowFoundedPostingsWhenSimulate=1\r\n";

// Owns one temporary home for all runs and removes it at the end. Each Run overwrites the script
// and settings in it and builds new owners, with a server filled from the demo postings. The user
// interface is only referred to, so it must outlive this object.
class Pictures {
 public:
  Pictures(std::string out, std::string demo, UserInterface& ui)
      : out_(std::move(out)), demo_(std::move(demo)), ui_(ui) {
    // A writable array, since mkdtemp puts the name it chose in place of the six X's.
    char name[] = "/tmp/tavrin-pictures-XXXXXX";
    if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
    home_ = name;
  }
  ~Pictures() {
    // With an error code remove_all reports failure through it instead of throwing a filesystem
    // error out of the destructor.
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  // Runs script over the demo postings in simulation; the driver acts on
  // the dialogs.
  // diff: as with --diff.
  void Run(const std::string& script, DialogDriver& driver, bool diff = false) {
    // Both files have to be in place before the owners below run the program over this home.
    WriteFileAtomically(home_ + "/tavrin.def", script);
    WriteFileAtomically(home_ + "/tavrin.ini", kSettings);
    const ProgramPaths paths(home_, "tavrin", home_ + "/config");
    SteadyTickClock clock;
    RunOwners owners(paths, ui_, clock, [this] { return DemoServer(); });
    if (diff) owners.ShowChanges();
    try {
      owners.run.RunMain([&] { return owners.summary.FinishRun(); });
    } catch (const EProgramEnd&) {
      // The pictures end runs with "&Ende!".
    }
    // Problems are only reported on standard error; Main goes on to the next picture and its
    // return value does not change.
    for (const std::string& problem : driver.Problems()) std::fprintf(stderr, "problem: %s\n", problem.c_str());
    if (!driver.Finished()) std::fprintf(stderr, "problem: not every dialog came\n");
  }

  // A step that saves the dialog as it is shown, then presses a button.
  DialogDriver::Step Shoot(const std::string& name, const std::string& button) {
    // name and button are captured by value because the step runs long after Shoot has returned.
    // The picture comes before the click, which may close the dialog. With an empty button the
    // dialog is saved and left as it is.
    return [this, name, button](QWidget& dialog) {
      Save(dialog, name);
      if (!button.empty()) ClickButton(dialog, button);
    };
  }

  void Save(const QWidget& window, const std::string& name) {
    QTest::qWait(300);  // painted, and placed by the window manager
    const QRect frame = window.frameGeometry();
    // Window 0 stands for the whole screen, cut to the frame's rectangle. That way the title bar
    // drawn by the window manager is in the picture, but so is anything lying on top of the
    // dialog.
    QPixmap picture = window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const std::string path = out_ + "/" + name + ".png";
    if (!picture.save(QString::fromStdString(path))) throw std::runtime_error("cannot write " + path);
    std::printf("%s\n", path.c_str());
  }

 private:
  std::unique_ptr<NewsServer> DemoServer() {
    auto server = std::make_unique<MemoryServer>(home_ + "/");
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(demo_ + "/postings")) files.push_back(entry.path());
    // A directory is listed in no fixed order; sorting adds the postings in the same order on
    // every run, so the pictures stay comparable.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      const std::string text = NormalizeToCrLf(ReadWholeFile(file.string()));
      const auto groups = NewsgroupsOf(text);
      // A crossposted text is filed only under the first of its groups, and one without groups
      // under "demo".
      server->Add(groups.empty() ? "demo" : groups.front(), text);
    }
    return server;
  }

  std::string out_, demo_, home_;
  UserInterface& ui_;
};

// Each block pairs one script with its own driver, so steps left over from one run cannot answer
// the dialogs of the next. The clock, the session and the pictures are declared in the order they
// depend on each other and are destroyed in reverse.
int Main(const std::string& out, const std::string& demo) {
  SteadyTickClock clock;
  GuiSession gui(clock);
  Pictures pictures(out, demo, gui.Ui());
  {
    DialogDriver driver;
    driver.Then("TDlgError", pictures.Shoot("debugger-error", "butEnde"));
    pictures.Run(kTypoScript, driver);
  }
  {
    std::string script = kTypoScript;
    script.replace(script.find("  Do Inc Countr"), 15, "  stop\r\n  Do Inc Counter");
    DialogDriver driver;
    driver.Then("TDlgError", [&pictures](QWidget& d) {
      FindButton(d, "butNaechsteZeile")->setFocus();
      pictures.Save(d, "debugger-step");
      // The same open dialog is saved a second time; the wait in Save gives it time to lay itself
      // out in the new size.
      d.resize(860, 620);
      pictures.Save(d, "debugger-large");
      ClickButton(d, "butEnde");
    });
    pictures.Run(script, driver);
  }
  {
    // The steps follow the order of the script's commands: export, info, question, abort, input,
    // debugger. The three message boxes share one name, so only this order tells them apart. The
    // script tests for one Message-ID so that the sequence comes once, and the last step ends the
    // run.
    DialogDriver driver;
    driver.Then("TDlgShowArtikel", pictures.Shoot("viewer", "Button1"));
    driver.Then("MessageBox", pictures.Shoot("info", "OK"));
    driver.Then("MessageBox", pictures.Shoot("question", "Nein"));
    driver.Then("MessageBox", pictures.Shoot("stop", "Abbrechen"));
    driver.Then("InputDialog", pictures.Shoot("input", "OK"));
    driver.Then("TDlgError", [](QWidget& d) { ClickButton(d, "butEnde"); });
    pictures.Run(
        "If Header(\"Message-ID\") = \"<re-kernel.2@news.example>\"\r\n"
        "  Do Export as \"zitate-*.txt\"\r\n"
        "  Do Show Info \"Betreff korrigiert: \" + DecodeISO(Header(\"Subject\")), \"Tavrin-Demo\"\r\n"
        "  If Ask(\"Dieses Posting in de.alt.test kopieren?\", \"Tavrin-Demo\") Then\r\n"
        "  EndIf\r\n"
        "  If Abort(\"Das Posting wird gelöscht. Wirklich?\", \"Achtung\") Then\r\n"
        "  EndIf\r\n"
        "  Set %NEU% = Input(\"Tavrin-Demo\", \"Neuer Betreff für dieses Posting:\", "
        "DecodeISO(Header(\"Subject\")))\r\n"
        "  Debugger ende hier\r\n"
        "EndIf\r\n",
        driver);
  }
  {
    DialogDriver driver;
    driver.Then("TDlgShowArtikel", [&pictures](QWidget& d) {
      pictures.Save(d, "viewer-change");
      // Switches the view inside the open dialog, so one step gives two pictures before the viewer
      // is closed.
      ClickButton(d, "butDiff");
      pictures.Save(d, "viewer-changed-posting");
      ClickButton(d, "Button1");
    });
    driver.Then("TDlgResult", [](QWidget& d) {
      QTest::qWait(200);  // past the guard of "Fertig!"
      ClickButton(d, "Button1");
    });
    pictures.Run(
        "Set %BETREFF% = Header(\"Subject\")\r\n"
        "If %BETREFF% like \"^AW: \"\r\n"
        "  Set %NEU% = \"Re: \" + Copy(%BETREFF%, 5, Length(%BETREFF%))\r\n"
        "  Subject: %NEU%\r\n"
        "  X-Tavrin-Demo: Betreff korrigiert\r\n"
        "  Do Save Changes\r\n"
        "EndIf\r\n",
        driver, /*diff=*/true);
  }
  {
    DialogDriver driver;
    driver.Then("TDlgResult", [&pictures](QWidget& d) {
      QTest::qWait(200);  // past the guard of "Fertig!"
      pictures.Save(d, "result");
      ClickButton(d, "Button1");
    });
    pictures.Run(
        "Do Define Counter \"Postings je Gruppe\",, \"Crosspostings\", \"Antworten: * Postings\", "
        "\"Betreff geändert\"\r\n"
        "Do Inc Counter \"Postings je Gruppe\", First(Header(\"Newsgroups\"))\r\n"
        "If Header(\"Newsgroups\") contains \",\" then Do Inc Counter \"Crosspostings\"\r\n"
        "If Header(\"Subject\") like \"^Re:\" then Do Inc Counter \"Antworten: * Postings\"\r\n",
        driver);
  }
  {
    // The status window is pictured without a run: a separate interface gets a title and a
    // percentage by hand. The session above is still alive here.
    QtUi status_ui(clock);
    status_ui.SetTitle("de.comp.os.unix.linux.misc wird getestet");
    status_ui.SetProgress(75);
    pictures.Save(*status_ui.Status(), "status");
  }
  return 0;
}

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tavrin-dialog-pictures OUTDIR DEMODIR\n");
    // Exit status 2 stands for a wrong call, 1 for an exception during the pictures.
    return 2;
  }
  try {
    return tavrin::Main(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavrin-dialog-pictures: %s\n", e.what());
    return 1;
  }
}
