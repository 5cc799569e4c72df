// The variable store: the posting's %NAME% variables and the parameter
// frames of Sub calls, as one stack of name/value entries (index 0 is the
// top). Names are stored and compared in upper case.
#pragma once

#include <cstdint>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "expr/hooks.h"

namespace tavrin {

class IfState;

enum class VarKind : std::uint8_t { vkVariable = 0, vkParam = 1, vkVarParam = 2, vkFrameTop = 3, vkFrameBottom = 4 };

struct VarEntry {
  std::string Name;
  std::string Value;
  VarKind Kind = VarKind::vkVariable;
};


// Where a name was last found, valid while no entry was added or removed
// since: a compiled reference keeps one, so that a loop reads its
// variables without searching the store each time.
struct VarSlot {
  std::uint64_t generation = 0;  // the store's generations start at 1
  int index = -1;
};

// What a trace of the run learns of the variables as the script reads
// and sets them (names in capitals). Outside a trace there is none.
class VariableObserver {
 public:
  virtual ~VariableObserver() = default;
  virtual void VariableRead(std::string_view name, std::string_view value) = 0;
  virtual void VariableSet(std::string_view name, std::string_view value) = 0;
};

class VariableStore {
 public:
  static constexpr int kFrameSlots = 20;
  using ErrorHook = std::function<void(const std::string& message, const std::string& rest)>;

  VariableStore(const IfState& if_state, ErrorHook report);
  VariableStore(const VariableStore&) = delete;
  VariableStore& operator=(const VariableStore&) = delete;

  // Reads a %NAME% reference from the front of text (trimmed at both ends
  // first, in every case); on a complete reference also removes it and the
  // blanks after it.
  VarRef ParseVarRef(std::string_view& text, std::string& name) const;
  // The evaluator's variable test: true for a reference that may be read;
  // reports a missing variable in a line that runs.
  bool CheckVarRef(std::string_view& text, std::string& name) const;

  int FindVar(std::string_view name) const;
  bool VarDefined(std::string_view name) const { return FindVar(name) >= 0; }
  int SetVar(std::string_view name, std::string value);
  std::string GetVar(std::string_view name) const;
  // Whether a reference to name reads a value (what ParseVarRef tells).
  bool HasName(std::string_view name) const { return FindName(name, 0) >= 0; }
  // The value a reference reads, without reporting a broken parameter
  // chain (empty then).
  std::string_view PeekVar(std::string_view name, VarSlot& slot) const {
    if (slot.generation == generation_) return Entry(static_cast<std::size_t>(slot.index)).Value;
    return PeekVarSearching(name, slot);
  }

  void PushFrame(const std::string& sub_name, const std::array<std::string, kFrameSlots>& formals,
                 const std::array<bool, kFrameSlots>& is_var, const std::array<std::string, kFrameSlots>& actuals);
  void PopFrame();
  void ClearVars() {
    entries_.clear();
    ++generation_;
  }
  // FindVar, HasName, ValueOf and SetVar through a slot. A slot of the
  // store's generation answers at once, without a call (per script line).
  int FindVar(std::string_view name, VarSlot& slot) const {
    return slot.generation == generation_ ? slot.index : FindVarSearching(name, slot);
  }
  bool HasName(std::string_view name, VarSlot& slot) const {
    return slot.generation == generation_ || HasNameSearching(name, slot);
  }
  const std::string* ValueOf(std::string_view name, VarSlot& slot) const {
    const int i = FindVar(name, slot);
    NoteRead(i);
    return i < 0 ? nullptr : &Entry(static_cast<std::size_t>(i)).Value;
  }
  void SetVar(std::string_view name, std::string value, VarSlot& slot);
  // SetVar that hands the value it replaces back in value, so that a
  // caller setting a variable again and again reuses its room.
  void SwapIntoVar(std::string_view name, std::string& value, VarSlot& slot);
  // SetVar with a copy of value written into the room the variable has;
  // value may be a variable's, this one's too.
  void AssignVar(std::string_view name, std::string_view value, VarSlot& slot);

  // Entry i counted from the top (0), as the debugger lists them.
  std::size_t Count() const { return entries_.size(); }
  const VarEntry& Entry(std::size_t i) const { return entries_[entries_.size() - 1 - i]; }

  // The observer stays the caller's; null for none.
  void SetObserver(VariableObserver* observer) { observer_ = observer; }

  static bool IsNameChar(char c) {
    const char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return u == '$' || u == '&' || u == '+' || u == '-' || u == '/' || u == '_' || (u >= '0' && u <= '9') ||
           (u >= 'A' && u <= 'Z');
  }

 private:
  // Positions counted from the top; the vector holds the top at its back.
  VarEntry& At(std::size_t i) { return entries_[entries_.size() - 1 - i]; }
  // The entry a Set through slot writes: made, empty, when missing.
  int EntryToSet(std::string_view name, VarSlot& slot);
  // The slot's answers when it is of an earlier generation: the store is
  // searched and the slot set.
  int FindVarSearching(std::string_view name, VarSlot& slot) const;
  bool HasNameSearching(std::string_view name, VarSlot& slot) const;
  std::string_view PeekVarSearching(std::string_view name, VarSlot& slot) const;
  void PushTop(VarEntry e) {
    entries_.push_back(std::move(e));
    ++generation_;
  }
  int FindName(std::string_view name, std::size_t from) const;
  void NoteRead(int i) const {
    if (observer_ != nullptr) [[unlikely]] TellRead(i);
  }
  void NoteSet(int i) const {
    if (observer_ != nullptr) [[unlikely]] TellSet(i);
  }
  // Out of the way of the unobserved run.
  [[gnu::cold, gnu::noinline]] void TellRead(int i) const;
  [[gnu::cold, gnu::noinline]] void TellSet(int i) const;

  const IfState& if_state_;
  ErrorHook report_;
  std::vector<VarEntry> entries_;
  std::uint64_t generation_ = 1;  // counts the changes of entries_ as a stack
  VariableObserver* observer_ = nullptr;
};

}  // namespace tavrin
