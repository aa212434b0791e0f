// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "SecTablesTest.h"
#include "platform/components/DateUtils.h"
#include "platform/components/FormFile.h"

using namespace sec;
using namespace sectest;

namespace {

// Each test gets its own database with the six tables and a wired host form.
class TBackendTest : public TSecTablesTest {
 protected:
  // The form goes first because its data sets work on the database, which has to be there still
  // while they are torn down.
  void TearDown() override {
    Form.reset();
    Db.reset();
  }
  // Dereferences Form without a check, so it is usable only while the form exists; TearDown resets
  // it.
  TvixSecurityManager& M() { return *Form->Manager; }
};

// Uses the parameter itself as the suffix of the test's name, so a failure reads .../postgres
// instead of .../1. gtest accepts only letters, digits and underscores there, which a further
// backend string has to respect.
std::string Name(const ::testing::TestParamInfo<std::string>& i) { return i.param; }

// --- defaults and storage with forms ---

TEST(BindaryDefaultsTest, FreshBindingsHaveTheirDefaults) {
  TvixSecurityManager m(nullptr);
  // One published property: the object that carries it, its name, and the value a fresh manager
  // must show. The objects are reached through m, so the table may not outlive it.
  struct Case {
    cmp::TObject* obj;
    const char* prop;
    cmp::TValue value;
  };
  const Case cases[] = {
      {m.GetUserBindary(), "UserNameField", std::string("UserName")},
      {m.GetUserBindary(), "CaseSensitiveUsername", false},
      {m.GetUserBindary(), "CaseSensitivePassword", true},
      {m.GetUserBindary(), "FullNameField", std::string("FullName")},
      {m.GetUserBindary(), "PasswordField", std::string("Password")},
      {m.GetUserBindary(), "AccessCountField", std::string("AccessCount")},
      {m.GetUserBindary(), "CreatedDateField", std::string("CreatedDate")},
      {m.GetUserBindary(), "CreatedTimeField", std::string("CreatedTime")},
      {m.GetUserBindary(), "EnabledField", std::string("Enabled")},
      {m.GetUserBindary(), "LastAccessField", std::string("LastAccess")},
      {m.GetUserBindary(), "LastAccessTimeField", std::string("LastAccTime")},
      {m.GetUserBindary(), "Password", std::string()},
      {m.GetUserBindary(), "HashMemoryKiB", int64_t{19456}},
      {m.GetUserBindary(), "HashIterations", int64_t{2}},
      {m.GetUserBindary()->GetUserPermissions(), "PermissionField", std::string("Permission")},
      {m.GetUserBindary()->GetUserPermissions(), "UserNameField", std::string("UserName")},
      {m.GetGroupBindary(), "GroupNameField", std::string("GroupName")},
      {m.GetGroupBindary(), "GroupDescriptionField", std::string("Description")},
      {m.GetGroupBindary()->GetGroupPermissions(), "GroupNameField", std::string("UserName")},
      {m.GetGroupBindary()->GetGroupPermissions(), "PermissionField", std::string("Permission")},
      {m.GetGroupBindary()->GetGroupMembershipBindary(), "GroupNameField",
       std::string("GroupName")},
      {m.GetGroupBindary()->GetGroupMembershipBindary(), "UserNameField",
       std::string("UserName")},
      {m.GetPermissionBindary(), "PermissionField", std::string("Permission")},
      {m.GetPermissionBindary(), "ItemField", std::string()},
      {m.GetPermissionBindary(), "ActionField", std::string()},
      {m.GetPermissionBindary(), "FormNameField", std::string()},
      {m.GetPermissionBindary(), "Storage", int64_t{psForm}},
      {&m, "Active", true},
      {&m, "Version", std::string("2.4.2.2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prop);
    EXPECT_EQ(cmp::GetPropValue(*c.obj, c.prop), c.value);
    // The value read and the declared default have to agree. A property at its default is left out
    // of a written form, as the round-trip test shows for PasswordField, so a mismatch would bring
    // back another value when the form is read again.
    EXPECT_TRUE(cmp::FindPropInfo(*c.obj, c.prop)->IsDefault(*c.obj));
  }
  EXPECT_EQ(m.GetPermissionBindary()->GetFormName(), "");
  EXPECT_EQ(m.GetUserBindary()->GetDataSource(), nullptr);
  EXPECT_FALSE(m.GetLoggedIn());
  EXPECT_EQ(m.GetLoginTryNumber(), 0);
  EXPECT_EQ(m.GetLoginTriesRemaining(), 0);
  // The setter is accepted without an error but changes nothing; the version stays what the
  // manager reports by itself.
  m.SetVersion("9.9");
  EXPECT_EQ(m.GetVersion(), "2.4.2.2");
}

// A cost whose hashes could never be checked would lock every user out at their next login.
TEST(BindaryDefaultsTest, HashCostOutsideWhatCanBeCheckedIsRefused) {
  TvixSecurityManager m(nullptr);
  auto* u = m.GetUserBindary();
  EXPECT_THROW(u->SetHashMemoryKiB(0), cmp::Exception);
  EXPECT_THROW(u->SetHashIterations(0), cmp::Exception);
  // The int64_t matters: shifting a plain 32-bit int by 32 is undefined. The result, 4294967296,
  // is one more than an unsigned 32-bit number can hold.
  EXPECT_THROW(u->SetHashMemoryKiB(int64_t{1} << 32), cmp::Exception);
  EXPECT_THROW(u->SetHashIterations(1000), cmp::Exception);
  u->SetHashMemoryKiB(int64_t{1} << 20);  // 1 GiB over the default 2 passes
  // Each setter checks its value against the other one already in place. 1048576 KiB times 2
  // passes is 2 GiB and was accepted; times 5 it would be 5 GiB and raises, although neither
  // number is refused for itself here.
  EXPECT_THROW(u->SetHashIterations(5), cmp::Exception);  // memory times passes
  // A refused value leaves the former one standing, so the pair in force is still one that passed
  // the check.
  EXPECT_EQ(u->GetHashIterations(), 2);
  u->SetHashMemoryKiB(19456);
  EXPECT_EQ(u->GetHashMemoryKiB(), 19456);
}

// One setting is moved off its default first, so the file has a changed value to carry. The form
// is then written, its text inspected, read into a second form and written again.
TEST_P(TBackendTest, BindingsRoundTripThroughAFormFile) {
  Form->Manager->GetUserBindary()->SetCaseSensitivePassword(false);
  std::string text = cmp::WriteComponent(*Form);
  auto j = nlohmann::json::parse(text);
  nlohmann::json props;
  // Components are an array, so the manager is found by its name. Without a match props stays
  // null, and the look-ups below then give null values that fail the expectations instead of
  // throwing. It is a copy, so what operator[] inserts never reaches text.
  for (auto& c : j["components"])
    if (c["name"] == "vixSecurityManager1") props = c["properties"];
  // A reference to another component is stored as that component's name, and an enumeration as the
  // name of its value (psTable below), so renaming either one breaks forms already written.
  EXPECT_EQ(props["UserBindary"]["DataSource"], "dsUsers");
  EXPECT_EQ(props["UserBindary"]["UserNameField"], "LoginName");
  EXPECT_EQ(props["UserBindary"]["CaseSensitivePassword"], false);
  EXPECT_FALSE(props["UserBindary"].contains("PasswordField"));  // a default
  EXPECT_EQ(props["UserBindary"]["UserPermissions"]["DataSource"], "dsUserAccess");
  EXPECT_EQ(props["GroupBindary"]["GroupPermissions"]["GroupNameField"], "GroupName");
  EXPECT_EQ(props["PermissionBindary"]["Storage"], "psTable");
  EXPECT_FALSE(props.contains("Version"));

  THostForm again(nullptr);
  cmp::ReadComponent(again, text);
  auto* m = dynamic_cast<TvixSecurityManager*>(again.FindComponent("vixSecurityManager1"));
  ASSERT_NE(m, nullptr);
  // The name must resolve inside the form being read. Both forms have a dsUsers, and a binding
  // that pointed at the first form's would dangle once that form is gone.
  EXPECT_EQ(m->GetUserBindary()->GetDataSource(), again.FindComponent("dsUsers"));
  EXPECT_EQ(m->GetGroupBindary()->GetGroupMembershipBindary()->GetDataSource(),
            again.FindComponent("dsGroupMembers"));
  EXPECT_FALSE(m->GetUserBindary()->GetCaseSensitivePassword());
  EXPECT_EQ(m->GetPermissionBindary()->GetStorage(), psTable);
  // Comparing the whole text covers the properties not checked one by one above: nothing is lost,
  // added or reordered by a read and a write.
  EXPECT_EQ(cmp::WriteComponent(again), text);
}

// --- Encrypt ---

TEST(BindaryEncryptTest, TransformFollowsKeyAndCallback) {
  struct Case {
    const char* key;
    std::string input, expected;
  };
  // Positions and key characters count code points, not UTF-8 bytes. With "pq", 'p' is 0x70 and
  // 0x70 >> 4 = 7, so 'a' (0x61) becomes 0x66, 'f', while 'b' in the second place is kept. In the
  // fourth row U+0483 is written as the bytes D2 83; the literal is split there because the
  // following 'a' would otherwise be read as one more hex digit.
  const Case cases[] = {
      {"", "abc", "abc"},                      // no key: stored as typed
      {"K", "\xC5\x81z", "Az"},                // one-char key: low eight bits only (U+0141 -> A)
      {"pq", "abab", "fbfb"},                  // odd positions mix 'p' >> 4 = 7, even stay
      {"\xE4\xB8\xADx", "aa", "\xD2\x83" "a"},  // U+4E2D >> 4 = 0x4E2, xor 'a' = U+0483
      {"pq", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // A new manager for each row, so no key is left over from the row before.
    TvixSecurityManager m(nullptr);
    m.GetUserBindary()->SetPassword(c.key);
    EXPECT_EQ(m.GetUserBindary()->Encrypt(c.input), c.expected);
  }
  TvixSecurityManager m(nullptr);
  m.GetUserBindary()->SetPassword("pq");
  cmp::TObject* sender = nullptr;
  m.SetOnEncrypt([&](cmp::TObject* s, const std::string& plain, std::string& out) {
    sender = s;
    EXPECT_EQ(out, plain);  // starts as the plain text
    out = "<" + plain + ">";
  });
  EXPECT_EQ(m.GetUserBindary()->Encrypt("ab"), "<ab>");  // the callback wins over the key
  // The event is set on the manager, but the sender it reports is the user binding that does the
  // encrypting; the binding's own GetOnEncrypt hands out the manager's handler.
  EXPECT_EQ(sender, m.GetUserBindary());
  EXPECT_TRUE(m.GetUserBindary()->GetOnEncrypt());
}

// --- Locate, UpdateLogin, removal ---

TEST_P(TBackendTest, UserLocateHonoursCaseSensitiveUsername) {
  Form->AddUser("Alice", "pw");
  TvixUserBindary& u = *M().GetUserBindary();
  Form->Users->Open();
  EXPECT_TRUE(u.Locate("ALICE"));
  // Locate leaves the data set on the row it found, so the field gives the stored spelling and not
  // the one searched for.
  EXPECT_EQ(u.FieldByName("LoginName")->AsString(), "Alice");
  EXPECT_FALSE(u.Locate("Bob"));
  u.SetCaseSensitiveUsername(true);
  EXPECT_FALSE(u.Locate("ALICE"));
  EXPECT_TRUE(u.Locate("Alice"));
  u.SetUserNameField("NoSuchColumn");
  EXPECT_FALSE(u.Locate("Alice"));  // the database error is caught
  // The two calls treat a wrong column differently: Locate answers false as if the user did not
  // exist, while FieldByName raises. A false from Locate therefore doesn't prove that the name is
  // free.
  EXPECT_THROW(u.FieldByName("NoSuchColumn"), cmp::EDatabaseError);
}

TEST_P(TBackendTest, UpdateLoginRecordsCountDateAndTime) {
  Form->AddUser("alice", "pw");
  Form->Users->Open();
  TvixUserBindary& u = *M().GetUserBindary();
  ASSERT_TRUE(u.Locate("alice"));
  Form->Users->Edit();
  // Starting from 4 shows that the stored count is raised by one, to 5, and not simply set to 1.
  u.FieldByName("AccessCount")->SetAsInteger(4);
  Form->Users->Post();
  const cmp::TDateTime before = cmp::Now();
  u.UpdateLogin();
  ASSERT_TRUE(u.Locate("alice"));
  EXPECT_EQ(u.FieldByName("AccessCount")->AsInteger(), 5);
  // The moment of login is split over two columns: LastAccess gets the date and LastAccTime the
  // time of day.
  EXPECT_EQ(u.FieldByName("LastAccess")->AsDateTime(), cmp::DateOf(before));
  // A TDateTime counts in days, so the difference times 86400 is in seconds. If before is
  // 10:00:00.9 and the column keeps 10:00:00, the result is -0.9, which is why the lower bound
  // lies below zero.
  const double seconds = (u.FieldByName("LastAccTime")->AsDateTime() - cmp::TimeOf(before)) * 86400;
  EXPECT_GT(seconds, -2);  // whole seconds in the column; allow midnight-free slack
  EXPECT_LT(seconds, 60);

  u.SetAccessCountField(" ");  // blank: not used
  u.UpdateLogin();
  ASSERT_TRUE(u.Locate("alice"));
  EXPECT_EQ(u.FieldByName("AccessCount")->AsInteger(), 5);

  u.SetAccessCountField("AccessCount");
  u.SetLastAccessTimeField("NoSuchColumn");  // raises half-way: nothing at all is recorded
  // Empties the date so that a partial update would show: the count would read 6 or the date would
  // be filled in, depending on how far it got.
  Form->Users->Edit();
  u.FieldByName("LastAccess")->Clear();
  Form->Users->Post();
  u.UpdateLogin();
  // The failed update must not leave the row in edit mode, or the next move or post on Users would
  // carry half of it along.
  EXPECT_EQ(Form->Users->State(), db::dsBrowse);
  ASSERT_TRUE(u.Locate("alice"));
  EXPECT_EQ(u.FieldByName("AccessCount")->AsInteger(), 5);
  EXPECT_TRUE(u.FieldByName("LastAccess")->IsNull());
}

TEST_P(TBackendTest, UpdateLoginSwallowsARefusedPost) {
  // The check constraint lets the row in with 4 but refuses the 5 that UpdateLogin writes. The
  // fields can all be set here and only the post fails, unlike the missing column in the test
  // above.
  Db->Exec("CREATE TABLE Capped (ID, LoginName TEXT, AccessCount INTEGER CHECK (AccessCount < 5), "
           "LastAccess DATE, LastAccTime TIME)");
  Form->Users->SetTableName("Capped");
  AppendRows(*Form->Users, {{{"LoginName", std::string("alice")}, {"AccessCount", int64_t{4}}}});
  TvixUserBindary& u = *M().GetUserBindary();
  ASSERT_TRUE(u.Locate("alice"));
  EXPECT_NO_THROW(u.UpdateLogin());
  EXPECT_EQ(Form->Users->State(), db::dsBrowse);
  // Neither the raised count nor the date survives the refused post.
  EXPECT_EQ(ReadRows(*Form->Users, {"AccessCount", "LastAccess"}),
            (std::vector<std::vector<std::string>>{{"4", ""}}));
}

TEST_P(TBackendTest, DestroyingTheDataSourceClearsTheBinding) {
  Form->AddUser("alice", "pw");
  TvixUserBindary& u = *M().GetUserBindary();
  delete Form->dsUsers;
  // The binding hears of the destruction, but the form's plain pointer does not and has to be
  // cleared by hand.
  Form->dsUsers = nullptr;
  EXPECT_EQ(u.GetDataSource(), nullptr);
  EXPECT_FALSE(u.Locate("alice"));
  // Without a data source this gives a null pointer instead of raising as it does for an unknown
  // column, so callers must check the result before using it.
  EXPECT_EQ(u.FieldByName("LoginName"), nullptr);
  EXPECT_NO_THROW(u.UpdateLogin());
  delete Form->dsGroupMembers;  // a nested binding hears it too
  EXPECT_EQ(M().GetGroupBindary()->GetGroupMembershipBindary()->GetDataSource(), nullptr);
}

// --- access, membership and permission tables ---

TEST_P(TBackendTest, UserAccessIgnoresLetterCaseForNamesAndPermissions) {
  TvixUserAccessBindary& a = *M().GetUserBindary()->GetUserPermissions();
  Form->UserAccess->Open();
  EXPECT_TRUE(a.AddUserAccess("alice", "Edit"));
  // The comparison ignores case in both columns, so this counts as the row just written and no
  // second one is added.
  EXPECT_FALSE(a.AddUserAccess("ALICE", "EDIT"));
  EXPECT_TRUE(a.HasUserAccess("Alice", "edit"));
  EXPECT_FALSE(a.HasUserAccess("bob", "Edit"));
  EXPECT_TRUE(a.RemoveUserAccess("aLiCe", "eDiT"));
  EXPECT_FALSE(a.RemoveUserAccess("alice", "Edit"));
  EXPECT_TRUE(ReadRows(*Form->UserAccess, {"Permission"}).empty());
}

TEST_P(TBackendTest, AddAccessGrantsToTheCurrentRowUnlessAnyoneHasIt) {
  Form->AddUser("alice", "pw");
  Form->AddUser("bob", "pw");
  Form->Users->Open();
  // AddAccess takes its user from the row Users stands on, so the cursor has to be on bob before
  // the grants below.
  ASSERT_TRUE(M().GetUserBindary()->Locate("bob"));
  TvixUserAccessBindary& a = *M().GetUserBindary()->GetUserPermissions();
  Form->UserAccess->Open();
  ASSERT_TRUE(a.AddUserAccess("alice", "Edit"));
  EXPECT_TRUE(a.HasAccess("EDIT"));    // someone holds it
  EXPECT_FALSE(a.AddAccess("Edit"));  // so bob cannot get it this way
  EXPECT_TRUE(a.AddAccess("View"));
  EXPECT_EQ(ReadRows(*Form->UserAccess, {"Permission", "UserName"}),
            (std::vector<std::vector<std::string>>{{"Edit", "alice"}, {"View", "bob"}}));
  EXPECT_TRUE(a.RemoveAccess("view"));
  EXPECT_FALSE(a.RemoveAccess("view"));

  AppendRows(*Form->Groups, {{{"GroupName", std::string("Staff")}}});
  // Moves Groups to the row AddAccess will read. The name written is the stored "Staff", not the
  // "staff" searched for, as the rows read back below show.
  ASSERT_TRUE(M().GetGroupBindary()->Locate("staff"));
  TvixGroupAccessBindary& g = *M().GetGroupBindary()->GetGroupPermissions();
  Form->GroupAccess->Open();
  EXPECT_TRUE(g.AddAccess("Print"));
  // Naming the group outright finds the row that AddAccess wrote for the current group, so both
  // ways work on the same rows.
  EXPECT_FALSE(g.AddGroupAccess("STAFF", "print"));
  EXPECT_TRUE(g.HasGroupAccess("staff", "PRINT"));
  EXPECT_EQ(ReadRows(*Form->GroupAccess, {"Permission", "GroupName"}),
            (std::vector<std::vector<std::string>>{{"Print", "Staff"}}));
  EXPECT_TRUE(g.RemoveGroupAccess("Staff", "Print"));
  EXPECT_FALSE(g.HasGroupAccess("Staff", "Print"));
}

TEST_P(TBackendTest, RemoveDeletesOnlyTheFirstOfDuplicateRows) {
  // The rows are put in directly because AddUserAccess would refuse the second one as a duplicate.
  // Both match "a", so withdrawing a permission entirely means calling RemoveUserAccess until it
  // answers false.
  AppendRows(*Form->UserAccess, {{{"Permission", std::string("Edit")}, {"UserName", std::string("a")}},
                                 {{"Permission", std::string("Edit")}, {"UserName", std::string("A")}}});
  TvixUserAccessBindary& a = *M().GetUserBindary()->GetUserPermissions();
  EXPECT_TRUE(a.RemoveUserAccess("a", "edit"));
  EXPECT_EQ(ReadRows(*Form->UserAccess, {"UserName"}),
            (std::vector<std::vector<std::string>>{{"A"}}));
}

TEST_P(TBackendTest, MembershipPairsAndTheirErrors) {
  TvixGroupMembershipBindary& gm = *M().GetGroupBindary()->GetGroupMembershipBindary();
  Form->GroupMembers->Open();
  EXPECT_TRUE(gm.AddUserToGroup("alice", "Staff"));
  EXPECT_FALSE(gm.AddUserToGroup("ALICE", "staff"));
  // Both halves of the pair have to match: Staff has a member, but not bob.
  EXPECT_FALSE(gm.RemoveUserFromGroup("bob", "Staff"));
  // The values are given in the order user, group; swapped, they would find nothing here.
  EXPECT_TRUE(gm.Locate(std::vector<db::TVariant>{std::string("Alice"), std::string("STAFF")}));
  EXPECT_EQ(ReadRows(*Form->GroupMembers, {"UserName", "GroupName"}),
            (std::vector<std::vector<std::string>>{{"alice", "Staff"}}));
  EXPECT_TRUE(gm.RemoveUserFromGroup("Alice", "staff"));
  EXPECT_TRUE(ReadRows(*Form->GroupMembers, {"UserName"}).empty());

  gm.SetUserNameField("NoSuchColumn");  // the membership look-up passes errors on...
  EXPECT_THROW(gm.Locate(std::vector<db::TVariant>{std::string("a"), std::string("b")}),
               cmp::EDatabaseError);
  TvixUserAccessBindary& a = *M().GetUserBindary()->GetUserPermissions();
  a.SetUserNameField("NoSuchColumn");  // ...the access look-ups answer false
  // Opened first, so that the false below comes from the missing column.
  Form->UserAccess->Open();
  EXPECT_FALSE(a.HasUserAccess("a", "b"));
}

TEST_P(TBackendTest, PermissionLookupFollowsStorage) {
  TvixPermissionBindary& p = *M().GetPermissionBindary();
  AppendRows(*Form->Permissions, {{{"Permission", std::string("Edit")},
                                   {"FormName", std::string("OtherForm")}}});
  p.SetFormName("IWForm2");
  p.SetStorage(psTable);
  // With psTable a row counts only if its form name matches as well, and the letter case of the
  // permission has to be exact.
  EXPECT_FALSE(p.HasAccess("Edit"));  // only another form has a row
  p.SetFormName("OtherForm");
  EXPECT_TRUE(p.HasAccess("Edit"));
  EXPECT_FALSE(p.HasAccess("EDIT"));  // exact with psTable
  p.SetStorage(psForm);
  p.SetFormName("IWForm2");
  // With psForm neither holds: the one row belongs to OtherForm and is spelled "Edit", yet it is
  // found from IWForm2 as "EDIT".
  EXPECT_TRUE(p.HasAccess("EDIT"));
  EXPECT_TRUE(p.AddAccess("View"));
  EXPECT_FALSE(p.AddAccess("view"));
  p.SetFormNameField("NoSuchColumn");
  p.SetStorage(psTable);
  // The form name's column matters once the storage is psTable, and a wrong one raises out of
  // HasAccess, where the user access look-up answers false.
  EXPECT_THROW(p.HasAccess("Edit"), cmp::EDatabaseError);
}

TEST(BindaryNoDataSourceTest, WritesAnswerFalseAndWriteNothing) {
  TvixSecurityManager m(nullptr);
  TvixUserAccessBindary& a = *m.GetUserBindary()->GetUserPermissions();
  TvixGroupAccessBindary& g = *m.GetGroupBindary()->GetGroupPermissions();
  TvixGroupMembershipBindary& gm = *m.GetGroupBindary()->GetGroupMembershipBindary();
  TvixPermissionBindary& p = *m.GetPermissionBindary();
  // The calls all run while the array is filled, before the first expectation, so an exception
  // from one of them would end the test at once.
  const bool results[] = {
      a.HasAccess("x"),           a.AddAccess("x"),           a.RemoveAccess("x"),
      a.HasUserAccess("u", "x"),  a.AddUserAccess("u", "x"),  a.RemoveUserAccess("u", "x"),
      g.AddAccess("x"),           g.AddGroupAccess("g", "x"), g.RemoveGroupAccess("g", "x"),
      gm.AddUserToGroup("u", "g"), gm.RemoveUserFromGroup("u", "g"),
      p.HasAccess("x"),           p.AddAccess("x"),           p.RemoveAccess("x"),
      p.AddPermission("x", "", "f", 0), p.UpdatePermission("x", "", "f", 0),
      m.GetUserBindary()->Locate("u"), m.GetGroupBindary()->Locate("g"),
  };
  for (bool r : results) EXPECT_FALSE(r);
  // Changing a password is the one call here that raises without a data source, so its callers
  // need a handler and not just a test of the result.
  EXPECT_THROW(m.GetUserBindary()->ChangePassword("x"), cmp::Exception);
}

// Runs each TEST_P once per backend; the plain TEST cases above need no database and run once.
INSTANTIATE_TEST_SUITE_P(Db, TBackendTest, ::testing::Values("sqlite", "postgres"), Name);

}  // namespace
