/*
 * Keeps the script's variables and Sub parameters on one stack and finds, reads and sets them by
 * name. ParseVarRef cuts a %NAME% reference from the text; FindName then searches from the top
 * down, and FindVar follows reference parameters on to the entry that holds the value. PushFrame
 * and PopFrame bracket a Sub call. Adding or removing entries raises generation_, which makes
 * remembered slots stale, while changing a value in place leaves them valid.
 */
#include "engine/variables.h"

#include "engine/if_state.h"
#include "platform/cp1252.h"
#include "platform/text.h"

namespace tavrin {
// if_state is held by reference and must outlive the store. report must hold a callable: it is
// called without a test, and an empty std::function throws.
VariableStore::VariableStore(const IfState& if_state, ErrorHook report)
    : if_state_(if_state), report_(std::move(report)) {}

// From " %abc% = 1" name becomes "ABC" and text "= 1". In "%abc = 1" the closing sign is missing,
// so text is only trimmed and name stays empty.
VarRef VariableStore::ParseVarRef(std::string_view& text, std::string& name) const {
  text = TrimView(text);
  name.clear();
  if (text.empty() || text.front() != '%') return VarRef::kNone;
  std::size_t i = 1;
  while (i < text.size() && IsNameChar(text[i])) ++i;
  if (i >= text.size() || text[i] != '%') return VarRef::kNone;
  // Upper-cased in the caller's buffer: a look-up allocates nothing.
  name.assign(text.substr(1, i - 1));
  for (char& c : name) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
  // Also "%%" is taken from the text, though it names nothing.
  text = TrimView(text.substr(i + 1));
  if (name.empty()) return VarRef::kNone;
  // FindName, not FindVar: a reference parameter exists by its own name, and its chain is neither
  // followed nor reported here.
  return FindName(name, 0) < 0 ? VarRef::kMissing : VarRef::kExists;
}

bool VariableStore::CheckVarRef(std::string_view& text, std::string& name) const {
  switch (ParseVarRef(text, name)) {
    case VarRef::kExists:
      return true;
    case VarRef::kNone:
      return false;
    case VarRef::kMissing:
      break;
  }
  // In lines that do not run a missing variable simply reads as empty.
  if (!if_state_.LineExecuted()) return true;
  report_("Verwendung einer uninitialisierten Variable \"%" + name + "%\"", std::string(text));
  return false;
}

// The entry nearest the top wins, so a parameter hides a variable of the same name below it.
int VariableStore::FindName(std::string_view name, std::size_t from) const {
  // Names are stored in upper case; the one asked for may be in any case.
  for (std::size_t i = from; i < entries_.size(); ++i) {
    if (EqualsIgnoringAsciiCase(Entry(i).Name, name)) return static_cast<int>(i);
  }
  return -1;
}

int VariableStore::FindVar(std::string_view name) const {
  int i = FindName(name, 0);
  while (i >= 0 && Entry(static_cast<std::size_t>(i)).Kind == VarKind::vkVarParam) {
    // A vkVarParam holds another entry's name as its value. Searching only below i makes the walk
    // end, and keeps a parameter X bound to a variable X from finding itself.
    i = FindName(Entry(static_cast<std::size_t>(i)).Value, static_cast<std::size_t>(i) + 1);
    if (i < 0) report_("Interner Fehler - Variablenverwaltung macht Probleme", "");
  }
  return i;
}

int VariableStore::SetVar(std::string_view name, std::string value) {
  int i = FindVar(name);
  if (i < 0) {
    PushTop({ToUpperAscii(name), "", VarKind::vkVariable});
    i = 0;
  }
  At(static_cast<std::size_t>(i)).Value = std::move(value);
  NoteSet(i);
  return i;
}

void VariableStore::TellRead(int i) const {
  if (i < 0) return;
  const VarEntry& e = Entry(static_cast<std::size_t>(i));
  // The name told is the entry's own, so a read through a reference parameter is traced under the
  // variable it leads to.
  observer_->VariableRead(e.Name, e.Value);
}

void VariableStore::TellSet(int i) const {
  const VarEntry& e = Entry(static_cast<std::size_t>(i));
  observer_->VariableSet(e.Name, e.Value);
}

std::string VariableStore::GetVar(std::string_view name) const {
  const int i = FindVar(name);
  NoteRead(i);
  return i < 0 ? std::string() : Entry(static_cast<std::size_t>(i)).Value;
}

bool VariableStore::HasNameSearching(std::string_view name, VarSlot& slot) const {
  if (FindName(name, 0) < 0) return false;
  // The slot is kept for a name whose parameter chain ends in a value.
  PeekVarSearching(name, slot);
  return true;
}

// The view points into the entry, so it is good only until that value changes or entries are added
// or removed.
std::string_view VariableStore::PeekVarSearching(std::string_view name, VarSlot& slot) const {
  int i = FindName(name, 0);
  while (i >= 0 && Entry(static_cast<std::size_t>(i)).Kind == VarKind::vkVarParam) {
    i = FindName(Entry(static_cast<std::size_t>(i)).Value, static_cast<std::size_t>(i) + 1);
  }
  if (i < 0) return {};
  slot = {generation_, i};
  return Entry(static_cast<std::size_t>(i)).Value;
}

int VariableStore::FindVarSearching(std::string_view name, VarSlot& slot) const {
  const int i = FindVar(name);
  // A broken parameter chain is reported each time, as FindVar does.
  if (i >= 0) slot = {generation_, i};
  return i;
}

int VariableStore::EntryToSet(std::string_view name, VarSlot& slot) {
  const int i = FindVar(name, slot);
  if (i >= 0) return i;
  // PushTop raises the generation, so slot stays stale and the next use searches once to fill it.
  PushTop({ToUpperAscii(name), "", VarKind::vkVariable});
  return 0;
}

void VariableStore::SetVar(std::string_view name, std::string value, VarSlot& slot) {
  const int i = EntryToSet(name, slot);
  At(static_cast<std::size_t>(i)).Value = std::move(value);
  NoteSet(i);
}

void VariableStore::SwapIntoVar(std::string_view name, std::string& value, VarSlot& slot) {
  const int i = EntryToSet(name, slot);
  At(static_cast<std::size_t>(i)).Value.swap(value);
  NoteSet(i);
}

void VariableStore::AssignVar(std::string_view name, std::string_view value, VarSlot& slot) {
  const int i = FindVar(name, slot);
  if (i < 0) {
    // Copied before the entries grow: value may be another variable's.
    PushTop({ToUpperAscii(name), std::string(value), VarKind::vkVariable});
    NoteSet(0);
    return;
  }
  // assign copes with a value that is the variable's own.
  At(static_cast<std::size_t>(i)).Value.assign(value);
  NoteSet(i);
}

void VariableStore::PushFrame(const std::string& sub_name, const std::array<std::string, kFrameSlots>& formals,
                              const std::array<bool, kFrameSlots>& is_var,
                              const std::array<std::string, kFrameSlots>& actuals) {
  PushTop({"", sub_name, VarKind::vkFrameBottom});
  // Going from the last slot to the first leaves slot 0 nearest the top, so it wins when two
  // formals share a name.
  for (int k = kFrameSlots - 1; k >= 0; --k) {
    const auto slot = static_cast<std::size_t>(k);
    if (formals[slot].empty()) continue;
    PushTop({ToUpperAscii(formals[slot]), actuals[slot], is_var[slot] ? VarKind::vkVarParam : VarKind::vkParam});
  }
  PushTop({"", sub_name, VarKind::vkFrameTop});
}

// Removes the innermost frame with both its markers. Entries above the top marker stay, so a
// variable first set inside a Sub outlives the call.
void VariableStore::PopFrame() {
  int top = -1, bottom = -1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (top < 0 && Entry(i).Kind == VarKind::vkFrameTop) top = static_cast<int>(i);
    if (bottom < 0 && Entry(i).Kind == VarKind::vkFrameBottom) bottom = static_cast<int>(i);
  }
  if (top < 0 || bottom < 0 || bottom < top) return;
  // Logical t..b are vector positions size-1-b .. size-1-t.
  const auto first = entries_.end() - 1 - bottom;
  // With 5 entries, top 1 and bottom 3, first is position 1 and last is position 4, which erase
  // leaves out: positions 1 to 3 go.
  const auto last = entries_.end() - top;
  entries_.erase(first, last);
  ++generation_;
}

}  // namespace tavrin
