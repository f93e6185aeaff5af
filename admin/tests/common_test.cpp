// What the two administration programs share: sorted name lists and the
// move rule, the address dialog's check and the address list commands, the
// busy state with its deferred close, and the data folder setting.
#include <gtest/gtest.h>

#include "admin/common/model/address_list.h"
#include "admin/common/model/busy_state.h"
#include "admin/common/model/data_folder.h"
#include "admin/common/model/name_list.h"
#include "platform/ini_file.h"
#include "temp_dir.h"
#include "user_manager_fixture.h"

namespace lark::admin::test {
namespace {

// Assigns the names first, which the list sorts without regard to case, and only then selects, so
// the row numbers in `selected` refer to the sorted order and not to the order given.
NameList Of(Names names, std::vector<std::size_t> selected = {}) {
  NameList l;
  l.Assign(std::move(names));
  l.Select(selected);
  return l;
}

TEST(NameList, IsSortedWithoutCaseAndMovesBySelection) {
  NameList from = Of({"staff", "Admins", "Beta", "alpha"});
  EXPECT_EQ(from.Items(), (Names{"Admins", "alpha", "Beta", "staff"}));
  NameList to = Of({"Zed"});
  EXPECT_FALSE(MoveSelected(from, to)) << "nothing selected";
  EXPECT_EQ(from.size(), 4u);

  // Row 9 is past the four items; the expected selection shows that such a row is passed over and
  // rows 1 and 3 ("alpha" and "staff" in sorted order) are kept.
  const std::size_t rows[] = {1, 3, 9};
  from.Select(rows);
  EXPECT_EQ(from.SelectedItems(), (Names{"alpha", "staff"}));
  // The moved names are merged into the target's sorted order: "alpha" and "staff" go before "Zed"
  // because the comparison ignores case.
  EXPECT_TRUE(MoveSelected(from, to));
  EXPECT_EQ(from.Items(), (Names{"Admins", "Beta"}));
  EXPECT_EQ(to.Items(), (Names{"alpha", "staff", "Zed"}));
  EXPECT_FALSE(from.FirstSelected());
  // After a successful move neither list has a selection left.
  EXPECT_FALSE(to.FirstSelected()) << "moved items arrive unselected";
}

TEST(NameList, EveryItemOfTheTargetLeavesTheSource) {
  // The source may hold what the target holds already (lists read apart):
  // after a move, no name is in both.
  NameList from = Of({"Admins", "Staff", "STAFF"}, {0});
  NameList to = Of({"staff"});
  EXPECT_TRUE(MoveSelected(from, to));
  // Only "Admins" was selected, yet "Staff" and "STAFF" leave the source too, because the target
  // already holds "staff" without regard to case; the target keeps its own spelling and gains no
  // duplicate.
  EXPECT_EQ(from.Items(), Names{});
  EXPECT_EQ(to.Items(), (Names{"Admins", "staff"}));
}

TEST(AddressForm, TakesTrimmedPatternsOfDigitsDotsAndWildcards) {
  ScriptedBoxes boxes;
  AddressForm form(boxes);
  struct Case {
    std::string text;
    const char* taken;  // null: refused
  };
  const Case cases[] = {
      {"10.0.0.1", "10.0.0.1"},  {"  192.168.*.? \t", "192.168.*.?"}, {"*", "*"},
      {"", nullptr},             {"   ", nullptr},                     {"10.0.0.1/24", nullptr},
      {"host.example", nullptr}, {"10.0 .1", nullptr},                 {std::string(256, '1'), nullptr},
  };
  for (const Case& c : cases) {
    // The form is cleared before each case so that an address taken by an earlier case cannot show
    // through; a refused text leaves Address() empty.
    form.Clear();
    EXPECT_EQ(form.Ok(c.text), c.taken != nullptr) << c.text;
    EXPECT_EQ(form.Address(), c.taken ? c.taken : "") << c.text;
  }
  // 255 characters is the longest pattern taken; the 256-character case above is refused.
  EXPECT_TRUE(form.Ok(std::string(255, '9')));
  // One box for each of the six refused cases and none for the accepted ones, the first being an
  // error box.
  EXPECT_EQ(boxes.shown.size(), 6u);
  EXPECT_EQ(boxes.shown[0].kind, "error");
}

TEST(AddressList, AddAndRemove) {
  ScriptedBoxes boxes;
  ScriptedOperator op;
  AddressForm form(boxes);
  NameList list = Of({"10.0.0.1"});
  // A single scripted answer: the first AddAddress uses it, and the second call is expected to
  // report a cancel and change nothing.
  op.addresses.push_back([](AddressForm& f) {
    EXPECT_EQ(f.Address(), "") << "emptied before it is shown";
    return f.Ok("10.0.0.*");
  });
  EXPECT_TRUE(AddAddress(list, form, op));
  EXPECT_FALSE(AddAddress(list, form, op)) << "cancelled";
  // The new pattern sorts first because '*' comes before '1' in character order.
  EXPECT_EQ(list.Items(), (Names{"10.0.0.*", "10.0.0.1"}));
  // Without a selection RemoveAddress returns false before asking anything, so no box is shown.
  EXPECT_FALSE(RemoveAddress(list, boxes)) << "nothing selected: nothing asked";
  EXPECT_TRUE(boxes.shown.empty());
  const std::size_t second[] = {1};
  list.Select(second);
  EXPECT_TRUE(RemoveAddress(list, boxes));
  EXPECT_EQ(list.Items(), Names{"10.0.0.*"});
  // Removing asks exactly one confirmation, naming the selected address.
  EXPECT_EQ(boxes.shown, (std::vector<Shown>{{"confirm", "Remove IP Address 10.0.0.1"}}));
}

// Only the upper-case letters "A" and "D" choose a restriction; every other text, including lower
// case and empty, reads as Ignore, and Ignore is written back as "I".
TEST(IpChoice, Letters) {
  EXPECT_EQ(IpChoiceOf("A"), IpChoice::AllowOnly);
  EXPECT_EQ(IpChoiceOf("D"), IpChoice::Deny);
  for (const char* other : {"I", "", "a", "X"}) EXPECT_EQ(IpChoiceOf(other), IpChoice::Ignore) << other;
  EXPECT_EQ(IpActionOf(IpChoice::AllowOnly), "A");
  EXPECT_EQ(IpActionOf(IpChoice::Deny), "D");
  EXPECT_EQ(IpActionOf(IpChoice::Ignore), "I");
}

// Scopes nest as a count: the observer hears true once when the first scope opens and false once
// when the last one ends, never once per scope.
TEST(BusyState, DefersACloseUntilTheLastScopeEnds) {
  BusyState busy;
  std::vector<bool> seen;
  busy.SetObserver([&](bool b) { seen.push_back(b); });
  EXPECT_TRUE(busy.AllowClose());
  EXPECT_FALSE(busy.TakeDeferredClose());
  {
    BusyState::Scope outer(busy);
    {
      BusyState::Scope inner(busy);
      // While busy, each refused close records that a close is waiting; the two refusals still
      // leave a single waiting close.
      EXPECT_FALSE(busy.AllowClose());
      EXPECT_FALSE(busy.AllowClose());
    }
    EXPECT_TRUE(busy.Busy());
    EXPECT_FALSE(busy.TakeDeferredClose()) << "still busy";
  }
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  // The waiting close is handed out only after the last scope has ended, and only once.
  EXPECT_TRUE(busy.TakeDeferredClose());
  EXPECT_FALSE(busy.TakeDeferredClose()) << "carried out once";
}

// With no setting the folder is the program folder plus "data/"; a relative setting has its
// backslashes turned into slashes and is joined to the program folder; an absolute one is kept as
// it stands.
TEST(DataFolder, DefaultRelativeAbsoluteAndBackslashes) {
  lark::test::TempDir dir;
  struct Case {
    const char* ini;
    std::string folder;
  };
  const Case cases[] = {
      {"", "/prog/data/"},
      {"[Directories]\nDataDir=Users\\Data\\\n", "/prog/Users/Data/"},
      {"[Directories]\nDataDir=/srv/users/\n", "/srv/users/"},
  };
  for (const Case& c : cases) {
    lark::test::WriteFile(dir / "HTTPSERV.INI", c.ini);
    platform::IniFile ini(dir / "HTTPSERV.INI");
    EXPECT_EQ(DataFolder(ini, "/prog/"), c.folder) << c.ini;
  }
}

}  // namespace
}  // namespace lark::admin::test
