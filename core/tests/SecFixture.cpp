// SPDX-License-Identifier: MIT
#include "SecFixture.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "platform/data/postgres/PostgresDriver.h"
#include "platform/data/sqlite/SqliteDriver.h"

namespace sectest {

namespace fs = std::filesystem;

// Builds and removes a private database for each test, and fills and reads its tables through the
// same data set classes the application uses. Create picks the backend and stores a connection
// string; Exec, and through it CreateSecurityTables and Refuse, opens a short connection of its
// own from that string. THostForm takes the same string, so its long-lived connection sees the
// tables and triggers made beside it. The tables must therefore exist before the form opens them,
// and the form should be gone before the database is removed.
std::unique_ptr<TTestDatabase> TTestDatabase::Create(const std::string& backend) {
  static std::atomic<int> counter{0};
  // The process id separates test programs running side by side, the counter separates databases
  // within one: process 4711 gets "4711_0", then "4711_1".
  const std::string unique = std::to_string(getpid()) + "_" + std::to_string(counter++);
  db::RegisterSqliteDriver();
  db::RegisterPostgresDriver();
  // The constructor is private, which rules out std::make_unique.
  std::unique_ptr<TTestDatabase> d(new TTestDatabase);
  if (backend == "sqlite") {
    d->FPath = (fs::temp_directory_path() / ("seccore_" + unique)).string();
    // Process ids are reused, so a folder left by an earlier run could carry the same name.
    fs::remove_all(d->FPath);
    fs::create_directories(d->FPath);
    d->FConnectionString = "sqlite:" + d->FPath + "/security.db?mode=rwc";
    return d;
  }
  const char* uri = std::getenv("KS_PG_URI");
  // An empty variable counts as unset. The object dropped here has no path and is not marked as
  // PostgreSQL, so its destructor does nothing.
  if (!uri || !*uri) return nullptr;
  // These are set before the first statement runs: if creation throws, the destructor still knows
  // what to drop, and IF EXISTS covers a database that was never made.
  d->FPostgres = true;
  d->FAdminUri = uri;
  d->FDatabase = "seccore_" + unique;
  db::TConnection admin(nullptr);
  admin.SetConnectionString(d->FAdminUri);
  admin.ExecSQL("DROP DATABASE IF EXISTS " + d->FDatabase + " WITH (FORCE)");
  admin.ExecSQL("CREATE DATABASE " + d->FDatabase);
  // Swaps the database name after the last slash: a URI ending in "/postgres" becomes one ending
  // in "/seccore_4711_0". Whatever follows that slash, parameters included, is not carried over.
  std::string base = d->FAdminUri.substr(0, d->FAdminUri.rfind('/') + 1);
  d->FConnectionString = base + d->FDatabase;
  return d;
}

// An exception leaving a destructor would end the whole test program, so a failed cleanup is
// swallowed. FORCE ends sessions that are still connected, which would otherwise block the drop.
TTestDatabase::~TTestDatabase() {
  try {
    if (FPostgres) {
      db::TConnection admin(nullptr);
      admin.SetConnectionString(FAdminUri);
      admin.ExecSQL("DROP DATABASE IF EXISTS " + FDatabase + " WITH (FORCE)");
    } else if (!FPath.empty()) {
      fs::remove_all(FPath);
    }
  } catch (const std::exception&) {
  }
}

void TTestDatabase::Exec(const std::string& sql) {
  // Matches only the whole upper-case word, so "id" and names that merely contain ID stay as they
  // are. Every statement passes through here, triggers included.
  static const std::regex id(R"(\bID\b)");
  std::string s = std::regex_replace(
      sql, id, FPostgres ? "id SERIAL PRIMARY KEY" : "id INTEGER PRIMARY KEY");
  db::TConnection c(nullptr);
  c.SetConnectionString(FConnectionString);
  c.ExecSQL(s);
}

// No column is unique and there are no foreign keys, so tests can plant duplicates, orphans and
// names that differ only in case.
void TTestDatabase::CreateSecurityTables(const std::string& enabledType) {
  Exec("CREATE TABLE Users (ID, LoginName TEXT, FullName TEXT, Password TEXT, "
       "AccessCount INTEGER, CreatedDate DATE, CreatedTime TIME, Enabled " +
       enabledType + ", LastAccess DATE, LastAccTime TIME)");
  Exec("CREATE TABLE UserAccess (ID, Permission TEXT, UserName TEXT)");
  Exec("CREATE TABLE Groups (ID, GroupName TEXT, Description TEXT)");
  Exec("CREATE TABLE GroupAccess (ID, Permission TEXT, GroupName TEXT)");
  Exec("CREATE TABLE GroupMembers (ID, GroupName TEXT, UserName TEXT)");
  Exec("CREATE TABLE Permissions (ID, Permission TEXT, Items TEXT, Action INTEGER, "
       "FormName TEXT)");
}

// One trigger exists per verb and table, such as ks_refuse_DELETE_Users. Turning off one that was
// never turned on fails, because the drop has no IF EXISTS.
void TTestDatabase::Refuse(const std::string& verb, const std::string& table, bool on) {
  const std::string trigger = "ks_refuse_" + verb + "_" + table;
  if (!on) {
    // PostgreSQL scopes trigger names to their table and needs the ON part; SQLite drops by name
    // alone.
    Exec("DROP TRIGGER " + trigger + (FPostgres ? " ON " + table : std::string()));
    return;
  }
  if (FPostgres) {
    // All refusing triggers share this function, so a second call has to replace it rather than
    // fail.
    Exec("CREATE OR REPLACE FUNCTION ks_refuse() RETURNS trigger LANGUAGE plpgsql AS "
         "$$BEGIN RAISE EXCEPTION 'write refused'; END$$");
    Exec("CREATE TRIGGER " + trigger + " BEFORE " + verb + " ON " + table +
         " FOR EACH ROW EXECUTE FUNCTION ks_refuse()");
  } else {
    // ABORT undoes the current statement but leaves the transaction open, so undoing earlier
    // deletes is up to the code under test. The trigger fires per row: a statement that matches no
    // row passes.
    Exec("CREATE TRIGGER " + trigger + " BEFORE " + verb + " ON " + table +
         " BEGIN SELECT RAISE(ABORT, 'write refused'); END");
  }
}

// Only the fields a row names are assigned, so rows of one call may differ in their fields. The
// data set stays open afterwards.
void AppendRows(db::TDataSet& ds, const std::vector<TRow>& rows) {
  ds.Open();
  for (const TRow& row : rows) {
    ds.Append();
    for (const auto& [field, value] : row) ds.FieldByName(field)->SetValue(value);
    ds.Post();
  }
}

std::vector<std::vector<std::string>> ReadRows(db::TDataSet& ds,
                                               const std::vector<std::string>& columns) {
  ds.Open();
  std::vector<std::vector<std::string>> out;
  // Moves the data set's own cursor, which ends up past the last row.
  for (ds.First(); !ds.Eof(); ds.Next()) {
    std::vector<std::string> row;
    for (const auto& c : columns) row.push_back(ds.FieldByName(c)->AsString());
    out.push_back(std::move(row));
  }
  return out;
}

// The last argument of each entry agrees with the initial value of its field: true, true and
// false.
CMP_REGISTER_CLASS(TTestControl, b) {
  b.Boolean("Enabled", &TTestControl::GetEnabled, &TTestControl::SetEnabled, true);
  b.Boolean("Visible", &TTestControl::GetVisible, &TTestControl::SetVisible, true);
  b.Boolean("ReadOnly", &TTestControl::GetReadOnly, &TTestControl::SetReadOnly, false);
}
CMP_REGISTER_CLASS(TTestLabel, b) {
  b.Boolean("Enabled", &TTestLabel::GetEnabled, &TTestLabel::SetEnabled, true);
  b.Boolean("Visible", &TTestLabel::GetVisible, &TTestLabel::SetVisible, true).Stored(false);
}
CMP_REGISTER_CLASS(TVelmPage, b) {
  b.Boolean("TabEnabled", &TVelmPage::GetTabEnabled, &TVelmPage::SetTabEnabled, true);
  b.Boolean("TabVisible", &TVelmPage::GetTabVisible, &TVelmPage::SetTabVisible, true);
  b.Boolean("Enabled", &TVelmPage::GetEnabled, &TVelmPage::SetEnabled, true);
  b.Boolean("Visible", &TVelmPage::GetVisible, &TVelmPage::SetVisible, true);
}
CMP_REGISTER_CLASS(TVelmPageEx, b) {}
CMP_REGISTER_CLASS(TTestTab, b) {
  b.Boolean("Visible", &TTestTab::GetVisible, &TTestTab::SetVisible, true);
}
CMP_REGISTER_CLASS(THostForm, b) {}

THostForm::THostForm(cmp::TComponent* AOwner) : cmp::TComponent(AOwner) {}

// The form owns every component created here, so the members are plain pointers that it frees.
// With wire false the tables and the manager exist, but no binding connects them.
THostForm::THostForm(const std::string& connectionString, bool wire) : cmp::TComponent(nullptr) {
  SetName("IWForm2");
  Connection = new db::TConnection(this);
  Connection->SetName("Connection1");
  Connection->SetConnectionString(connectionString);
  // Makes a table and its data source as a pair; ds is a reference to the form's pointer, so the
  // call fills both members.
  auto table = [&](const char* name, const char* tableName, db::TDataSource*& ds) {
    auto* t = new db::TTable(this);
    t->SetName(name);
    t->SetConnection(Connection);
    t->SetTableName(tableName);
    ds = new db::TDataSource(this);
    ds->SetName(std::string("ds") + tableName);
    ds->SetDataSet(t);
    return t;
  };
  Users = table("tbUsers", "Users", dsUsers);
  UserAccess = table("tbUserAccess", "UserAccess", dsUserAccess);
  Groups = table("tbGroups", "Groups", dsGroups);
  GroupAccess = table("tbGroupAccess", "GroupAccess", dsGroupAccess);
  GroupMembers = table("tbGroupMembers", "GroupMembers", dsGroupMembers);
  Permissions = table("tbPermissions", "Permissions", dsPermissions);
  Manager = new sec::TvixSecurityManager(this);
  Manager->SetName("vixSecurityManager1");
  if (!wire) return;
  sec::TvixUserBindary& u = *Manager->GetUserBindary();
  u.SetDataSource(dsUsers);
  u.SetUserNameField("LoginName");
  // The lowest memory cost and a single iteration keep tests that hash or check passwords quick.
  u.SetHashMemoryKiB(static_cast<int64_t>(sec::MinHashMemoryKiB()));
  u.SetHashIterations(1);
  u.GetUserPermissions()->SetDataSource(dsUserAccess);
  sec::TvixGroupBindary& g = *Manager->GetGroupBindary();
  g.SetDataSource(dsGroups);
  g.GetGroupPermissions()->SetDataSource(dsGroupAccess);
  // Field names not set in this constructor, such as those of the user grants and the memberships,
  // rely on the manager's own defaults fitting the columns.
  g.GetGroupPermissions()->SetGroupNameField("GroupName");
  g.GetGroupMembershipBindary()->SetDataSource(dsGroupMembers);
  sec::TvixPermissionBindary& p = *Manager->GetPermissionBindary();
  p.SetDataSource(dsPermissions);
  p.SetActionField("Action");
  p.SetItemField("Items");
  p.SetFormNameField("FormName");
  // Makes the Permissions table the source of the policies; tests of policies kept with a form
  // switch this to psForm.
  p.SetStorage(sec::psTable);
}

// The owned components go while this object is still a whole THostForm, before its members and
// overrides are gone.
THostForm::~THostForm() { DestroyComponents(); }

void THostForm::OpenAccessTables() {
  UserAccess->Open();
  Groups->Open();
  GroupMembers->Open();
  GroupAccess->Open();
}

// The password is stored exactly as given, so the caller decides between plain text, a ready hash
// and none.
void THostForm::AddUser(const std::string& login, const std::string& password,
                        const db::TVariant& enabled) {
  AppendRows(*Users, {{{"LoginName", login},
                       {"FullName", login + " Example"},
                       {"Password", password},
                       {"AccessCount", int64_t{0}},
                       {"Enabled", enabled}}});
  // Undoes the Open in AppendRows: a test that needs Users open has to open it itself.
  Users->Close();
}

}  // namespace sectest
