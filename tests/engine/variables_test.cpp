/*
 * Checks how script variables are stored, how parameters of a running subroutine hide them, and
 * how %name% references are picked out of text. Tests drive the store through SetVar, frame pushes
 * and pops, then compare values and collected reports. The store keeps watching the fixture's If
 * state, so changing that state after construction decides whether a missing variable is reported.
 */
#include "engine/variables.h"

#include <gtest/gtest.h>

#include "engine/if_state.h"
#include "support/engine_fixture.h"

namespace tavrin {
namespace {

using testing::Reported;

class VariablesTest : public ::testing::Test {
 protected:
  VariablesTest() : vars(if_state, [this](const std::string& m, const std::string& r) { reports.push_back({m, r}); }) {}

  // For a by-reference parameter, actual is the name of the caller's variable; otherwise it is the
  // value itself. Slots not listed stay empty, and at most kFrameSlots entries fit because k
  // indexes fixed arrays.
  void Call(const std::string& sub, std::initializer_list<std::tuple<const char*, bool, const char*>> params) {
    std::array<std::string, VariableStore::kFrameSlots> formals, actuals;
    std::array<bool, VariableStore::kFrameSlots> is_var{};
    std::size_t k = 0;
    for (const auto& [formal, by_ref, actual] : params) {
      formals[k] = formal;
      is_var[k] = by_ref;
      actuals[k] = actual;
      ++k;
    }
    vars.PushFrame(sub, formals, is_var, actuals);
  }

  // Must stay above vars: members are built in declaration order, and the store is bound to
  // if_state and reports.
  IfState if_state;
  std::vector<Reported> reports;
  VariableStore vars;
};

TEST_F(VariablesTest, NamesIgnoreCase) {
  vars.SetVar("a", "1");
  EXPECT_EQ(vars.GetVar("A"), "1");
  EXPECT_EQ(vars.SetVar("A", "2"), 0);
  EXPECT_EQ(vars.Count(), 1u);
  EXPECT_EQ(vars.GetVar("missing"), "");
}

TEST_F(VariablesTest, ValueParameterHidesTheGlobal) {
  vars.SetVar("X", "global");
  Call("Sub1", {{"X", false, "passed"}});
  EXPECT_EQ(vars.GetVar("X"), "passed");
  vars.SetVar("X", "changed");
  // NEW is no parameter of the frame, so it is created as a global and survives PopFrame, unlike
  // the change to X.
  vars.SetVar("NEW", "made in the sub");
  vars.PopFrame();
  EXPECT_EQ(vars.GetVar("X"), "global");
  EXPECT_EQ(vars.GetVar("NEW"), "made in the sub");
}

TEST_F(VariablesTest, VarParameterWritesTheCallersVariable) {
  vars.SetVar("Y", "old");
  Call("Sub1", {{"X", true, "Y"}});
  vars.SetVar("x", "new");
  vars.PopFrame();
  EXPECT_EQ(vars.GetVar("Y"), "new");
  EXPECT_TRUE(reports.empty());
}

TEST_F(VariablesTest, NestedFramesFindTheTopmostName) {
  Call("A", {{"P", false, "a-p"}, {"Q", false, "a-q"}});
  Call("B", {{"P", false, "b-p"}});
  EXPECT_EQ(vars.GetVar("P"), "b-p");
  EXPECT_EQ(vars.GetVar("Q"), "a-q");
  vars.PopFrame();
  EXPECT_EQ(vars.GetVar("P"), "a-p");
  vars.PopFrame();
  EXPECT_EQ(vars.Count(), 0u);
  vars.PopFrame();  // no frame: nothing happens
  EXPECT_EQ(vars.Count(), 0u);
}

TEST_F(VariablesTest, DanglingVarParameterIsReported) {
  // Y's place is taken by GONE, which does not exist, so looking up X gives -1 and one report.
  Call("A", {{"X", true, "GONE"}});
  EXPECT_EQ(vars.FindVar("X"), -1);
  EXPECT_EQ(reports, (std::vector<Reported>{{"Interner Fehler - Variablenverwaltung macht Probleme", ""}}));
}

TEST_F(VariablesTest, ParseVarRef) {
  vars.SetVar("ABC", "1");
  const struct {
    std::string text;
    VarRef result;
    std::string name, rest;
  } rows[] = {
      {"  %abc%  = 1", VarRef::kExists, "ABC", "= 1"},
      {"%xyz%", VarRef::kMissing, "XYZ", ""},
      {"%abc", VarRef::kNone, "", "%abc"},
      {"%%rest", VarRef::kNone, "", "rest"},
      {"%\xe4%", VarRef::kNone, "", "%\xe4%"},
      {"%a-b/c$&+_1%", VarRef::kMissing, "A-B/C$&+_1", ""},
      {"abc", VarRef::kNone, "", "abc"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    std::string_view text = r.text;
    // A stale name shows that kNone clears it.
    std::string name = "stale";
    EXPECT_EQ(vars.ParseVarRef(text, name), r.result);
    EXPECT_EQ(name, r.name);
    EXPECT_EQ(text, r.rest);
  }
}

TEST_F(VariablesTest, CheckVarRefReportsOnlyInLinesThatRun) {
  std::string_view text = "%NOPE% x";
  std::string name;
  EXPECT_FALSE(vars.CheckVarRef(text, name));
  EXPECT_EQ(reports, (std::vector<Reported>{{"Verwendung einer uninitialisierten Variable \"%NOPE%\"", "x"}}));
  if_state.IfDepth = 2;
  // Line level 2 would run, but level 1 around it does not: the check now passes without a second
  // report.
  if_state.ExecFlag(1) = false;  // the level around the line does not run
  if_state.ExecFlag(2) = true;
  text = "%NOPE%";
  EXPECT_TRUE(vars.CheckVarRef(text, name));
  EXPECT_EQ(reports.size(), 1u);
}

}  // namespace
}  // namespace tavrin
