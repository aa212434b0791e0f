// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "SecTablesTest.h"
#include "core/uSecAdmin.h"

using namespace sec;
using namespace sectest;

namespace {

// bob holds two permissions and two memberships (one spelt in other letter case); alice is
// an Admin too.
class SecAdminTest : public TSecTablesTest {
 protected:
  // Relies on the base SetUp for the database and the wired form, then plants names in mixed case
  // so the deletes have to match them without regard to case.
  void SetUp() override {
    TSecTablesTest::SetUp();
    // GTEST_SKIP leaves only the base method, so without this check the lines below would use a
    // null Form.
    if (IsSkipped()) return;
    THostForm& h = *Form;
    h.AddUser("alice", "a");
    h.AddUser("bob", "b");
    AppendRows(*h.UserAccess, {{{"Permission", S("View")}, {"UserName", S("bob")}},
                               {{"Permission", S("Print")}, {"UserName", S("BOB")}},
                               {{"Permission", S("Edit")}, {"UserName", S("alice")}}});
    AppendRows(*h.Groups, {{{"GroupName", S("Admins")}}, {{"GroupName", S("Staff")}}});
    AppendRows(*h.GroupAccess, {{{"Permission", S("Admin")}, {"GroupName", S("Admins")}},
                                {{"Permission", S("Print")}, {"GroupName", S("Staff")}}});
    AppendRows(*h.GroupMembers, {{{"GroupName", S("Admins")}, {"UserName", S("bob")}},
                                 {{"GroupName", S("Staff")}, {"UserName", S("Bob")}},
                                 {{"GroupName", S("Admins")}, {"UserName", S("alice")}}});
    // AddUser closes Users after each row, so it has to be opened again; AppendRows left the other
    // four open.
    h.Users->Open();
    h.OpenAccessTables();
  }

  // Every row of the five tables, as text.
  Rows All() {
    THostForm& h = *Form;
    const std::pair<db::TTable*, std::vector<std::string>> tables[] = {
        {h.Users, {"LoginName", "Password"}},
        {h.UserAccess, {"UserName", "Permission"}},
        {h.Groups, {"GroupName"}},
        {h.GroupAccess, {"GroupName", "Permission"}},
        {h.GroupMembers, {"GroupName", "UserName"}}};
    Rows out;
    // Rows are joined in a fixed table order, so two results are equal only if no value, row or
    // position changed.
    for (const auto& [t, columns] : tables)
      for (auto& r : ReadRows(*t, columns)) out.push_back(r);
    return out;
  }

  TvixSecurityManager& M() { return *Form->Manager; }
};

TEST_P(SecAdminTest, ANameUsedAgainInheritsNothing) {
  ASSERT_TRUE(DeleteUser(M(), "bob"));
  ASSERT_TRUE(DeleteGroup(M(), "Staff"));
  // Both of bob's memberships are gone, "bob" in Admins as well as "Bob" in Staff.
  EXPECT_EQ(ReadRows(*Form->GroupMembers, {"GroupName", "UserName"}),
            (Rows{{"Admins", "alice"}}));
  EXPECT_EQ(ReadRows(*Form->UserAccess, {"UserName"}), (Rows{{"alice"}}));

  // The same names return with no grants or memberships. A leftover row would show below: Admin
  // through Admins, View directly, Print through the "BOB" grant or through Staff.
  Form->AddUser("bob", "new");
  AppendRows(*Form->Groups, {{{"GroupName", S("Staff")}}});
  ASSERT_TRUE(M().Login("bob", "new"));
  EXPECT_FALSE(M().HasPermission("Admin"));
  EXPECT_FALSE(M().HasPermission("View"));
  EXPECT_FALSE(M().HasPermission("Print"));
  // The counter-check: deleting bob must not have cost Admins its grant or alice her membership.
  ASSERT_TRUE(M().Login("alice", "a"));
  EXPECT_TRUE(M().HasPermission("Admin"));
}

// The user (or group) row goes last: a refusal there must undo the rows removed before it.
TEST_P(SecAdminTest, AFailureHalfWayLeavesEverythingAsItWas) {
  const Rows before = All();
  struct Case {
    const char* table;
    bool (*remove)(TvixSecurityManager&, const std::string&);
    const char* name;
  };
  for (const Case& c : {Case{"Users", DeleteUser, "bob"}, Case{"Groups", DeleteGroup, "Admins"}}) {
    SCOPED_TRACE(c.table);
    Db->Refuse("DELETE", c.table);
    EXPECT_THROW(c.remove(M(), c.name), cmp::EDatabaseError);
    // The trigger has to go before the next case and the final DeleteUser, which would otherwise
    // be refused too.
    Db->Refuse("DELETE", c.table, false);
    EXPECT_EQ(All(), before);
  }
  ASSERT_TRUE(DeleteUser(M(), "bob"));  // nothing left pinned or pending
  EXPECT_EQ(ReadRows(*Form->Users, {"LoginName"}), (Rows{{"alice"}}));
}

// The generator names each run after its backend instead of its index.
INSTANTIATE_TEST_SUITE_P(Db, SecAdminTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& i) { return i.param; });

}  // namespace
