// SPDX-License-Identifier: MIT
// A security database written by the previous release (its seed scripts are kept in legacy/)
// opened by this one: --init migrates it in place, and every row, login and right is kept.
// Time columns hold whole seconds and milliseconds both, as that release wrote them.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <map>

#include "DemoProcess.h"
#include "SecFixture.h"
#include "core/uPasswordHash.h"
#include "platform/components/DateUtils.h"
#include "platform/data/DB.h"
#include "platform/data/postgres/PostgresDriver.h"
#include "platform/data/sqlite/SqliteDriver.h"

namespace fs = std::filesystem;
using namespace demotest;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The statements of a seed script: each ends with a semicolon at the end of a line.
std::vector<std::string> Statements(const std::string& file) {
  std::ifstream in(fs::path(KS_LEGACY_DIR) / file);
  EXPECT_TRUE(in) << file;
  std::vector<std::string> out;
  std::string line, statement;
  while (std::getline(in, line)) {
    if (line.rfind("--", 0) == 0) continue;
    statement += line + "\n";
    if (!line.empty() && line.back() == ';') {
      out.push_back(statement);
      statement.clear();
    }
  }
  return out;
}

void Exec(const std::string& cs, const std::string& sql) {
  db::TConnection c(nullptr);
  c.SetConnectionString(cs);
  c.ExecSQL(sql);
}

const std::vector<std::pair<const char*, std::vector<std::string>>> kTables = {
    {"Users", {"LoginName", "FullName", "Password", "AccessCount", "CreatedDate", "CreatedTime",
               "Enabled", "LastAccess", "LastAccTime"}},
    {"Groups", {"GroupName", "Description"}},
    {"GroupMembers", {"GroupName", "UserName"}},
    {"GroupAccess", {"Permission", "GroupName"}},
    {"UserAccess", {"Permission", "UserName"}},
    {"Permissions", {"Permission", "Items", "Action", "FormName"}}};

class MigrationTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    db::RegisterSqliteDriver();
    db::RegisterPostgresDriver();
    Dir = fs::temp_directory_path() / ("secdemo-migrate-" + std::to_string(getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    Args = {"--data", Dir.string()};
    std::string schema = "security-sqlite.sql";
    if (GetParam() == "postgres") {
      const char* uri = std::getenv("KS_PG_URI");
      if (!uri || !*uri) GTEST_SKIP() << "no PostgreSQL server (KS_PG_URI)";
      AdminUri = uri;
      Name = "migrate_" + std::to_string(getpid());
      Exec(AdminUri, "DROP DATABASE IF EXISTS " + Name + " WITH (FORCE)");
      Exec(AdminUri, "CREATE DATABASE " + Name);
      Db = AdminUri.substr(0, AdminUri.rfind('/') + 1) + Name;
      Args.insert(Args.end(), {"--security-db", Db, "--contacts-db", Db});
      schema = "security-postgres.sql";
    } else {
      Db = "sqlite:" + (Dir / "security.db").string();
    }
    // What the previous release's --init wrote: its tables and rows, passwords hashed.
    db::TConnection conn(nullptr);
    conn.SetConnectionString(Db + (GetParam() == "postgres" ? "" : "?mode=rwc"));
    for (const char* script : {schema.c_str(), "security-rows.sql"})
      for (const std::string& s : Statements(script)) conn.ExecSQL(s);
    // Two accounts nobody logs in to, with the two forms of a time that release wrote.
    conn.ExecSQL(
        "INSERT INTO Users (LoginName, FullName, Password, AccessCount, CreatedTime, Enabled, "
        "LastAccTime) VALUES ('whole', 'W', 'x', 3, '08:15:30', TRUE, '08:15:30'), "
        "('milli', 'M', 'x', 4, '08:15:30.250', TRUE, '08:15:30.250')");
    Form = std::make_unique<sectest::THostForm>(Db);
    db::TTable& users = *Form->Users;
    users.Open();
    sec::TvixUserBindary& binding = *Form->Manager->GetUserBindary();
    for (users.First(); !users.Eof(); users.Next()) {
      users.Edit();
      db::TField* pw = users.FieldByName("Password");
      pw->SetAsString(binding.PasswordForStorage(pw->AsString()));
      users.Post();
    }
    users.Close();
  }
  void TearDown() override {
    Form.reset();
    if (!Name.empty()) Exec(AdminUri, "DROP DATABASE IF EXISTS " + Name + " WITH (FORCE)");
    fs::remove_all(Dir);
  }

  std::map<std::string, Rows> AllRows() {
    std::map<std::string, Rows> out;
    for (const auto& [table, columns] : kTables) {
      db::TTable t(nullptr);
      t.SetConnection(Form->Connection);
      t.SetTableName(table);
      out[table] = sectest::ReadRows(t, columns);
    }
    return out;
  }
  // The permissions a login gets, or "refused".
  std::vector<std::string> Rights(const std::string& user, const std::string& password) {
    Form->OpenAccessTables();
    if (!Form->Manager->Login(user, password)) return {"refused"};
    std::vector<std::string> out = Form->Manager->GetCurrentPermissions().Items();
    Form->Manager->Logout();
    return out;
  }
  // The time of day a user row's column holds, as h:m:s.ms.
  std::string TimeOf(const std::string& user, const char* column) {
    db::TTable t(nullptr);
    t.SetConnection(Form->Connection);
    t.SetTableName("Users");
    t.Open();
    EXPECT_TRUE(t.Locate("LoginName", db::TVariant(user), db::loNone));
    int h, m, s, ms;
    cmp::DecodeTime(t.FieldByName(column)->AsDateTime(), h, m, s, ms);
    return std::to_string(h) + ":" + std::to_string(m) + ":" + std::to_string(s) + "." +
           std::to_string(ms);
  }

  fs::path Dir;
  std::vector<std::string> Args;
  std::string Db, AdminUri, Name;
  std::unique_ptr<sectest::THostForm> Form;
};

TEST_P(MigrationTest, InitKeepsEveryRowLoginAndRight) {
  const std::pair<const char*, const char*> accounts[] = {
      {"admin", "admin"}, {"user", "user"}, {"guest", ""}};
  std::map<std::string, std::vector<std::string>> before;
  for (auto [user, password] : accounts) before[user] = Rights(user, password);
  EXPECT_EQ(before["user"], (std::vector<std::string>{"Password", "Access", "AccessVisible",
                                                        "FullAccess", "EnablePassword"}));
  const auto rows = AllRows();

  std::vector<std::string> init = Args;
  init.push_back("--init");
  int rc = -1;
  std::string out = RunDemo(init, &rc);
  ASSERT_EQ(rc, 0) << out;

  // Everything kept; ending sessions, which Administrators could, is now a right they hold.
  auto expected = rows;
  expected["GroupAccess"].push_back({"ManageSessions", "Administrators"});
  expected["Permissions"].push_back({"ManageSessions", "", "0", "IWSecDlgForm"});
  before["admin"].push_back("ManageSessions");
  EXPECT_EQ(AllRows(), expected);
  for (auto [user, password] : accounts) {
    std::vector<std::string> now = Rights(user, password), was = before[user];
    std::sort(now.begin(), now.end());
    std::sort(was.begin(), was.end());
    EXPECT_EQ(now, was) << user;
  }
  for (const char* column : {"CreatedTime", "LastAccTime"}) {
    EXPECT_EQ(TimeOf("whole", column), "8:15:30.0") << column;
    EXPECT_EQ(TimeOf("milli", column), "8:15:30.250") << column;
  }
  // A second start finds nothing more to do.
  ASSERT_EQ((RunDemo(init, &rc), rc), 0);
  EXPECT_EQ(AllRows()["GroupAccess"], expected["GroupAccess"]);  // granted once
  EXPECT_EQ(AllRows()["Permissions"], expected["Permissions"]);
}

INSTANTIATE_TEST_SUITE_P(Backends, MigrationTest, ::testing::Values("sqlite", "postgres"));

}  // namespace
