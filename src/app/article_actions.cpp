/*
 * Carries out what a script asks for on the posting in hand: exporting, copying or replacing it,
 * marking groups as read, and starting programs. The text worked on is run_.ArticleLines, shared
 * with the run, so a header line that one action changes is there for the next. Outside
 * simulation, exports, copies, replacements and program starts ask EffectDoneBefore and then hold
 * an EffectCount while they work, so that a resumed run skips what was done. Where a journal is
 * kept, copies and replacements are noted in it before the store changes. In simulation, exports,
 * copies and replacements are counted, traced and perhaps shown, but not written.
 */
#include "app/article_actions.h"

#include <cerrno>
#include <exception>
#include <optional>
#include <ctime>
#include <dirent.h>
#include <cstring>
#include <filesystem>

#include "app/posting_change.h"
#include "app/run_framework.h"
#include "article/artikel.h"
#include "platform/charsets.h"
#include "platform/error.h"
#include "platform/cp1252.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "platform/process.h"
#include "regex/perlre.h"
#include "server/posting_text.h"
#include "server/store_files.h"
#include "settings/einstellungen.h"
#include "ui/user_interface.h"

namespace tavrin {

// Sets shown_ before anything else, so that ShowChangeAfterScript does not show the same posting a
// second time. A posting whose text still equals as_read_ is shown whole even with --diff, as
// there is no change to show.
bool ArticleActions::Show(const std::string& caption, const std::string& text) {
  // Calling an empty std::function throws, so a function that does nothing takes its place. The
  // conditional yields a temporary, which the reference keeps alive to the end of the method.
  const auto& open = open_debugger_ ? open_debugger_ : [] {};
  shown_ = true;
  if (show_changes_ && shown_article_ != nullptr && text != as_read_) {
    return ui_.ShowChange(caption, PostingChange(*shown_article_, as_read_, text, run_.PostingName()), open);
  }
  const std::string shown = shown_article_ != nullptr ? shown_article_->ForDisplay(text) : text;
  return ui_.ShowArticle(caption, shown, open);
}

// Needed before each posting's script: with the text of the posting before still in as_read_, an
// untouched posting would count as changed, and a shown_ left true would suppress its change.
void ArticleActions::AsRead(const std::string& text) {
  as_read_ = text;
  shown_ = false;
}

void ArticleActions::ShowChangeAfterScript(TEinstellungen& settings) {
  // The cheap conditions come first, so that the article is composed only when its change may
  // really be shown.
  if (!show_changes_ || shown_ || shown_article_ == nullptr || !settings.TestOnly ||
      !settings.ShowFoundedPostingsWhenSimulate) {
    return;
  }
  // Composing puts the introduction lines in front, as an action would.
  TArtikel& article = *shown_article_;
  const std::string left = ComposedText(article);
  if (left == as_read_) return;
  ui_.ShowChange("Tavrin V" + run_.Version + ": Simulate - Änderungen am Posting",
                 PostingChange(article, as_read_, left, run_.PostingName()), open_debugger_ ? open_debugger_ : [] {});
}

namespace {

// Counts an effect as done once it returns; one that throws (the store
// failed) or is killed is not, and is done again by the next run.
class EffectCount {
 public:
  // Remembers how many exceptions are in flight now; the destructor compares. With 0 here and 0
  // there the scope was left normally and the effect counts; with 1 there it is being unwound and
  // does not. A return that reports a failure is a normal one, so a refused copy counts as an
  // effect too and is not tried again by a resumed run.
  explicit EffectCount(ToolRun& run) : run_(run), exceptions_(std::uncaught_exceptions()) {}
  ~EffectCount() {
    if (std::uncaught_exceptions() == exceptions_) run_.EffectDone();
  }
  // A copy would have a destructor of its own and count the same effect twice.
  EffectCount(const EffectCount&) = delete;
  EffectCount& operator=(const EffectCount&) = delete;

 private:
  ToolRun& run_;
  int exceptions_;
};

}  // namespace

ActionResult ArticleActions::ExportArticle(const std::string& pattern, TEinstellungen& settings) {
  // Splits at the first "*": "out/a*.txt" gives the head "out/a" and the tail ".txt", so the
  // number 3 makes "out/a3.txt". A further "*" stays in the tail as it is.
  const std::size_t star = pattern.find('*');
  const std::string head = pattern.substr(0, star), tail = pattern.substr(star + 1);
  const std::string& text = run_.ArticleLines;
  // TestOnly is tested first, so a simulated export does not ask about effects, just as it counts
  // none below.
  if (!settings.TestOnly && run_.EffectDoneBefore()) {
    Trace("export to " + ScriptTrace::Quoted(pattern) + ": done by the run that was stopped");
    return {};
  }
  // One effect, whichever name it takes.
  std::optional<EffectCount> effect;
  // Set before the folder check, so that a real export that fails there has its place in the count
  // of effects like one that wrote its file.
  if (!settings.TestOnly) effect.emplace(run_);
  if (sandboxed_) {
    // The slash belongs to the prefix: with the home "/h/u", "/h/u/out/a*.txt" is told as
    // "out/a*.txt", while "/h/u2/a*.txt" stays whole. No number is chosen, since that would need a
    // look at the disk.
    const std::string in_home = home_ + "/";
    const std::string shown = pattern.starts_with(in_home) ? pattern.substr(in_home.size()) : pattern;
    ++run_.Stats.ExportedCount;
    Trace("export as " + ScriptTrace::Quoted(shown) + " (simulated)");
    return {};
  }
  // A folder that is not there fails the export, in simulation as in the
  // real run, which counts it and goes on with the script.
  const std::string folder = FolderOf(head + "1" + tail);
  if (!std::filesystem::is_directory(folder)) {
    const std::string reason = "Der Ordner \"" + folder + "\" für den Export fehlt";
    Failed(reason);
    Trace("export to " + ScriptTrace::Quoted(pattern) + (settings.TestOnly ? " (simulated)" : "") + " failed: " + reason);
    if (settings.TestOnly && settings.ShowFoundedPostingsWhenSimulate) {
      return {Show("Tavrin V" + run_.Version + ": Simulate - Export Artikel: " + reason, text), ""};
    }
    return {};
  }
  // Tries 1, 2, 3 and so on until a name is free: with a1.txt and a2.txt on disk the export
  // becomes a3.txt. Gaps are filled, so if only a2.txt exists the name is a1.txt. The loop is left
  // only by a return.
  for (long n = 1;; ++n) {
    const std::string name = head + std::to_string(n) + tail;
    // A simulated export writes nothing: the names it announced are taken
    // for the simulated exports after it, as a real run would have taken
    // them; a real export takes the first name free on disk.
    if (FileExists(name) || (settings.TestOnly && simulated_exports_.contains(name))) continue;
    if (settings.TestOnly) {
      simulated_exports_.insert(name);
      ++run_.Stats.ExportedCount;
      Trace("export to " + ScriptTrace::Quoted(name) + " (simulated)");
      if (!settings.ShowFoundedPostingsWhenSimulate) return {};
      return {Show("Tavrin V" + run_.Version + ": Simulate - Export Artikel unter \"" + name + "\"", text), ""};
    }
    // Checked for the very name about to be written, and before the write. A link found here ends
    // the export with its reason as a script error; no higher number is tried.
    if (const auto link = ForeignSymlinkOn(name)) {
      const std::string reason = ForeignSymlinkText(*link);
      Failed(reason);
      Trace("export to " + ScriptTrace::Quoted(name) + " failed: " + reason);
      return {true, reason};
    }
    if (WriteNewFile(name, text)) {
      ++run_.Stats.ExportedCount;
      // Noted only after the file exists, so the journal does not list an export that failed.
      if (run_.Journal) run_.Journal->Exported(name);
      Trace("export to " + ScriptTrace::Quoted(name));
      return {};
    }
    // EEXIST means that another program took the name after FileExists looked, so the loop goes on
    // to the next number. Other errors, such as a full disk, would likely meet the next name too
    // and end the export. errno is tested right after the write, before another call can change
    // it.
    if (errno != EEXIST) {
      const std::string reason = "Kann Datei nicht anlegen \"" + name + "\": " + std::strerror(errno);
      Failed(reason);
      Trace("export to " + ScriptTrace::Quoted(name) + " failed: " + reason);
      return {true, reason};
    }
  }
}

// The count goes up for each failure, but reasons are kept only up to kMaxFailureReasons, so the
// list can be shorter than the count. Group and article number are put in front because the reason
// alone does not tell the posting.
void ArticleActions::Failed(const std::string& reason) {
  RunStatistics& stats = run_.Stats;
  ++stats.FailedCount;
  if (stats.FailureReasons.size() < RunStatistics::kMaxFailureReasons) {
    stats.FailureReasons.push_back(run_.GroupText + " " + std::to_string(run_.CurrentArtNo) + ": " + reason);
  }
}

namespace {

constexpr const char* kInternalCaption = "Tavrin by Vandrel";

// A program and its arguments as the journal lists them.
std::string JoinedProgram(const std::string& program, const std::vector<std::string>& arguments) {
  // Each part gets quotes of its own, so that an argument with a space, such as "a b", can be told
  // from two arguments.
  std::string text = "\"" + ScriptTrace::Escaped(program) + "\"";
  for (const std::string& argument : arguments) text += " \"" + ScriptTrace::Escaped(argument) + "\"";
  return text;
}


std::string LocalStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  // Four digits for the year and two each for month, day, hour, minute and second make 14; with
  // the closing NUL that is 15 of the 16 bytes.
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
  return text;
}

}  // namespace

// Works on run_.ArticleLines itself: with a prefix the Message-ID is rewritten there before
// simulation or an earlier run is considered. So the text later actions see does not depend on
// whether this copy was simulated, skipped or made.
ActionResult ArticleActions::CopyArticle(const std::string& group, TEinstellungen& settings) {
  if (!run_.GroupOpen) {
    run_.InternalError("Interner Fehler: Gruppe ist nicht geöffnet, aber \"SpeichereArtikelKopie\" wurde aufgerufen!",
                       kInternalCaption);
  }
  if (run_.CurrentArtNo < 0) {
    run_.InternalError("Interner Fehler: Kein Artikel geladen, aber \"SpeichereArtikelKopie\" wurde aufgerufen!",
                       kInternalCaption);
  }
  const std::string& prefix = settings.AddToMessageID;
  // force stays true without a prefix, and also when the posting has no Message-ID to change. When
  // the copy has a Message-ID field and a prefix is set, TavrinExist decides.
  bool force = true;
  if (!prefix.empty()) force = !GiveCopyItsOwnMessageId(prefix) || settings.TavrinExist;
  const std::string copy =
      "copy to group " + ScriptTrace::Quoted(group) + (prefix.empty() ? "" : " under a new Message-ID");
  if (settings.TestOnly) {
    ++run_.Stats.CopiedCount;
    Trace(copy + " (simulated)");
    if (!settings.ShowFoundedPostingsWhenSimulate) return {};
    const std::string how = prefix.empty() ? " mit alter MID kopieren" : " unter neuer MID kopieren";
    return {Show("Tavrin V" + run_.Version + ": Simulate - Artikel nach \"" + group + "\"" + how, run_.ArticleLines),
            ""};
  }
  if (run_.EffectDoneBefore()) {
    Trace(copy + ": done by the run that was stopped");
    return {};
  }
  const EffectCount effect(run_);
  // Read after the prefix went in, so this is the Message-ID the copy is stored under. The journal
  // gets it together with ArticleMID.
  const std::string mid = MessageIdOf(run_.ArticleLines);
  Refusal refusal;
  bool there_already = false;
  // The mark has to come before the copy: it holds the group's highest number, which storing the
  // copy would raise.
  if (run_.Journal) {
    JournalMark(NameInStore(group));
    run_.Journal->Copying(NameInStore(group), mid, run_.ArticleMID);
  }
  const bool stored = StoreCopy(NameInStore(group), mid, force, refusal, there_already);
  // A copy the group held before is not entered as copied, since this call did not store it. A
  // store without Undoable support gives an empty list of places.
  if (stored && !there_already && run_.Journal) {
    const UndoableStore* store = run_.Server->Undoable();
    run_.Journal->Copied(mid, store != nullptr ? store->LastStored() : std::vector<PostingLocation>{});
  }
  // The result is empty, not an error, so the script goes on; the failure is told by the
  // statistics, the trace and the message.
  if (!stored) {
    std::string message = "Kopie nach \"" + group + "\" wurde vom Newsserver nicht gespeichert";
    if (!refusal.Empty()) message += ": " + Reason(refusal);
    Failed(message);
    Trace(copy + " failed: " + message);
    ui_.ShowMessage(message);
    return {};
  }
  Trace(copy + (there_already ? ": the group holds it already" : ""));
  // Reached only when the copy is in the group, so a refused or simulated copy does not get its
  // prefix remembered. The key below joins group and Message-ID with a line break; a copy without
  // a Message-ID has no usable key and is counted each time.
  if (!prefix.empty()) settings.RememberMIDPrefix(prefix);
  // Counted once however often the script asks for the same copy.
  if (mid.empty() || copies_done_.insert(group + '\n' + mid).second) ++run_.Stats.CopiedCount;
  return {};
}

// With the prefix "x." the field "Message-ID: <a@b>" becomes "Message-ID: <x.a@b>", and
// "X-Message-ID: <a@b>" is put at the top. True means that the posting has a Message-ID field,
// even if it was left unchanged.
bool ArticleActions::GiveCopyItsOwnMessageId(const std::string& prefix) {
  std::string& text = run_.ArticleLines;
  const FieldPlace field = MessageIdPlace(text);
  if (!field.found) return false;
  // A posting that already has an X-Message-ID line keeps its Message-ID.
  if (run_.FindHeaderLine("X-Message-ID: ") >= 0) return true;
  const std::string old_mid = MessageIdOf(text);
  // Only the opening bracket is cut off; the closing one stays in rest and so ends both new
  // fields.
  const std::string rest = old_mid.starts_with('<') ? old_mid.substr(1) : old_mid;
  // The field and its continuation lines become one line.
  text.replace(field.start, field.end - field.start, FieldText("Message-ID: <" + prefix + rest) + "\r\n");
  // Has to follow the replacement: an insertion at the top shifts the text and would make
  // field.start and field.end point to the wrong place.
  text.insert(0, FieldText("X-Message-ID: <" + rest) + "\r\n");
  return true;
}

bool ArticleActions::StoreCopy(const std::string& group, const std::string& mid, bool force, Refusal& refusal,
                               bool& there_already) {
  // A name that could leave the store's folder never reaches it.
  if (const auto bad = BadStoreName(group)) {
    // Filled in here because the server was not asked; its LastRefusal would not be about this
    // copy.
    refusal = {Refusal::Kind::kBadGroupName, group, *bad, {}};
    return false;
  }
  // An empty Message-ID cannot be looked up, so such a copy is always handed to the store.
  there_already = !mid.empty() && run_.Server->NewsGroupHolds(group, mid);
  if (there_already) return true;
  if (run_.Server->NewsImport(run_.ArticleLines, group, force, false)) return true;
  refusal = run_.Server->LastRefusal();
  return false;
}

// The new text is stored under the control of ArticleMID, the posting's Message-ID in the run,
// while the text itself may carry another one by now. Only a replacement without a partial failure
// raises ChangedCount.
ActionResult ArticleActions::ReplaceArticle(TEinstellungen& settings) {
  std::string& text = run_.ArticleLines;
  const std::string replace = "replace the posting in the store";
  if (settings.TestOnly) {
    ++run_.Stats.ChangedCount;
    Trace(replace + " (simulated)");
    return {!settings.ShowFoundedPostingsWhenSimulate ||
                Show("Tavrin V" + run_.Version + ": Simulate - Ersetze alten Artikel durch...", text),
            ""};
  }
  // The empty line that ends the header, after at least one header line.
  LineCursor cursor(text);
  // The loop stops at the first empty line, so a marker line in the body is not taken for one in
  // the header. For two header lines and an empty one, lines is 2 and header_end true; a text that
  // begins with an empty line gives 0 and is refused below.
  bool marked = false, header_end = false;
  std::string_view line;
  int lines = 0;
  while (!header_end && cursor.Next(line)) {
    header_end = line.empty();
    marked = marked || EqualsIgnoringAsciiCase(line, "X-ReImported: Tavrin");
    lines += !header_end;
  }
  // Refused before EffectCount is set up, so a replacement that cannot be tried is not counted as
  // an effect.
  if (run_.ArticleMID.empty() || !header_end || lines == 0) {
    Failed("Ersetzen unmöglich: das Posting hat keine Message-ID oder keinen Kopf");
    Trace(replace + " failed: the posting has no Message-ID or no header");
    return {Show("Tavrin V" + run_.Version + R"(: "Ersetze Artikel" dank leerer MID oder kaputtem Posting unmöglich!)",
                 text),
            ""};
  }
  if (run_.EffectDoneBefore()) {
    Trace(replace + ": done by the run that was stopped");
    return {};
  }
  const EffectCount effect(run_);
  // Only possible after the loop: line is a view into text, and the insertion may move the text's
  // memory. Neither line nor cursor may be used from here on. A posting that has the marker does
  // not get a second one.
  if (!marked) text.insert(cursor.Start(), "X-ReImported: Tavrin\r\n");
  // Must come before NewsReplace, as the old texts can no longer be read from the store once they
  // are replaced.
  if (run_.Journal) JournalReplacing(text);
  if (run_.Server->NewsReplace(run_.ArticleMID, text, {run_.GroupName, run_.CurrentArtNo})) {
    if (run_.Journal) {
      const UndoableStore* store = run_.Server->Undoable();
      run_.Journal->Replaced(run_.ArticleMID, MessageIdOf(text),
                             store != nullptr ? store->LastStored() : std::vector<PostingLocation>{});
    }
    // The new text arrived, but the server kept the old one beside it: no
    // rescue copy is needed, yet the posting is not replaced.
    if (const Refusal partial = run_.Server->LastPartialFailure(); !partial.Empty()) {
      // When the partial failure carries a cause, that first cause is told instead of the failure
      // around it.
      const std::string message = "Neuer Text gespeichert, aber der alte Artikel bleibt: " +
                                  Reason(partial.cause.empty() ? partial : partial.cause.front());
      Failed(message);
      Trace(replace + " failed: " + message);
      return {};
    }
    ++run_.Stats.ChangedCount;
    Trace(replace);
    return {};
  }
  // The old posting is still stored; the new text is kept for the user.
  const std::string message = WithServerReason("Speichern hat nicht funktioniert!");
  ui_.ShowMessage(message);
  // The rescue copy holds the text as changed above, marker included, because both work on
  // run_.ArticleLines.
  const std::string rescue = RescueCopy();
  ui_.ShowMessage("Kopie des Posting ist unter \"" + rescue + "\" gespeichert!");
  Failed(message + " (Kopie: " + rescue + ")");
  Trace(replace + " failed: " + message + " (Kopie: " + rescue + ")");
  return {};
}

void ArticleActions::JournalReplacing(const std::string& new_text) {
  const PostingLocation current{run_.GroupName, run_.CurrentArtNo};
  // Duplicates in this list do no harm, since JournalMark passes over a group that is marked
  // already.
  std::vector<std::string> groups = {current.group};
  std::string current_text;
  std::vector<std::pair<PostingLocation, std::string>> others;
  if (UndoableStore* store = run_.Server->Undoable()) {
    // Byte for byte as stored: that is what an undo puts back.
    current_text = store->TextAt(current).value_or("");
    for (const PostingLocation& place : store->PlacesOf(run_.ArticleMID)) {
      // The posting in hand was read above and is passed to the journal on its own, so it must not
      // appear among the others.
      if (place == current) continue;
      // A place whose text cannot be read is left out of the others, but its group is still
      // marked.
      if (auto text = store->TextAt(place)) others.emplace_back(place, std::move(*text));
      groups.push_back(place.group);
    }
  } else {
    // Without Undoable support only the posting in hand is recorded, read through the open group's
    // handle; others stays empty.
    current_text = run_.Server->NewsArtText(run_.GroupHandle, run_.CurrentArtNo);
  }
  // The new text may name groups the old posting was not in, so these need marks as well.
  for (const std::string& group : NewsgroupsOf(NormalizeToCrLf(new_text))) groups.push_back(group);
  for (const std::string& group : groups) JournalMark(group);
  run_.Journal->Replacing(run_.ArticleMID, current, current_text, others);
}

// Only the first mark of a group may count. If the highest number is 120 and the run then stores
// 121, reading it again would give 121 and hide that the run added a posting.
void ArticleActions::JournalMark(const std::string& group) {
  if (run_.Journal->Marked(group)) return;
  std::int32_t highest = 0;
  // The group in hand has an open handle, which is used as it is; another group is opened just for
  // the number and closed again.
  if (run_.GroupOpen && group == run_.GroupName) {
    highest = run_.Server->NewsArtNoMax(run_.GroupHandle);
  } else {
    try {
      const std::int32_t handle = run_.Server->NewsGrpOpen(group);
      highest = run_.Server->NewsArtNoMax(handle);
      run_.Server->NewsGrpClose(handle);
    } catch (const ENewsServer&) {
      return;  // a group the store does not hold takes nothing
    }
  }
  run_.Journal->Mark(group, highest);
}

std::string ArticleActions::WithServerReason(const std::string& message) const {
  const Refusal reason = run_.Server->LastRefusal();
  if (reason.Empty()) return message;
  // The sentence loses its "!" so that the reason can follow: "Speichern hat nicht funktioniert!"
  // becomes "Speichern hat nicht funktioniert: " and the reason.
  const std::string sentence = message.ends_with('!') ? message.substr(0, message.size() - 1) : message;
  return sentence + ": " + Reason(reason);
}

// Takes the refusal by value, since it rewrites two of its fields and the caller's object must
// stay as it was.
std::string ArticleActions::Reason(Refusal refusal) {
  // Group names come from the store in UTF-8; the message around them is
  // the program's own text.
  refusal.subject = NameAsEngineText(refusal.subject);
  refusal.detail = NameAsEngineText(refusal.detail);
  return refusal.German();
}

// Takes one more than the highest number in use and fills no gaps: with ups1.msg and ups3.msg the
// new file is ups4.msg. If the home cannot be opened for reading, highest stays 0 and the name is
// ups1.msg.
std::string ArticleActions::RescueCopy() {
  long highest = 0;
  if (DIR* dir = ::opendir(home_.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      // "ups" and ".msg" are 7 characters, so a longer name has at least one between them, and the
      // lengths below cannot go under zero.
      if (name.size() <= 7 || name.compare(0, 3, "ups") != 0 || name.compare(name.size() - 4, 4, ".msg") != 0) continue;
      const std::string middle = name.substr(3, name.size() - 7);
      char* end = nullptr;
      const long n = std::strtol(middle.c_str(), &end, 10);
      // The number counts only if strtol read the middle to its end: "ups12.msg" gives 12, while
      // "ups12a.msg" stops at the "a" and is passed over.
      if (end != nullptr && *end == '\0' && n > highest) highest = n;
    }
    ::closedir(dir);
  }
  const std::string path = home_ + "/ups" + std::to_string(highest + 1) + ".msg";
  WriteFileAtomically(path, run_.ArticleLines + "\r\n", false);
  return path;
}

// Each pattern is handled once per run, compared without regard to ASCII case, as a script may ask
// for it again with every posting and each time the whole group list would be gone through.
void ArticleActions::TouchGroups(const std::string& pattern) {
  if (!run_.TouchedPatterns.empty()) {
    for (const auto& p : run_.TouchedPatterns) {
      if (EqualsIgnoringAsciiCase(p, pattern)) return;
    }
  }
  run_.TouchedPatterns.push_back(pattern);
  Trace("mark the groups matching " + ScriptTrace::Quoted(pattern) + " as read" + (sandboxed_ ? " (not written)" : ""));
  if (sandboxed_) return;
  std::string groups_path;
  try {
    // A server that cannot name its groups folder throws here; the folder is then taken to be
    // "Groups/" under its main path.
    groups_path = run_.Server->ControlGetGroupsPath();
  } catch (const TavrinError&) {
    groups_path = run_.Server->ControlGetPath() + "Groups/";
  }
  TPerlre re(true, 0, nullptr);
  re.Compile(pattern);
  const std::int32_t count = run_.Server->NewsGrpCount();
  for (std::int32_t i = 0; i < count; ++i) {
    // The name is kept as the store gives it for the path of data.ini; only the match uses the
    // converted form.
    const std::string name = run_.Server->NewsGrpName(i);
    if (!re.Match(NameAsEngineText(name))) continue;
    // Another server may hold names that would lead out of its folder.
    if (BadStoreName(name)) continue;
    IniFile ini(groups_path + name + "/data.ini");
    ini.WriteString("Info", "LastClientRead", LocalStamp());
  }
}

void ArticleActions::Trace(const std::string& text) {
  if (trace_ != nullptr) trace_->Action(text);
}

std::string ArticleActions::PostingName() const { return run_.PostingName(); }

std::string ArticleActions::GroupName() const { return run_.GroupText; }

void ArticleActions::NoteScriptErrorInPosting() { ++run_.Stats.PostingsWithErrors; }

int ArticleActions::StartDocument(bool print, const std::string& document, const std::vector<std::string>& arguments) {
  if (run_.EffectDoneBefore()) {
    Trace("start " + ScriptTrace::Quoted(document) + ": done by the run that was stopped");
    return 42;
  }
  const EffectCount effect(run_);
  // Entered before the start, so the journal names the program even if the run is killed while it
  // starts.
  if (run_.Journal) run_.Journal->Program(JoinedProgram(document, arguments));
  // The qualification matters: without it the name would find this method again and call it
  // without end.
  return tavrin::StartDocument(print, document, arguments);
}

// A program that an earlier, stopped run dealt with is not run again, and true is returned
// although its real result is not known here. A program that reports false still counts as a done
// effect.
bool ArticleActions::RunAndWait(const std::string& program, const std::vector<std::string>& arguments) {
  if (run_.EffectDoneBefore()) {
    Trace("run " + ScriptTrace::Quoted(program) + ": done by the run that was stopped");
    return true;
  }
  const EffectCount effect(run_);
  // What was read ahead may no longer be what the store holds once it ran.
  ++run_.ProgramsWaitedFor;
  if (run_.Journal) run_.Journal->Program(JoinedProgram(program, arguments));
  return tavrin::RunAndWait(program, arguments);
}

}  // namespace tavrin
