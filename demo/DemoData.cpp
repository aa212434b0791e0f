// SPDX-License-Identifier: MIT
#include "demo/DemoData.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/uSecControl.h"
#include "core/uOidcLinks.h"
#include "core/uOidcLogout.h"
#include "webui/uIWOidcLogout.h"
#include "core/uPasskeyLogin.h"
#include "core/uSharedLoginThrottle.h"
#include "core/uTotpFactor.h"
#include "platform/components/Exceptions.h"
#include "platform/components/Resources.h"
#include "platform/components/TextUtils.h"
#include "platform/data/DB.h"
#include "platform/data/Driver.h"
#include "webui/TreePages.h"
#include "platform/data/postgres/PostgresDriver.h"
#include "platform/data/sqlite/SqliteDriver.h"
#include "platform/web/LiveSessions.h"
#include "platform/web/ServerController.h"

namespace demo {

namespace fs = std::filesystem;

namespace {
std::mutex gFolderMu;
std::string gFolder;
std::string gSecurityDb;
std::string gContactsDb;
// Under gFolderMu. Until the host says otherwise: in memory, no device cookies.
sec::TvixLoginThrottleSettings gThrottle = [] {
  sec::TvixLoginThrottleSettings s;
  s.Enabled = true;
  return s;
}();
std::shared_ptr<const sec::TvixDirectory> gDirectory;  // under gFolderMu
std::shared_ptr<sec::TvixOidcProvider> gOidc;          // under gFolderMu

// Under gFolderMu. No key until the host gives one: nobody can enrol.
std::shared_ptr<const sec::TvixSecretBox> gTotpKey;
std::vector<std::string> gTotpRequiredBy;

std::string Script(const char* name) {
  auto text = cmp::FindResource(name);
  if (!text) throw cmp::Exception(std::string("The seed script ") + name + " is not built in");
  return std::string(*text);
}

void RunScript(db::TConnection& conn, const std::string& script) {
  for (const std::string& statement : SplitSqlScript(script)) conn.ExecSQL(statement);
}

struct THost : cmp::TComponent {
  using TComponent::TComponent;
  ~THost() override { DestroyComponents(); }
};

// Replaces every password that is not yet a hash by the user binding's stored form of it.
void HashPasswords(const std::string& connectionString) {
  THost host(nullptr);
  auto* conn = new db::TConnection(&host);
  conn->SetConnectionString(connectionString);
  auto* users = new db::TTable(&host);
  users->SetConnection(conn);
  users->SetTableName("Users");
  auto* ds = new db::TDataSource(&host);
  ds->SetDataSet(users);
  // The same binding settings as the main form's, so the stored form is what its login checks.
  auto* manager = new sec::TvixSecurityManager(&host);
  sec::TvixUserBindary* binding = manager->GetUserBindary();
  binding->SetDataSource(ds);
  users->Open();
  for (users->First(); !users->Eof(); users->Next()) {
    db::TField* password = users->FieldByName(binding->GetPasswordField());
    std::string plain = password->AsString();
    if (sec::IsPasswordHash(plain)) continue;
    users->Edit();
    password->SetAsString(binding->PasswordForStorage(plain));
    users->Post();
  }
  users->Close();
}

void RunScripts(db::TConnection& conn, std::initializer_list<const char*> scripts) {
  for (const char* name : scripts) RunScript(conn, Script(name));
}

// The table whose presence says the database was seeded (the seed is one transaction).
constexpr const char* kUsersExist =
    "SELECT count(*) AS n FROM pg_catalog.pg_tables WHERE schemaname = current_schema() AND "
    "tablename = 'users'";
constexpr const char* kContactsExist =
    "SELECT count(*) AS n FROM pg_catalog.pg_tables WHERE schemaname = current_schema() AND "
    "tablename = 'contacts'";

bool IsPostgres(const std::string& cs) {
  return cs.rfind("postgresql://", 0) == 0 || cs.rfind("postgres://", 0) == 0;
}

// Seeds one PostgreSQL database unless its table is there. The whole seed is one transaction
// that first takes a lock of this database (released at commit), so a second server waits for
// the first and then finds the table.
bool CreatePostgresDatabase(const std::string& cs, const char* existsSql, const char* schema,
                            const char* rows, bool hashPasswords) {
  db::RegisterPostgresDriver();
  db::TConnection conn(nullptr);
  conn.SetConnectionString(cs);
  db::TTransaction tx(conn);
  // One key for every seed of the demo, whichever table: two servers may share one database.
  conn.ExecSQL("SELECT pg_advisory_xact_lock(7301561412)");
  db::TQuery exists(nullptr);
  exists.SetConnection(&conn);
  exists.SetSQL(existsSql);
  exists.Open();
  bool there = exists.FieldByName("n")->AsInteger() > 0;
  exists.Close();
  if (there) return false;
  RunScripts(conn, {schema, rows});
  if (hashPasswords) HashPasswords(cs);
  tx.Commit();
  return true;
}

// Builds one database under a name of this process, then links it into place unless another
// process was faster (an open database is never replaced under its users).
void CreateDatabase(const fs::path& file, const char* schema, const char* rows,
                    bool hashPasswords) {
  fs::path tmp = file;
  tmp += ".new-" + std::to_string(getpid());
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(tmp.string() + suffix, ec);
  std::string cs = "sqlite:" + tmp.string() + "?mode=rwc";
  try {
    {
      db::TConnection conn(nullptr);
      conn.SetConnectionString(cs);
      RunScripts(conn, {schema, rows});
    }
    if (hashPasswords) HashPasswords(cs);
    // Closing the last connection folds the write-ahead log into the file.
    db::TConnectionPool::ForConnectionString(cs)->Clear();
    // Owner only, whatever the umask; SQLite gives its journal files the same mode.
    fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    if (link(tmp.c_str(), file.c_str()) != 0 && errno != EEXIST)
      throw cmp::Exception("Cannot create " + file.string() + ": " + std::strerror(errno));
    fs::remove(tmp, ec);
  } catch (...) {
    db::TConnectionPool::ForConnectionString(cs)->Clear();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
      fs::remove(tmp.string() + suffix, ec);
    throw;
  }
}
}  // namespace

namespace {

// Ending sessions and releasing accounts became a right of its own: in a database from before
// it, or one where nobody holds it any more, the Administrators group (which could) gets it,
// so someone can always end a stranger's session.
void GrantSessionsRight(db::TConnection& conn) {
  // Listed, so the security dialog offers it and the report does not flag the grant.
  conn.ExecSQL(
      "INSERT INTO Permissions (Permission, Items, Action, FormName) SELECT 'ManageSessions', '', "
      "0, 'IWSecDlgForm' WHERE NOT EXISTS (SELECT 1 FROM Permissions WHERE Permission = "
      "'ManageSessions')");
  conn.ExecSQL(
      "INSERT INTO GroupAccess (Permission, GroupName) SELECT 'ManageSessions', GroupName "
      "FROM Groups WHERE GroupName = 'Administrators' AND NOT EXISTS (SELECT 1 FROM GroupAccess "
      "WHERE Permission = 'ManageSessions') AND NOT EXISTS (SELECT 1 FROM UserAccess WHERE "
      "Permission = 'ManageSessions')");
}

}  // namespace

void MigrateSecurityDatabase() {
  const std::string cs = SecurityDatabase();
  db::TConnection conn(nullptr);
  conn.SetConnectionString(cs);
  if (IsPostgres(cs)) {
    db::TTransaction tx(conn);
    conn.ExecSQL("SELECT pg_advisory_xact_lock(7301561412)");
    sec::TvixSharedLoginThrottle::CreateTable(conn);
    web::TLiveSessions::CreateTable(conn);
    secweb::CreateMembershipIndex(conn);
    sec::TvixTotpFactor::CreateTables(conn);
    sec::TvixPasskeys::CreateTable(conn);
    sec::TvixOidcLinks::CreateTable(conn);
    secweb::TIWOidcSessions::CreateTable(conn);
    sec::TvixLogoutReplay::CreateTable(conn);
    GrantSessionsRight(conn);
    tx.Commit();
  } else {
    sec::TvixSharedLoginThrottle::CreateTable(conn);
    web::TLiveSessions::CreateTable(conn);
    secweb::CreateMembershipIndex(conn);
    sec::TvixTotpFactor::CreateTables(conn);
    sec::TvixPasskeys::CreateTable(conn);
    sec::TvixOidcLinks::CreateTable(conn);
    secweb::TIWOidcSessions::CreateTable(conn);
    sec::TvixLogoutReplay::CreateTable(conn);
    GrantSessionsRight(conn);
  }
}

void SetSecondFactor(std::shared_ptr<const sec::TvixSecretBox> Key,
                     std::vector<std::string> RequiredBy) {
  std::lock_guard lock(gFolderMu);
  gTotpKey = std::move(Key);
  gTotpRequiredBy = std::move(RequiredBy);
}

std::shared_ptr<const sec::TvixSecretBox> SecondFactorKey() {
  std::lock_guard lock(gFolderMu);
  return gTotpKey;
}

std::vector<std::string> SecondFactorRequiredBy() {
  std::lock_guard lock(gFolderMu);
  return gTotpRequiredBy;
}

void SetLoginThrottle(bool Shared, std::shared_ptr<const sec::TvixDeviceCookies> Devices) {
  sec::TvixLoginThrottleSettings s;
  s.Enabled = true;
  if (Shared) s.Throttle = std::make_shared<sec::TvixSharedLoginThrottle>(SecurityDatabase());
  s.Devices = std::move(Devices);
  std::lock_guard lock(gFolderMu);
  gThrottle = std::move(s);
}

sec::TvixLoginThrottleSettings LoginThrottle() {
  std::lock_guard lock(gFolderMu);
  return gThrottle;
}

void SetDirectory(std::shared_ptr<const sec::TvixDirectory> Directory) {
  std::lock_guard lock(gFolderMu);
  gDirectory = std::move(Directory);
}

std::shared_ptr<const sec::TvixDirectory> Directory() {
  std::lock_guard lock(gFolderMu);
  return gDirectory;
}

void SetOidc(std::shared_ptr<sec::TvixOidcProvider> Provider) {
  std::lock_guard lock(gFolderMu);
  gOidc = std::move(Provider);
}

std::shared_ptr<sec::TvixOidcProvider> Oidc() {
  std::lock_guard lock(gFolderMu);
  return gOidc;
}

void SetDataFolder(const std::string& Folder) {
  std::lock_guard lock(gFolderMu);
  gFolder = Folder;
}

std::string DataFolder() {
  std::lock_guard lock(gFolderMu);
  if (!gFolder.empty()) return gFolder;
  const web::TProgramPaths paths = web::ProgramPaths();
  // Installed, the data folder is the service's own; beside the program it is "Data".
  return paths.Installed ? paths.Data.substr(0, paths.Data.size() - 1) : paths.Data + "Data";
}

std::string SecurityConnectionString(const std::string& Folder) {
  return "sqlite:" + (fs::path(Folder) / "security.db").string();
}

std::string ContactsConnectionString(const std::string& Folder) {
  return "sqlite:" + (fs::path(Folder) / "contacts.db").string();
}

void SetSecurityDatabase(const std::string& ConnectionString) {
  std::lock_guard lock(gFolderMu);
  gSecurityDb = ConnectionString;
}

void SetContactsDatabase(const std::string& ConnectionString) {
  std::lock_guard lock(gFolderMu);
  gContactsDb = ConnectionString;
}

std::string SecurityDatabase() {
  std::string cs;
  {
    std::lock_guard lock(gFolderMu);
    cs = gSecurityDb;
  }
  return cs.empty() ? SecurityConnectionString(DataFolder()) : cs;
}

std::string ContactsDatabase() {
  std::string cs;
  {
    std::lock_guard lock(gFolderMu);
    cs = gContactsDb;
  }
  return cs.empty() ? ContactsConnectionString(DataFolder()) : cs;
}

int CreateConfiguredDatabases() {
  std::string security = SecurityDatabase(), contacts = ContactsDatabase();
  bool pgSecurity = IsPostgres(security), pgContacts = IsPostgres(contacts);
  int created = 0;
  // The SQLite ones live in the data folder; only the missing files are made there.
  if (!pgSecurity || !pgContacts) created += CreateDemoDatabases(DataFolder());
  if (pgSecurity &&
      CreatePostgresDatabase(security, kUsersExist, "security-postgres.sql", "security-rows.sql", true))
    ++created;
  if (pgContacts && CreatePostgresDatabase(contacts, kContactsExist, "contacts-postgres.sql",
                                           "contacts-rows.sql", false))
    ++created;
  return created;
}

void CheckConfiguredDatabases() {
  const struct {
    const char* what;
    std::string cs;
    const char* table;
  } dbs[] = {{"security database", SecurityDatabase(), "Users"},
             {"contacts database", ContactsDatabase(), "Contacts"}};
  for (const auto& d : dbs) {
    try {
      db::TConnection conn(nullptr);
      conn.SetConnectionString(d.cs);
      db::TTransaction t(conn);
      conn.ExecSQL(std::string("DELETE FROM ") + d.table + " WHERE 1 = 0");
      t.Rollback();
    } catch (const std::exception& e) {
      throw cmp::Exception("The " + std::string(d.what) + " (" +
                           PrintableConnectionString(d.cs) +
                           ") cannot be read and written: " + e.what());
    }
  }
}

std::string PrintableConnectionString(const std::string& ConnectionString) {
  std::string out = ConnectionString;
  // scheme://user:password@host/db: the password runs from the user's ':' to the last '@'.
  auto scheme = out.find("://");
  if (scheme != std::string::npos) {
    size_t start = scheme + 3;
    size_t end = std::min(out.find_first_of("/?", start), out.size());
    size_t at = out.rfind('@', end);
    size_t colon = out.find(':', start);
    if (at != std::string::npos && at >= start && colon < at)
      out.replace(colon + 1, at - colon - 1, "***");
  }
  // ...?password=secret&...
  for (size_t q = out.find("password="); q != std::string::npos;
       q = out.find("password=", q + 1)) {
    size_t from = q + 9, to = std::min(out.find('&', from), out.size());
    out.replace(from, to - from, "***");
  }
  return out;
}

namespace {
void MakeFolder(const std::string& Folder) {
  std::error_code ec;
  // The folder holds password hashes and keys: only the owner may enter it, whatever the umask.
  if (!fs::exists(Folder, ec)) {
    fs::create_directories(Folder, ec);
    if (!ec) fs::permissions(Folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  if (ec) throw cmp::Exception("Cannot create the data folder " + Folder + ": " + ec.message());
}
}  // namespace

std::string EnsureDataFolder() {
  std::string folder = DataFolder();
  MakeFolder(folder);
  return folder;
}

int CreateDemoDatabases(const std::string& Folder) {
  db::RegisterSqliteDriver();
  if (Folder.find('?') != std::string::npos)
    throw cmp::Exception("The data folder's name must not contain '?': " + Folder);
  MakeFolder(Folder);
  int created = 0;
  fs::path security = fs::path(Folder) / "security.db";
  fs::path contacts = fs::path(Folder) / "contacts.db";
  if (!fs::exists(security)) {
    CreateDatabase(security, "security-sqlite.sql", "security-rows.sql", true);
    ++created;
  }
  if (!fs::exists(contacts)) {
    CreateDatabase(contacts, "contacts-sqlite.sql", "contacts-rows.sql", false);
    ++created;
  }
  return created;
}

std::vector<std::string> SplitSqlScript(const std::string& Script) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  for (size_t i = 0; i < Script.size(); ++i) {
    char c = Script[i];
    if (!quoted && c == '-' && i + 1 < Script.size() && Script[i + 1] == '-') {
      while (i < Script.size() && Script[i] != '\n') ++i;
      current += '\n';
      continue;
    }
    if (c == '\'') quoted = !quoted;  // a doubled quote toggles twice
    if (!quoted && c == ';') {
      std::string s = cmp::Trim(current);
      if (!s.empty()) out.push_back(s);
      current.clear();
      continue;
    }
    current += c;
  }
  std::string s = cmp::Trim(current);
  if (!s.empty()) out.push_back(s);
  return out;
}

}  // namespace demo
