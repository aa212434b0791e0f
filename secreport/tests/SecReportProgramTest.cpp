// SPDX-License-Identifier: MIT
// The secreport program run as a host's CI would run it: its JSON output and exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "SecFixture.h"
#include "core/uPasswordHash.h"

using namespace sectest;
using nlohmann::json;

namespace {

namespace fs = std::filesystem;

// Runs the report program through the shell and checks its exit status, stdout and stderr. Most of
// the tests plant a small set of host tables with known problems, write a form file whose bindings
// point at them, and compare the output with exact JSON or text. One group of tests is repeated
// for two database backends, while the others use SQLite or the demo's own data. The expected
// counts rest on the planted rows, so a change to those rows has to be carried through to the
// tests.
db::TVariant S(const char* s) { return std::string(s); }

struct TRun {
  // Stays -1 for a program that did not exit normally, such as one ended by a signal, so it cannot
  // be confused with the statuses 0 to 2.
  int Code = -1;
  std::string Out, Err;
};

// A file that cannot be opened gives an empty string rather than an error.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. The empty
// string becomes '', which still counts as an argument.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A directory that lives as long as the object. The process id keeps test processes running side
// by side apart, and the counter does the same for several objects within one process.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> n{0};
    FPath = fs::temp_directory_path() /
            ("secreport_" + std::to_string(getpid()) + "_" + std::to_string(n++));
    // A directory left behind by an earlier process that had the same id would otherwise bring its
    // old files into this test.
    fs::remove_all(FPath);
    fs::create_directories(FPath);
  }
  ~TempDir() {
    // The overload with an error code does not throw for a file that cannot be removed; an
    // exception leaving a destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }
  fs::path operator/(const std::string& name) const { return FPath / name; }
  const fs::path& Path() const { return FPath; }

 private:
  fs::path FPath;
};

// Both streams go to fixed file names in dir, so a later run in the same directory overwrites
// them. The texts are therefore read into the result before returning, and two runs must not share
// a directory at the same time.
TRun RunProgram(const char* program, const std::vector<std::string>& args, const TempDir& dir) {
  std::string cmd = ShellQuote(program);
  for (const std::string& a : args) cmd += " " + ShellQuote(a);
  const fs::path out = dir / "stdout", err = dir / "stderr";
  cmd += " >" + ShellQuote(out.string()) + " 2>" + ShellQuote(err.string());
  TRun r;
  const int status = std::system(cmd.c_str());
  // std::system returns a wait status, not the exit code; the code has to be taken out of it, and
  // exists only after a normal exit.
  r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.Out = Slurp(out);
  r.Err = Slurp(err);
  return r;
}

TRun Report(const std::vector<std::string>& args, const TempDir& dir) {
  return RunProgram(SECREPORT, args, dir);
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before a program can be started on it.
void WriteFile(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// A host form with its own table and column names, as a form file: a connection, six tables
// with their data sources, the security manager's bindings, and a few controls (one inside a
// region) that the policies name.
json HostForm(const std::string& connectionString, const std::string& passwordColumn = "Pass") {
  json components = json::array();
  // The edit sits one level down, so "edName" counts as a control of the form only if the outline
  // is read through nested components.
  components.push_back({{"class", "TIWRegion"},
                        {"name", "rgMain"},
                        {"properties", json::object()},
                        {"components", {{{"class", "TIWEdit"}, {"name", "edName"}}}}});
  components.push_back({{"class", "TIWButton"}, {"name", "btBoss"}});
  components.push_back({{"class", "TConnection"},
                        {"name", "cnSec"},
                        {"properties", {{"ConnectionString", connectionString}}}});
  // One name yields the whole chain: "Accounts" gives table tbAccounts on cnSec and data source
  // dsAccounts on tbAccounts. The manager's bindings below refer to the "ds" names, so the two
  // have to stay in step.
  for (const char* t :
       {"Accounts", "AccountRights", "Teams", "TeamRights", "TeamMembers", "Rights"}) {
    components.push_back({{"class", "TTable"},
                          {"name", std::string("tb") + t},
                          {"properties", {{"Connection", "cnSec"}, {"TableName", t}}}});
    components.push_back({{"class", "TDataSource"},
                          {"name", std::string("ds") + t},
                          {"properties", {{"DataSet", std::string("tb") + t}}}});
  }
  // The column names have to match the CREATE TABLE statements in PlantHostTables. The password
  // column is a parameter so that a test can name one the table lacks.
  json manager = {{"UserBindary",
                   {{"DataSource", "dsAccounts"},
                    {"UserNameField", "Login"},
                    {"PasswordField", passwordColumn},
                    {"EnabledField", "Active"},
                    {"UserPermissions",
                     {{"DataSource", "dsAccountRights"},
                      {"PermissionField", "RightName"},
                      {"UserNameField", "Account"}}}}},
                  {"GroupBindary",
                   {{"DataSource", "dsTeams"},
                    {"GroupNameField", "Team"},
                    {"GroupPermissions",
                     {{"DataSource", "dsTeamRights"},
                      {"PermissionField", "RightName"},
                      {"GroupNameField", "Team"}}},
                    {"GroupMembershipBindary",
                     {{"DataSource", "dsTeamMembers"},
                      {"GroupNameField", "Team"},
                      {"UserNameField", "Account"}}}}},
                  {"PermissionBindary",
                   {{"DataSource", "dsRights"},
                    {"PermissionField", "RightName"},
                    {"ItemField", "Controls"},
                    {"ActionField", "Kind"},
                    {"FormNameField", "Form"},
                    {"Storage", "psTable"}}},
                  {"OnFailedLogin", "smFailedLogin"}};
  // The manager carries one handler, OnFailedLogin, which the program drops and mentions in a
  // note; a test expects exactly that note.
  components.push_back(
      {{"class", "TvixSecurityManager"}, {"name", "smMain"}, {"properties", manager}});
  return {{"class", "TfrmMain"},
          {"name", "frmMain"},
          {"properties", {{"Title", "Main"}}},
          {"components", components}};
}

// The host's tables with one planted case of each problem:
//   ann  hashed password, own View, team Ops (Edit)
//   ben  password in the clear, own the typo Veiw
//   cat  disabled, still in Ops
// Orphans: View of the deleted gone, ann's member row of the missing team Ghosts. Policies of
// frmMain: Edit names a control the form lacks; Boss is held by nobody.
void PlantHostTables(TTestDatabase& db) {
  db.Exec("CREATE TABLE Accounts (ID, Login TEXT, Pass TEXT, Active INTEGER)");
  db.Exec("CREATE TABLE AccountRights (ID, RightName TEXT, Account TEXT)");
  db.Exec("CREATE TABLE Teams (ID, Team TEXT)");
  db.Exec("CREATE TABLE TeamRights (ID, RightName TEXT, Team TEXT)");
  db.Exec("CREATE TABLE TeamMembers (ID, Account TEXT, Team TEXT)");
  db.Exec("CREATE TABLE Rights (ID, RightName TEXT, Controls TEXT, Kind INTEGER, Form TEXT)");
  // Owns the connection made on the next line and is declared before the tables that use it, so
  // the connection outlives them.
  cmp::TComponent owner(nullptr);
  auto* conn = new db::TConnection(&owner);
  conn->SetConnectionString(db.ConnectionString());
  // Opens a table of its own for each call and closes it again, so no cursor stays open between
  // the tables.
  auto rows = [&](const char* table, const std::vector<TRow>& r) {
    db::TTable t(nullptr);
    t.SetConnection(conn);
    t.SetTableName(table);
    AppendRows(t, r);
    t.Close();
  };
  // The smallest memory setting keeps the hashing quick; the tests need a password that is
  // recognised as hashed, not one that is costly to compute.
  const sec::THashCost cost{sec::MinHashMemoryKiB(), 1};
  const std::string hash = sec::HashPassword("pw", cost);
  // The accounts of ann and cat share one hash, so ben's is the one password to be reported. Only
  // cat is inactive, which sets up the case of a disabled account in a group.
  rows("Accounts", {{{"Login", S("ann")}, {"Pass", hash}, {"Active", int64_t{1}}},
                    {{"Login", S("ben")}, {"Pass", S("pw")}, {"Active", int64_t{1}}},
                    {{"Login", S("cat")}, {"Pass", hash}, {"Active", int64_t{0}}}});
  // The second row grants a name missing from Rights, the third grants a listed one to a user who
  // has no account. The first is reported as an unlisted grant, the other as an orphan.
  rows("AccountRights", {{{"RightName", S("View")}, {"Account", S("ann")}},
                         {{"RightName", S("Veiw")}, {"Account", S("ben")}},
                         {{"RightName", S("View")}, {"Account", S("gone")}}});
  rows("Teams", {{{"Team", S("Ops")}}});
  // Ghosts has no row in Teams, which makes the last row an orphan even though ann herself exists.
  rows("TeamMembers", {{{"Account", S("ann")}, {"Team", S("Ops")}},
                       {{"Account", S("cat")}, {"Team", S("Ops")}},
                       {{"Account", S("ann")}, {"Team", S("Ghosts")}}});
  rows("TeamRights", {{{"RightName", S("Edit")}, {"Team", S("Ops")}}});
  // View has no controls and no form, so it is a listed permission without a policy. Edit has kind
  // 3, expected as "read-only", and names one control the form has and one it lacks; Boss has kind
  // 1, expected as "hide".
  rows("Rights", {{{"RightName", S("View")}},
                  {{"RightName", S("Edit")},
                   {"Controls", S("edName,edMissing")},
                   {"Kind", int64_t{3}},
                   {"Form", S("frmMain")}},
                  {{"RightName", S("Boss")},
                   {"Controls", S("btBoss")},
                   {"Kind", int64_t{1}},
                   {"Form", S("frmMain")}}});
}

class SecReportProgramTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // The parameter names the backend. A null result means that it cannot be reached here, and the
    // skip keeps the test body from running without a database.
    Db = TTestDatabase::Create(GetParam());
    if (!Db) GTEST_SKIP() << "PostgreSQL not available (KS_PG_URI unset)";
    PlantHostTables(*Db);
    // The form file carries the connection string of this test's database, so the program started
    // later opens the same tables.
    WriteFile(Dir / "frmMain.json", HostForm(Db->ConnectionString()).dump(1));
  }
  std::unique_ptr<TTestDatabase> Db;
  TempDir Dir;
};

// Compares whole JSON values, so an extra entry fails the test as much as a missing one. Status 1
// is the expected outcome, as the tables are planted with problems.
TEST_P(SecReportProgramTest, ReportsEveryPlantedProblemAsJson) {
  TRun r = Report({"--form", (Dir / "frmMain.json").string(), "--json"}, Dir);
  ASSERT_EQ(r.Code, 1) << r.Err;
  json j = json::parse(r.Out);

  // Both sources of a permission show up: ann holds View directly and Edit through Ops. The
  // disabled cat is still listed with what his group would give him.
  EXPECT_EQ(j["users"], json::parse(R"([
    {"name": "ann", "enabled": true, "groups": ["Ops"], "permissions": [
      {"permission": "View", "direct": true, "groups": []},
      {"permission": "Edit", "direct": false, "groups": ["Ops"]}]},
    {"name": "ben", "enabled": true, "groups": [], "permissions": [
      {"permission": "Veiw", "direct": true, "groups": []}]},
    {"name": "cat", "enabled": false, "groups": ["Ops"], "permissions": [
      {"permission": "Edit", "direct": false, "groups": ["Ops"]}]}])"));
  EXPECT_EQ(j["unlistedGrants"],
            json::parse(R"([{"to": "user", "name": "ben", "permission": "Veiw"}])"));
  EXPECT_EQ(j["unreachablePolicies"], json::parse(R"([
    {"form": "frmMain", "policy": "Boss", "action": "hide", "stored": "table"}])"));
  EXPECT_EQ(j["missingControls"], json::parse(R"([{"form": "frmMain", "policy": "Edit",
    "action": "read-only", "stored": "table", "controls": ["edMissing"]}])"));
  EXPECT_EQ(j["orphanRows"], json::parse(R"([
    {"table": "userPermissions", "reason": "There is no user \"gone\".", "user": "gone",
     "permission": "View"},
    {"table": "membership", "reason": "There is no group \"Ghosts\".", "user": "ann",
     "group": "Ghosts"}])"));
  EXPECT_EQ(j["passwords"], json::parse(R"([{"user": "ben", "issue": "legacy"}])"));
  EXPECT_EQ(j["disabledInGroups"], json::parse(R"([{"user": "cat", "groups": ["Ops"]}])"));
  // One unlisted grant, one unreachable policy, one missing control, two orphaned rows, one
  // password and one disabled member make seven. The handler note is not among them.
  EXPECT_EQ(j["problems"], 7);
  ASSERT_EQ(j["notes"].size(), 1u);
  EXPECT_EQ(j["notes"][0], "Handler not run: smMain.OnFailedLogin = smFailedLogin");
}

// Goes through three states of the tables: seven problems before the removal, five after it, and
// none once the rest is mended by hand.
TEST_P(SecReportProgramTest, RemoveOrphansSaysWhatGoesThenDeletesOnlyThat) {
  const std::string form = (Dir / "frmMain.json").string();
  TRun r = Report({"--form", form, "--json", "--remove-orphans"}, Dir);
  ASSERT_EQ(r.Code, 1) << r.Err;
  // The list is looked for on stderr because stdout has to stay pure JSON; a line of it there
  // would make the parse below fail.
  EXPECT_NE(r.Err.find("Removing 2 orphaned rows (all or none"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("membership of \"ann\" in \"Ghosts\""), std::string::npos) << r.Err;
  // The two orphans lie in different tables but behind one connection, hence a single transaction.
  EXPECT_EQ(json::parse(r.Out)["removal"], json::parse(R"({"removed": 2, "transactions": 1})"));

  r = Report({"--form", form, "--json"}, Dir);
  ASSERT_EQ(r.Code, 1) << r.Err;
  json j = json::parse(r.Out);
  EXPECT_TRUE(j["orphanRows"].empty());
  // Seven problems less the two orphaned rows. The second run opens the tables afresh, so this
  // shows that the delete was committed.
  EXPECT_EQ(j["problems"], 5);
  db::TConnection conn(nullptr);
  conn.SetConnectionString(Db->ConnectionString());
  db::TTable members(nullptr);
  members.SetConnection(&conn);
  members.SetTableName("TeamMembers");
  // Ann's row for Ghosts is gone while her row for Ops is kept: rows are removed one by one, not
  // by user.
  EXPECT_EQ(ReadRows(members, {"Account", "Team"}),
            (std::vector<std::vector<std::string>>{{"ann", "Ops"}, {"cat", "Ops"}}));
  members.Close();

  // With the other problems mended by hand, the report is clean: status 0.
  auto remove = [&](const char* table, const char* field, const char* value) {
    db::TTable t(nullptr);
    t.SetConnection(&conn);
    t.SetTableName(table);
    t.Open();
    // A failed ASSERT leaves just this lambda, not the test, but the test is still marked as
    // failed.
    ASSERT_TRUE(t.Locate(field, std::string(value), db::loNone)) << table << " " << value;
    t.Delete();
    t.Close();
  };
  // This takes away the password problem but turns ben's grant into an orphan, so the next line
  // has to delete that row as well. The grant was also the unlisted one, so the two lines settle
  // two problems.
  remove("Accounts", "Login", "ben");
  remove("AccountRights", "Account", "ben");
  // Ends the case of the disabled member; the account itself may stay, since being disabled is no
  // problem outside a group.
  remove("TeamMembers", "Account", "cat");
  // Without its row the policy that nobody could lift is gone.
  remove("Rights", "RightName", "Boss");
  {
    db::TTable rights(nullptr);
    rights.SetConnection(&conn);
    rights.SetTableName("Rights");
    rights.Open();
    ASSERT_TRUE(rights.Locate("RightName", std::string("Edit"), db::loNone));
    rights.Edit();
    // Leaves the one control the form does have, which settles the last of the five problems.
    rights.FieldByName("Controls")->SetAsString("edName");
    rights.Post();
    rights.Close();
  }
  r = Report({"--form", form}, Dir);
  // Status 0 needs an empty set of problems; the note about the handler is still produced and does
  // not stand in the way.
  EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("No problems found."), std::string::npos) << r.Out;
}

TEST_P(SecReportProgramTest, ExplainAnswersForOnePermission) {
  struct Case {
    const char* user;
    const char* permission;
    const char* answer;
  };
  // The names are matched without regard to case, as the first case shows: the answer repeats the
  // user as typed, "ANN", but gives the permission and the reason in the spelling of the tables.
  // The second case keeps the group as a reason and still answers false, because the account is
  // disabled. The third has no grant at all.
  const std::vector<Case> cases = {
      {"ANN", "edit", R"({"user": "ANN", "permission": "Edit", "held": true, "direct": false,
         "groups": ["Ops"],
         "reasons": ["The group \"Ops\" is granted it, and \"ann\" is a member."]})"},
      {"cat", "Edit", R"({"user": "cat", "permission": "Edit", "held": false, "direct": false,
         "groups": ["Ops"],
         "reasons": ["The group \"Ops\" is granted it, and \"cat\" is a member.",
                     "The account \"cat\" is disabled: it cannot log in, so it holds nothing."]})"},
      {"ben", "Boss", R"({"user": "ben", "permission": "Boss", "held": false, "direct": false,
         "groups": [],
         "reasons": ["Neither \"ben\" nor any of his groups is granted it."]})"},
  };
  for (const Case& c : cases) {
    TRun r = Report(
        {"--form", (Dir / "frmMain.json").string(), "--json", "--explain", c.user, c.permission},
        Dir);
    // Two of the three answers are negative, yet the status is 0: it tells whether the question
    // could be answered, not what the answer is.
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(json::parse(r.Out), json::parse(c.answer)) << c.user << " " << c.permission;
  }
}

// Names as anybody may have typed them into the tables: the text report shows each on its
// own line, escaped; the JSON comes out and keeps what is there.
TEST(SecReportHostileNamesTest, TextEscapesThemAndJsonStillComesOut) {
  TempDir dir;
  // Fixed to SQLite, because the insert below relies on its blob literals and its cast to text,
  // which lets through bytes that are not UTF-8.
  auto db = TTestDatabase::Create("sqlite");
  PlantHostTables(*db);
  // An escape sequence, a forged row, a right-to-left override, bytes that are not UTF-8.
  db->Exec("INSERT INTO Accounts (Login, Pass, Active) VALUES "
           "(CAST(X'1b5b33316d726564' AS TEXT), 'pw', 1), "
           "(CAST(X'780a2020616e6e2020202020566965772020646972656374' AS TEXT), 'pw', 1), "
           "(CAST(X'e280ae6c69766521' AS TEXT), 'pw', 1), "
           "(CAST(X'6261ff64' AS TEXT), 'pw', 1)");
  WriteFile(dir / "frmMain.json", HostForm(db->ConnectionString()).dump(1));
  TRun text = Report({"--form", (dir / "frmMain.json").string()}, dir);
  ASSERT_EQ(text.Code, 1) << text.Err;
  // These literals hold a real backslash followed by letters, which is the escaped form the text
  // report should print.
  for (const char* shown : {"\\x1b[31mred", "x\\x0a  ann     View  direct", "\\u202elive!",
                            "ba\\xffd"})
    EXPECT_NE(text.Out.find(shown), std::string::npos) << shown << "\n" << text.Out;
  // The escaped form being there does not prove the raw one is absent, so the raw bytes are
  // searched for as well. The last of these checks starts with a line break, to tell a row of its
  // own from the same words inside an escaped name.
  EXPECT_EQ(text.Out.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.Out.find("\xe2\x80\xae"), std::string::npos);
  EXPECT_EQ(text.Out.find("\n  ann     View  direct"), std::string::npos);  // no forged row

  TRun j = Report({"--form", (dir / "frmMain.json").string(), "--json"}, dir);
  ASSERT_EQ(j.Code, 1) << j.Err;
  std::vector<std::string> names;
  const json report = json::parse(j.Out);
  for (const json& u : report["users"]) names.push_back(u["name"]);
  // A stray byte cannot be written in JSON, so it comes back as the visible text \xff within the
  // name. The escape character in the next check is valid UTF-8, so the JSON encodes it and the
  // parser returns it unchanged.
  EXPECT_NE(std::find(names.begin(), names.end(), "ba\\xffd"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "\x1b[31mred"), names.end());
}

// Neither call names a form or a data folder, so this also shows that the two flags are handled
// before that requirement is checked.
TEST(SecReportUsageTest, VersionAndHelpExitZero) {
  TempDir dir;
  for (const char* flag : {"--version", "--help"}) {
    TRun r = Report({flag}, dir);
    EXPECT_EQ(r.Code, 0) << flag << r.Err;
    EXPECT_FALSE(r.Out.empty()) << flag;
  }
}

// Runs the tests of the fixture once per backend; where PostgreSQL cannot be reached, its half is
// skipped, not failed.
INSTANTIATE_TEST_SUITE_P(Backends, SecReportProgramTest, ::testing::Values("sqlite", "postgres"));

// The demo's own data, fresh, then after a user is deleted the way the demo's dialog left it:
// his grant and member row stay behind until removed.
TEST(SecReportDemoTest, ReportsTheDemoDataAndTheRowsADeleteLeaves) {
  TempDir dir;
  const std::string data = (dir / "Data").string();
  // The demo program creates the data folder, so the test depends on what it plants: the users,
  // their order and the guest without a password.
  ASSERT_EQ(RunProgram(SECDEMO, {"--init", "--data", data}, dir).Code, 0);

  TRun r = Report({"--data", data, "--json"}, dir);
  ASSERT_EQ(r.Code, 1) << r.Err;
  json j = json::parse(r.Out);
  EXPECT_EQ(j["problems"], 1);
  EXPECT_EQ(j["passwords"], json::parse(R"([{"user": "guest", "issue": "none"}])"));
  std::vector<std::string> users;
  for (const json& u : j["users"]) users.push_back(u["name"]);
  EXPECT_EQ(users, (std::vector<std::string>{"admin", "user", "guest"}));
  // Index 1 is "user", whose direct grant is the one left behind once his account is deleted
  // below.
  EXPECT_EQ(j["users"][1]["permissions"][0],
            json::parse(R"({"permission": "Password", "direct": true, "groups": []})"));

  {
    // The block closes the test's own connection before the report program opens the same file and
    // deletes from it.
    db::TConnection conn(nullptr);
    conn.SetConnectionString("sqlite:" + data + "/security.db");
    db::TTable users(nullptr);
    users.SetConnection(&conn);
    users.SetTableName("Users");
    users.Open();
    ASSERT_TRUE(users.Locate("LoginName", std::string("user"), db::loNone));
    // Deletes the account row and nothing else. His grant and his group membership now name a user
    // who does not exist, which makes the two orphans expected next.
    users.Delete();
    users.Close();
  }
  r = Report({"--data", data, "--json", "--remove-orphans"}, dir);
  // Still 1 after a successful removal, since the findings date from before the delete.
  ASSERT_EQ(r.Code, 1) << r.Err;
  j = json::parse(r.Out);
  EXPECT_EQ(j["orphanRows"], json::parse(R"([
    {"table": "userPermissions", "reason": "There is no user \"user\".", "user": "user",
     "permission": "Password"},
    {"table": "membership", "reason": "There is no user \"user\".", "user": "user",
     "group": "Users"}])"));
  EXPECT_EQ(j["removal"]["removed"], 2);

  r = Report({"--data", data}, dir);
  EXPECT_EQ(r.Code, 1) << r.Err;
  // What remains is the guest's missing password, the same single problem as in the first run. The
  // section on orphaned rows is left out altogether when there are none.
  EXPECT_NE(r.Out.find("1 problem found."), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("Rows naming a missing user or group"), std::string::npos) << r.Out;
}

// Bad input is refused with status 2 and a message saying what is wrong; nothing is written.
TEST(SecReportUsageTest, BadInputIsAClearErrorWithStatusTwo) {
  TempDir dir;
  auto db = TTestDatabase::Create("sqlite");
  PlantHostTables(*db);
  const std::string good = (dir / "good.json").string();
  WriteFile(good, HostForm(db->ConnectionString()).dump());
  // "Nope" is no column of Accounts, so the form loads and the failure comes when the report
  // checks its bindings.
  WriteFile(dir / "badcolumn.json", HostForm(db->ConnectionString(), "Nope").dump());
  // The form itself is in order, but its connection has an empty string, which should bring up the
  // hint about --connection.
  WriteFile(dir / "noconnection.json", HostForm("").dump());
  WriteFile(dir / "notjson.json", "{\"class\": ");
  // A valid form file by shape, with a root class and no components, so it passes the parser and
  // fails on the search for a manager.
  WriteFile(dir / "nomanager.json", R"({"class": "TfrmX", "name": "frmX", "components": []})");
  fs::create_directories(dir / "empty");
  auto file = [&](const char* name) { return (dir / name).string(); };

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The cases stop at different stages: the first two in the option parser, others while the
  // connections or the files are read, and those with a bad column or an empty connection string
  // when the report opens the tables. The messages are matched in part, so the wording around them
  // may change.
  const std::vector<Case> cases = {
      {{}, "One of --form and --data"},
      {{"--form", good, "--data", file("empty")}, "excludes"},
      {{"--form", file("missing.json")}, "Cannot read"},
      {{"--form", file("notjson.json")}, "is not a form file"},
      {{"--form", file("nomanager.json")}, "holds no security manager"},
      {{"--form", good, "--connection", "cnNope=sqlite:x"}, "has no connection named \"cnNope\""},
      {{"--form", good, "--connection", "cnSec"}, "--connection takes NAME=CONNECTION-STRING"},
      {{"--form", file("badcolumn.json")},
       "The user table has no column \"Nope\" (UserBindary.PasswordField)"},
      {{"--form", file("noconnection.json")}, "set it with --connection cnSec="},
      {{"--data", file("empty")}, "holds no security.db"},
  };
  for (const Case& c : cases) {
    TRun r = Report(c.args, dir);
    EXPECT_EQ(r.Code, 2) << c.message;
    EXPECT_NE(r.Err.find(c.message), std::string::npos) << r.Err;
    // An error must leave stdout empty, so that a caller who reads JSON from it never gets half a
    // report.
    EXPECT_TRUE(r.Out.empty()) << r.Out;
  }
}

}  // namespace
