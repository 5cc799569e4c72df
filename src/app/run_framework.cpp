#include "app/run_framework.h"

#include "article/artikel.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "regex/perlre.h"

namespace tavrin {
namespace {

constexpr std::string_view kGroupsSection = "Groups";
constexpr const char* kInternalCaption = "Ostrel V1.1 by Vandrel";

}  // namespace

namespace {

// Orders two texts byte by byte after folding each byte with fold.
template <typename Fold>
bool FoldedLess(std::string_view a, std::string_view b, Fold fold) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(fold(a[i]));
    const auto y = static_cast<unsigned char>(fold(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

}  // namespace

bool AsciiCaselessLess::operator()(std::string_view a, std::string_view b) const {
  return FoldedLess(a, b, AsciiLower);
}

bool GroupWanted(const std::string& name, const std::vector<std::string>& ignore,
                 const std::vector<std::string>& dont_ignore, RegexCache* cache) {
  TPerlre re(true, TPerlre::kCaseless, cache);
  bool wanted = true;
  for (std::size_t i = 0; i < ignore.size() && wanted; ++i) {
    if (re.Match(ignore[i], name)) wanted = false;
  }
  for (std::size_t i = 0; i < dont_ignore.size() && !wanted; ++i) {
    if (re.Match(dont_ignore[i], name)) wanted = true;
  }
  return wanted;
}

std::int32_t ParseGroupPosition(std::string_view value) {
  std::int32_t n = 0;
  int base = 10;
  bool negative = false;
  if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    // Only a value that begins with "0x" is hexadecimal: "-0x10" is no number.
    value.remove_prefix(2);
    base = 16;
  } else if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
    negative = value.front() == '-';
    value.remove_prefix(1);
  }
  if (value.empty() || value.front() == '-' || value.front() == '+') return 0;
  std::uint32_t magnitude = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), magnitude, base);
  if (ec != std::errc() || end != value.data() + value.size()) return 0;
  if (!negative && magnitude > 0x7FFFFFFFu) return 0;
  if (negative && magnitude > 0x80000000u) return 0;
  n = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude)) : static_cast<std::int32_t>(magnitude);
  return n;
}

int ProgressPercent(std::int64_t n, std::int64_t last, std::int64_t max) {
  if (max <= last) return 100;
  const double p = static_cast<double>(n - last) * 100.0 / static_cast<double>(max - last);
  return static_cast<int>(std::clamp(std::trunc(p), -1e9, 1e9));
}

ToolRun::ToolRun(const ProgramPaths& paths, UserInterface& ui, const TickClock& clock, RegexCache& regex_cache,
                 ServerFactory server_factory, ArticleHandler process_article)
    : ScriptFile(paths.ScriptFile()),
      paths_(paths),
      ui_(ui),
      clock_(clock),
      regex_cache_(regex_cache),
      server_factory_(std::move(server_factory)),
      process_article_(std::move(process_article)) {}

int ToolRun::RunMain(const std::function<bool()>& finish_run) {
  LogToServer = true;
  if (!FileExists(ScriptFile)) {
    // The second line says where it was looked for: the home is not always
    // the folder the user thinks of (--home, TAVRIN_HOME, the program's own).
    ui_.ShowMessage("Keine Tavrin.def vorhanden => Abbruch\nGesucht als " + ScriptFile);
    return 3;
  }
  SeenMIDs.clear();
  try {
    RunTool(StandardCallbacks(finish_run));
  } catch (const EAbort&) {
    // The silent abort ends the run without a word.
  }
  return 0;
}

ToolRun::Callbacks ToolRun::StandardCallbacks(const std::function<bool()>& finish_run) {
  return {[this](IniFile& ini) { return StartRun(ini); }, [this] { return LoadSettings(); },
          [this] { return ProcessGroup(); }, finish_run};
}

void ToolRun::RunTool(const Callbacks& callbacks) {
  IniFile tool_ini(paths_.IniFile());
  ToolIni = &tool_ini;
  struct Release {
    ToolRun& run;
    ~Release() {
      run.Server.reset();
      run.ToolIni = nullptr;
    }
  } release{*this};
  if (!callbacks.StartRun(tool_ini)) return;
  Server = server_factory_();
  if (!callbacks.LoadSettings()) return;
  const std::int32_t last_index = Server->NewsGrpCount() - 1;
  for (std::int32_t i = 0; i <= last_index; ++i) {
    GroupName = Server->NewsGrpName(i);
    GroupOpen = false;
    CurrentArtNo = -1;
    if (!callbacks.ProcessGroup()) break;  // the group is then not closed
    if (GroupOpen) Server->NewsGrpClose(GroupHandle);
  }
  if (callbacks.FinishRun) callbacks.FinishRun();
}

bool ToolRun::StartRun(IniFile& /*ini*/) {
  Stats = RunStatistics{};
  PositionKeys.clear();
  Stats.StartTick = clock_.NowMs();
  return true;
}

bool ToolRun::LoadSettings() {
  Settings = std::make_unique<TEinstellungen>();
  Settings->IniFileName = paths_.IniFile();
  Settings->WinIniFileName = paths_.WinIni();
  Settings->SectionName = "Settings";
  Settings->Load();
  Settings->Counters.clear();
  if (!Settings->ShowTaskBarEntry) ui_.HideTaskbarEntry();
  return true;
}

void ToolRun::OpenGroup() {
  if (GroupOpen) InternalError("Interner Fehler: Versuch, eine Gruppe mehrfach zu öffnen!", kInternalCaption);
  GroupHandle = Server->NewsGrpOpen(GroupName);
  ArtNoMin = Server->NewsArtNoMin(GroupHandle);
  GroupOpen = true;
}

std::int32_t ToolRun::CurrentArtNoMax() { return GroupOpen ? Server->NewsArtNoMax(GroupHandle) : 0; }

void ToolRun::InternalError(const std::string& text, const std::string& caption) {
  ui_.ShowInternalError(text, caption);
  throw EProgramEnd(1);
}

void ToolRun::LadeArtikel(std::int32_t n) {
  if (!GroupOpen) {
    InternalError("Interner Fehler: Gruppe ist nicht geöffnet, aber \"LadeArtikel\" wurde aufgerufen!",
                  kInternalCaption);
  }
  SplitLinesInto(Server->NewsArtText(GroupHandle, n), ArticleLines);
  ArticleMID.clear();
  for (const std::string& line : ArticleLines) {
    if (line.empty()) break;
    if (line.size() >= 12 && EqualsIgnoringAsciiCase(std::string_view(line).substr(0, 12), "message-id: ")) {
      ArticleMID = line.substr(12);
      break;
    }
  }
  CurrentArtNo = n;
}

int ToolRun::FindHeaderLine(std::string_view prefix) const {
  for (std::size_t i = 0; i < ArticleLines.size(); ++i) {
    const std::string& line = ArticleLines[i];
    if (line.empty()) break;
    if (line.compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
  }
  return -1;
}

std::int32_t ToolRun::WindowStart() {
  std::int64_t last = ParseGroupPosition(ToolIni->ReadString(kGroupsSection, GroupName, "0"));
  if (last == 0 && Settings->NewGroupsTestMax > 0) {
    const std::int64_t max = CurrentArtNoMax();
    if (max - last > Settings->NewGroupsTestMax) last = max - Settings->NewGroupsTestMax;
  }
  if (last < static_cast<std::int64_t>(ArtNoMin) - 1) last = static_cast<std::int64_t>(ArtNoMin) - 1;
  if (Settings->TestMaxPostings > 0) {
    const std::int64_t max = CurrentArtNoMax();
    if (max - last > Settings->TestMaxPostings) last = max - Settings->TestMaxPostings;
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(last, INT32_MIN, INT32_MAX));
}

void ToolRun::LogGroupStart() {
  if (!LogToServer) return;
  try {
    Server->ControlAddLog("Tavrin: " + GroupName + " wird getestet", 3);
  } catch (...) {
    // A server that refuses its log is no reason to stop the run.
    LogToServer = false;
  }
}

bool ToolRun::IsReImported() const {
  for (const std::string& line : ArticleLines) {
    if (EqualsIgnoringAsciiCase(line, "X-ReImported: Tavrin")) return true;
  }
  return false;
}

bool ToolRun::ShouldSkip() {
  if (!Settings->TestOnly && IsReImported()) return true;
  // A posting without Message-ID is never taken for one already seen.
  if (Settings->CheckXPostingsOnlyOnce && !ArticleMID.empty()) {
    if (!SeenMIDs.Insert(ArticleMID)) return true;
  }
  return false;
}

bool ToolRun::PositionKeyUsable() {
  std::string reason;
  if (!IsUsableIniKey(GroupName)) {
    reason = "ihr Name kann in " + ToolIni->FileName() + " nicht als Schlüssel stehen";
  } else if (const auto [earlier, fresh] = PositionKeys.insert(GroupName); !fresh) {
    reason = "ihre Position fiele in " + ToolIni->FileName() + " mit der von " + *earlier + " zusammen";
  }
  if (reason.empty()) return true;
  // Without a position of its own the group would be walked again on every
  // run, or would take another group's position; another server than ours
  // may hold such names, so the run goes on with the next group.
  const std::string text = "Gruppe " + GroupName + " übersprungen: " + reason;
  if (LogToServer) {
    try {
      Server->ControlAddLog("Tavrin: " + text, 3);
    } catch (...) {
      LogToServer = false;
    }
  }
  ui_.ShowMessage(text);
  return false;
}

bool ToolRun::ProcessGroup() {
  if (!GroupWanted(GroupName, Settings->IgnoreGroups, Settings->DontIgnoreGroups, &regex_cache_)) return true;
  if (!PositionKeyUsable()) return true;
  OpenGroup();
  ++Stats.GroupsTested;
  ui_.SetTitle(GroupName + " wird getestet");
  LogGroupStart();
  const std::int32_t last = WindowStart();
  const std::int32_t top = CurrentArtNoMax();
  for (std::int64_t n = static_cast<std::int64_t>(last) + 1; n <= top; ++n) {
    // The maximum is read afresh only for the log line; the console line
    // does with the top read at the start.
    const int percent = ProgressPercent(n, last, LogToServer ? CurrentArtNoMax() : top);
    if (LogToServer) {
      Server->ControlAddLog("Tavrin: " + GroupName + " wird getestet - " + std::to_string(percent) + "%", 7);
    }
    ui_.SetProgress(percent);
    LadeArtikel(static_cast<std::int32_t>(n));
    ++Stats.PostingsTested;
    if (ShouldSkip()) continue;
    process_article_(ArticleLines, *Settings);
  }
  // The top this walk reached, not the maximum now: postings that arrived
  // during the walk get numbers above it and are taken by the next run.
  if (!Settings->TestOnly) ToolIni->WriteString(kGroupsSection, GroupName, std::to_string(top));
  return true;
}

}  // namespace tavrin
