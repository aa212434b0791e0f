// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "SecTablesTest.h"
#include "core/uPasswordHash.h"
#include "core/uSecReport.h"

using namespace sec;
using namespace sectest;

namespace {

// A small set of tables with one planted case of every problem the report finds:
//   alice  plain-text password; own Edit and the typo Edti; Staff and Admins
//   bob    no password; no grants
//   carol  disabled, still in Staff
//   dave   a hash of the empty password
// Orphans: (Edit, zed), member rows of ghost and of the group Gone, Sales's grant. The grant
// of Audit names "admins" while alice's member row names "Admins", so nobody holds Audit.
class SecReportTest : public TSecTablesTest {
 protected:
  // Builds the problem set in the order the expected lists rely on, since the report's results
  // follow the rows' order.
  void SetUp() override {
    TSecTablesTest::SetUp();
    if (IsSkipped()) return;
    // The cheapest hash cost. Only carol and dave get real hashes, so the password check meets a
    // good hash, a hash of nothing, plain text and an empty column.
    THashCost cost{MinHashMemoryKiB(), 1};
    Form->AddUser("alice", "secret");
    Form->AddUser("bob", "");
    Form->AddUser("carol", HashPassword("pw", cost), false);
    Form->AddUser("dave", HashPassword("", cost));
    // The "ALICE" row duplicates alice's Edit while login names ignore case, and turns into an
    // orphan once they are compared exactly.
    AppendRows(*Form->UserAccess, {{{"Permission", S("Edit")}, {"UserName", S("alice")}},
                                   {{"Permission", S("Edit")}, {"UserName", S("ALICE")}},
                                   {{"Permission", S("Edti")}, {"UserName", S("alice")}},
                                   {{"Permission", S("Edit")}, {"UserName", S("zed")}}});
    AppendRows(*Form->Groups, {{{"GroupName", S("Staff")}}, {{"GroupName", S("Admins")}}});
    AppendRows(*Form->GroupMembers, {{{"GroupName", S("Staff")}, {"UserName", S("alice")}},
                                     {{"GroupName", S("Admins")}, {"UserName", S("Alice")}},
                                     {{"GroupName", S("Staff")}, {"UserName", S("carol")}},
                                     {{"GroupName", S("Staff")}, {"UserName", S("ghost")}},
                                     {{"GroupName", S("Gone")}, {"UserName", S("alice")}}});
    AppendRows(*Form->GroupAccess, {{{"Permission", S("Report")}, {"GroupName", S("Staff")}},
                                    {{"Permission", S("Admin")}, {"GroupName", S("Admins")}},
                                    {{"Permission", S("Audit")}, {"GroupName", S("admins")}},
                                    {{"Permission", S("Sell")}, {"GroupName", S("Sales")}}});
    auto policy = [](const char* name, const char* items, int64_t action, const char* form) {
      return TRow{
          {"Permission", S(name)}, {"Items", S(items)}, {"Action", action}, {"FormName", S(form)}};
    };
    // The first three rows only list a permission; the last three also name a form and controls,
    // which makes them policies. Edti is left out on purpose, so that its grant is unlisted.
    AppendRows(*Form->Permissions, {{{"Permission", S("Report")}},
                                    {{"Permission", S("Admin")}},
                                    {{"Permission", S("Sell")}},
                                    policy("Edit", "edName,edGone", 3, "IWForm2"),
                                    policy("Secret", "btSecret", 1, "IWForm2"),
                                    policy("Audit", "btAudit", 1, "Other")});
    // AppendRows leaves tables open. They are closed here so that tests can tell whether the
    // report closes what it opened; AddUser has already closed Users.
    for (db::TTable* t :
         {Form->UserAccess, Form->Groups, Form->GroupMembers, Form->GroupAccess, Form->Permissions})
      t->Close();
  }
  // The form's connection has to end before its database is removed. After a skipped SetUp both
  // pointers may be null, which reset accepts.
  void TearDown() override {
    Form.reset();
    Db.reset();
  }

  // Joins form and policy into one text, such as "IWForm2/Secret", so that a list can be compared
  // in one step.
  static std::vector<std::string> Names(const std::vector<TReportPolicy>& policies) {
    std::vector<std::string> out;
    for (const TReportPolicy& p : policies) out.push_back(p.FormName + "/" + p.PolicyName);
    return out;
  }
  // The first column is the number of the table enum: in the expected rows 0 marks user grants, 1
  // group grants and 2 memberships. Parts that do not apply stay empty.
  static Rows Orphans(const std::vector<TOrphanRow>& rows) {
    Rows out;
    for (const TOrphanRow& r : rows)
      out.push_back({std::to_string(static_cast<int>(r.Table)), r.User, r.Group, r.Permission});
    return out;
  }
};

// Asks for "ALICE" to show that the lookup ignores case, while the user list keeps the stored
// spelling.
TEST_P(SecReportTest, EffectivePermissionsListEverySourceInLoginOrder) {
  TvixSecurityReport report(*Form->Manager);
  EXPECT_EQ(report.Users(), (std::vector<std::string>{"alice", "bob", "carol", "dave"}));
  Rows got;
  for (const TPermissionSource& s : report.EffectivePermissions("ALICE")) {
    // Each group gets a closing semicolon, so two sources would read "Staff;Admins;" and none
    // stays empty.
    std::string groups;
    for (const std::string& g : s.Groups) groups += g + ";";
    got.push_back({s.Permission, s.Direct ? "direct" : "", groups});
  }
  // Direct grants come first, then those through groups. Edit appears once in spite of its two
  // rows, and Audit is absent because "admins" is not exactly "Admins".
  EXPECT_EQ(got, (Rows{{"Edit", "direct", ""},
                       {"Edti", "direct", ""},
                       {"Report", "", "Staff;"},
                       {"Admin", "", "Admins;"}}));
  // Alice also has a member row for Gone, but no such group exists, so it is not listed.
  EXPECT_EQ(report.GroupsOf("alice"), (std::vector<std::string>{"Staff", "Admins"}));
  EXPECT_TRUE(report.EffectivePermissions("nobody").empty());
  // Reading leaves closed tables closed.
  EXPECT_FALSE(Form->Users->GetActive());
  EXPECT_FALSE(Form->GroupAccess->GetActive());
}

// The report's answer is what a login of each user really loads, in the same order.
TEST_P(SecReportTest, EffectivePermissionsAreWhatLoginLoads) {
  // Built while the tables are closed; the login that follows needs them open.
  TvixSecurityReport report(*Form->Manager);
  Form->OpenAccessTables();
  for (const auto& [user, password] :
       std::vector<std::pair<std::string, std::string>>{{"alice", "secret"}, {"bob", ""}}) {
    ASSERT_TRUE(Form->Manager->Login(user, password)) << user;
    std::vector<std::string> expected;
    for (const TPermissionSource& s : report.EffectivePermissions(user))
      expected.push_back(s.Permission);
    // Compares whole lists, so a different order or a duplicate fails as well. For alice both
    // sides must read Edit, Edti, Report, Admin; for bob both are empty.
    EXPECT_EQ(Form->Manager->GetCurrentPermissions().Items(), expected) << user;
  }
}

// Checks the verdict together with the exact wording and order of the reasons, so changing a
// message in the report means changing it here.
TEST_P(SecReportTest, ExplainSaysWhyAPermissionIsHeldOrNot) {
  TvixSecurityReport report(*Form->Manager);
  struct Case {
    const char* user;
    const char* permission;
    bool held;
    std::vector<std::string> reasons;
  };
  // The cases that are easy to get wrong: "edit" finds the grant of Edit; carol's membership is
  // explained although the disabled account makes the answer no; zed has a grant row but no user
  // row, and the missing user is the only reason given.
  const std::vector<Case> cases = {
      {"alice", "edit", true, {"\"alice\" is granted it directly."}},
      {"alice", "Report", true, {"The group \"Staff\" is granted it, and \"alice\" is a member."}},
      {"bob", "Report", false, {"The group \"Staff\" is granted it, but \"bob\" is not a member."}},
      {"alice",
       "Audit",
       false,
       {"\"alice\" is a member of \"Admins\", but the grant names the group \"admins\", and "
        "grants match group names exactly."}},
      {"carol",
       "Report",
       false,
       {"The group \"Staff\" is granted it, and \"carol\" is a member.",
        "The account \"carol\" is disabled: it cannot log in, so it holds nothing."}},
      {"bob",
       "Fly",
       false,
       {"Neither \"bob\" nor any of his groups is granted it.",
        "The permission table does not list \"Fly\"."}},
      {"zed", "Edit", false, {"There is no user \"zed\"."}},
  };
  for (const Case& c : cases) {
    TPermissionAnswer a = report.Explain(c.user, c.permission);
    EXPECT_EQ(a.Held, c.held) << c.user << " " << c.permission;
    EXPECT_EQ(a.Reasons, c.reasons) << c.user << " " << c.permission;
  }
}

// Runs each finder over the same data, so a row planted for one check must not leak into another.
// Sales's grant of Sell, for example, is an orphan but not unlisted, because the permission table
// has Sell.
TEST_P(SecReportTest, FindsEveryPlantedProblem) {
  TvixSecurityReport report(*Form->Manager);

  std::vector<std::string> unlisted;
  for (const TUnlistedGrant& g : report.UnlistedGrants())
    unlisted.push_back((g.ToGroup ? "group " : "user ") + g.Name + " " + g.Permission);
  EXPECT_EQ(unlisted, (std::vector<std::string>{"user alice Edti"}));

  // Alice holds Edit, so its policy is reachable. Secret is granted to no one, and the grant of
  // Audit reaches no member. Nobody holds Sell either, but its row names no form or controls and
  // is not reported.
  EXPECT_EQ(Names(report.UnreachablePolicies(report.TablePolicies())),
            (std::vector<std::string>{"IWForm2/Secret", "Other/Audit"}));

  // Control names ignore case: "EDNAME" satisfies edName, which leaves edGone. The Audit policy
  // belongs to the form Other, so btAudit is not missed here.
  auto missing = report.MissingControls("IWForm2", {"EDNAME", "btSecret"}, {});
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].Policy.PolicyName, "Edit");
  EXPECT_EQ(missing[0].Controls, (std::vector<std::string>{"edGone"}));

  // User grants come first, then group grants, then memberships, each in row order. The grant to
  // "admins" is no orphan although it gives nobody the permission: this check finds the group in
  // spite of the letter case.
  EXPECT_EQ(Orphans(report.OrphanRows()), (Rows{{"0", "zed", "", "Edit"},
                                                {"1", "", "Sales", "Sell"},
                                                {"2", "ghost", "Staff", ""},
                                                {"2", "alice", "Gone", ""}}));

  Rows passwords;
  for (const TPasswordFinding& f : report.PasswordFindings())
    passwords.push_back({f.User, f.Issue == TPasswordIssue::Legacy ? "legacy" : "none"});
  // Dave has a stored hash, but it is one of the empty password and so counts as none. Carol's
  // hash of a real password is not reported.
  EXPECT_EQ(passwords, (Rows{{"alice", "legacy"}, {"bob", "none"}, {"dave", "none"}}));

  auto disabled = report.DisabledMembers();
  ASSERT_EQ(disabled.size(), 1u);
  EXPECT_EQ(disabled[0].User, "carol");
  EXPECT_EQ(disabled[0].Groups, (std::vector<std::string>{"Staff"}));
}

// With policies stored with the forms, the form's own list is what is checked.
TEST_P(SecReportTest, MissingControlsOfPoliciesStoredWithTheForm) {
  // Set before the report is built; TablePolicies then stays empty although the table still holds
  // policy rows.
  Form->Manager->GetPermissionBindary()->SetStorage(psForm);
  TvixSecurityReport report(*Form->Manager);
  EXPECT_TRUE(report.TablePolicies().empty());
  // FormName is left empty: the finding below takes it from the form name passed to
  // MissingControls. btPrint is listed twice but must be reported once.
  TReportPolicy stored;
  stored.PolicyName = "Report";
  stored.Items = {"btReport", "btPrint", "btPrint"};
  auto missing = report.MissingControls("IWForm3", {"btReport"}, {stored});
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].Policy.FormName, "IWForm3");
  EXPECT_EQ(missing[0].Controls, (std::vector<std::string>{"btPrint"}));
}

// Only the orphaned rows go: with login names compared exactly, a grant spelled in other case
// is an orphan while its twin of the real spelling stays.
TEST_P(SecReportTest, RemoveOrphansDeletesExactlyTheOrphanedRows) {
  // Has to come before the report, whose orphan list depends on how login names are compared. The
  // usual four orphans become five with the "ALICE" grant.
  Form->Manager->GetUserBindary()->SetCaseSensitiveUsername(true);
  TvixSecurityReport report(*Form->Manager);
  EXPECT_EQ(report.OrphanRows().size(), 5u);  // also ALICE's grant; member rows ignore case
  const TvixSecurityReport::TRemoval removal = report.RemoveOrphans();
  // Five rows from three tables, all deleted in one transaction.
  EXPECT_EQ(removal.Removed, 5);
  EXPECT_EQ(removal.Transactions, 1);
  // No Refresh is called in between, so RemoveOrphans has to bring the report up to date itself.
  EXPECT_TRUE(report.OrphanRows().empty());
  EXPECT_EQ(ReadRows(*Form->UserAccess, {"Permission", "UserName"}),
            (Rows{{"Edit", "alice"}, {"Edti", "alice"}}));
  EXPECT_EQ(ReadRows(*Form->GroupMembers, {"GroupName", "UserName"}),
            (Rows{{"Staff", "alice"}, {"Admins", "Alice"}, {"Staff", "carol"}}));
  EXPECT_EQ(ReadRows(*Form->GroupAccess, {"Permission", "GroupName"}),
            (Rows{{"Report", "Staff"}, {"Admin", "Admins"}, {"Audit", "admins"}}));
}

// The deletes are one transaction: a delete the database refuses keeps every row.
TEST_P(SecReportTest, ARefusedDeleteKeepsEveryOrphan) {
  // The trigger refuses only the row of Gone, the last orphan in the list, so earlier deletes have
  // already gone through when it fails. Refuse would not do here, as it blocks every delete on a
  // table.
  if (Db->IsPostgres()) {
    // RETURN OLD lets the other deletes proceed; a null result would skip them silently. Unquoted
    // names are folded to lower case, hence groupname.
    Db->Exec(
        "CREATE FUNCTION refuse_gone() RETURNS trigger AS $$ BEGIN "
        "IF OLD.groupname = 'Gone' THEN RAISE EXCEPTION 'refused'; END IF; "
        "RETURN OLD; END $$ LANGUAGE plpgsql");
    Db->Exec(
        "CREATE TRIGGER keep_gone BEFORE DELETE ON groupmembers FOR EACH ROW "
        "EXECUTE FUNCTION refuse_gone()");
  } else {
    Db->Exec(
        "CREATE TRIGGER keep_gone BEFORE DELETE ON GroupMembers WHEN old.GroupName = "
        "'Gone' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  TvixSecurityReport report(*Form->Manager);
  const size_t before = report.OrphanRows().size();
  EXPECT_THROW(report.RemoveOrphans(), cmp::Exception);  // the last of the four
  // Reads the tables again, so the comparison is with what the database holds and not with a list
  // kept from before.
  report.Refresh();
  EXPECT_EQ(report.OrphanRows().size(), before);
  // The row counts from SetUp: four user grants and five memberships, so the deletes that had
  // succeeded were rolled back.
  EXPECT_EQ(ReadRows(*Form->UserAccess, {"UserName"}).size(), 4u);
  EXPECT_EQ(ReadRows(*Form->GroupMembers, {"UserName"}).size(), 5u);
  EXPECT_FALSE(Form->Users->GetActive());
}

// A row the host is editing is neither posted nor lost by reading the tables.
TEST_P(SecReportTest, ARowBeingEditedIsRefusedAndKept) {
  // Leaves a new row unposted with one field filled, as a host form would while its user is
  // typing.
  Form->GroupMembers->Open();
  Form->GroupMembers->Append();
  Form->GroupMembers->FieldByName("UserName")->SetAsString("bob");
  // The constructor reads the tables, so it is the one that must refuse; no report object comes
  // into being.
  EXPECT_THROW(TvixSecurityReport report(*Form->Manager), cmp::Exception);
  EXPECT_EQ(Form->GroupMembers->State(), db::dsInsert);
  EXPECT_EQ(Form->GroupMembers->FieldByName("UserName")->AsString(), "bob");
  // A constructor that fails must not leave behind a table it opened.
  EXPECT_FALSE(Form->Users->GetActive());
  // Drops the pending row. The count is then the original five, which proves that it was never
  // posted.
  Form->GroupMembers->Cancel();
  EXPECT_EQ(ReadRows(*Form->GroupMembers, {"UserName"}).size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Backends, SecReportTest, ::testing::Values("sqlite", "postgres"));

}  // namespace
