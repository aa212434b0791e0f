// SPDX-License-Identifier: MIT
#include "demo/Admin.h"

#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "core/uPasswordPolicy.h"
#include "core/uSecControl.h"
#include "demo/DemoData.h"
#include "platform/components/Exceptions.h"
#include "platform/components/FormReader.h"
#include "platform/components/Resources.h"
#include "platform/components/TextUtils.h"
#include "platform/data/DB.h"
#include "platform/data/Driver.h"
#include "platform/web/ServerLog.h"

namespace demo {

namespace fs = std::filesystem;

namespace {

// Matches only at position 0 and by exact case, so every other string, an empty one included,
// counts as SQLite. P, SameName and Backup all branch on this one test.
bool IsPostgres(const std::string& cs) {
  return cs.rfind("postgresql://", 0) == 0 || cs.rfind("postgres://", 0) == 0;
}

// Parameter N as the database's driver writes it.
std::string P(const std::string& cs, int n) { return (IsPostgres(cs) ? "$" : "?") + std::to_string(n); }

// The condition under which Column equals parameter N ignoring ASCII case, as the logins and
// the names' unique indexes compare.
std::string SameName(const std::string& cs, const char* column, int n) {
  // Parameters are numbered ($1 or ?1), so one bound value can stand in several places of a
  // statement. COLLATE "C" keeps lower() to ASCII letters on PostgreSQL, which is what NOCASE
  // folds on SQLite. The column goes into the SQL text as it is, so pass only literals.
  const std::string p = P(cs, n);
  return IsPostgres(cs) ? "lower(" + std::string(column) + " COLLATE \"C\") = lower(" + p +
                              " COLLATE \"C\")"
                        : std::string(column) + " = " + p + " COLLATE NOCASE";
}

// The stored form of a password, as the main form's login checks it.
std::string StoredPassword(const std::string& password) {
  // A manager without an owner lives just for this call, with its defaults; unlike CheckPassword,
  // nothing is read from the form file.
  sec::TvixSecurityManager manager(nullptr);
  return manager.GetUserBindary()->PasswordForStorage(password);
}

void CheckName(const std::string& name, const char* what) {
  if (cmp::Trim(name).empty()) throw cmp::Exception(std::string("The ") + what + " name is empty");
  // Malformed UTF-8 is refused with the same message as control characters.
  if (cmp::HasControlChars(name) || !cmp::IsValidUtf8(name))
    throw cmp::Exception(std::string("The ") + what + " name holds control characters");
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// The first security manager's node in a form file's component tree; nullptr when none.
const cmp::TFormNode* ManagerNode(const cmp::TFormNode& node) {
  // value() throws on a node that is not an object, so this test comes first.
  if (!node.is_object()) return nullptr;
  if (node.value("class", "") == "TvixSecurityManager") return &node;
  // Depth first, in array order. The pointer returned leads into the caller's tree, which must
  // outlive it.
  if (auto c = node.find("components"); c != node.end() && c->is_array())
    for (const cmp::TFormNode& child : *c)
      if (const cmp::TFormNode* m = ManagerNode(child)) return m;
  return nullptr;
}

// Refuses Password, with the change password dialog's sentence, unless the main form's
// password rules (as its form file, built in or from --forms, sets them) take it.
void CheckPassword(const std::string& Name, const std::string& FullName,
                   const std::string& Password) {
  if (Password.empty()) throw cmp::Exception("The password is empty");
  sec::TvixSecurityManager manager(nullptr);
  // Without the resource, a manager node in it or a PasswordPolicy property, the new manager's
  // default policy decides.
  if (std::optional<std::string_view> text = cmp::FindResource("Unit2.json")) {
    const cmp::TFormNode doc = cmp::ParseFormText(*text);
    if (const cmp::TFormNode* node = ManagerNode(doc)) {
      const cmp::TFormNode props = node->value("properties", cmp::TFormNode::object());
      // Only PasswordPolicy is handed to the reader, so the form's other manager properties have
      // no effect here.
      if (auto policy = props.find("PasswordPolicy"); policy != props.end())
        cmp::TFormReader(manager).ReadProperties(
            manager, cmp::TFormNode{{"PasswordPolicy", *policy}}, node->value("name", ""));
    }
  }
  const sec::TPasswordVerdict v = manager.GetPasswordPolicy()->Check(Password, Name, FullName);
  if (!v.Accepted) throw cmp::Exception(v.Reason);
}

}  // namespace

void AddUser(const std::string& Name, const std::vector<std::string>& Groups,
             const std::string& Password) {
  CheckName(Name, "user");
  for (const std::string& g : Groups) CheckName(g, "group");
  CheckPassword(Name, Name, Password);  // his full name is his name until an editor sets it
  const std::string cs = SecurityDatabase();
  const std::string stored = StoredPassword(Password);
  db::TConnection conn(nullptr);
  conn.SetConnectionString(cs);
  // Each throw below leaves before Commit, so a bad group name also undoes the user's row and the
  // memberships added before it.
  db::TTransaction tx(conn);
  // The test for an existing name and the insert are one statement, and its row count tells the
  // outcome: with "Ann" in the table, adding "ann" inserts 0 rows and raises. Parameter 1 is used
  // three times but bound once.
  const int64_t added = conn.ExecSQL(
      "INSERT INTO Users (LoginName, FullName, Password, AccessCount, CreatedDate, CreatedTime, "
      "Enabled) SELECT " + P(cs, 1) + ", " + P(cs, 1) + ", " + P(cs, 2) +
          ", 0, CURRENT_DATE, CURRENT_TIME, TRUE WHERE NOT EXISTS "
      "(SELECT 1 FROM Users WHERE " +
          SameName(cs, "LoginName", 1) + ")",
      {Name, stored});
  if (added == 0) throw cmp::Exception("A user named " + Quoted(Name) + " exists already");
  // Here parameter 1 is the group and 2 the user. Given "admins" where the table has "Admins", the
  // row gets "Admins".
  for (const std::string& g : Groups) {
    // The group's own spelling goes into the row; no row means no such group.
    const int64_t member = conn.ExecSQL(
        "INSERT INTO GroupMembers (GroupName, UserName) SELECT GroupName, " + P(cs, 2) +
            " FROM Groups WHERE " +
            SameName(cs, "GroupName", 1),
        {g, Name});
    if (member == 0) throw cmp::Exception("There is no group named " + Quoted(g));
  }
  tx.Commit();
  std::string groups;
  for (const std::string& g : Groups) groups += (groups.empty() ? "" : ", ") + Quoted(g);
  // Written after the commit, so the audit never reports a user who was rolled back. It shows the
  // groups as they were typed.
  web::log::Audit("user added: " + Quoted(Name) + (groups.empty() ? "" : " in " + groups) +
                  " by the command line");
}

void SetPassword(const std::string& Name, const std::string& Password) {
  if (Password.empty()) throw cmp::Exception("The password is empty");
  const std::string cs = SecurityDatabase();
  db::TConnection conn(nullptr);
  conn.SetConnectionString(cs);
  {
    // His full name counts among the words a password must not hold, as in the dialog.
    db::TConnectionPool::THandle c = conn.Pool()->Acquire();
    // The handle lives only in this block, so it is gone before the UPDATE below runs.
    db::TRowBuilder out(1, 2);
    c->Query("SELECT FullName FROM Users WHERE " + SameName(cs, "LoginName", 1), {Name},
             {db::ftString}, out);
    if (out.Rows.Count == 0) throw cmp::Exception("There is no user named " + Quoted(Name));
    // A FullName that is not text, such as NULL, is checked as an empty one.
    const db::TCell& cell = out.Rows.Row(0)[0];
    CheckPassword(Name, cell.Kind == db::TCell::kText ? std::string(out.Rows.TextOf(cell)) : "",
                  Password);
  }
  const int64_t changed =
      conn.ExecSQL("UPDATE Users SET Password = " + P(cs, 2) + " WHERE " +
                       SameName(cs, "LoginName", 1),
                   {Name, StoredPassword(Password)});
  // The user was there for the query above, but may have been deleted or renamed since; then no
  // row changes.
  if (changed == 0) throw cmp::Exception("There is no user named " + Quoted(Name));
  web::log::Audit("password set: " + Quoted(Name) + " by the command line");
}

void Backup(const std::string& Folder, std::ostream& Out) {
  std::error_code ec;
  fs::create_directories(Folder, ec);
  if (ec) throw cmp::Exception("Cannot make the folder " + Folder + ": " + ec.message());
  const struct {
    const char* file;
    std::string cs;
  } dbs[] = {{"security.db", SecurityDatabase()}, {"contacts.db", ContactsDatabase()}};
  // The databases are handled one by one, each by its own kind. If the second fails, the first
  // copy stays, and another run into the same folder stops at it.
  for (const auto& d : dbs) {
    if (IsPostgres(d.cs)) {
      Out << d.file << ": on PostgreSQL (" << PrintableConnectionString(d.cs)
          << "); back it up with: pg_dump --format=custom --file=BACKUP '"
          << PrintableConnectionString(d.cs) << "'" << std::endl;
      continue;
    }
    const fs::path target = fs::path(Folder) / d.file;
    if (fs::exists(target, ec))
      throw cmp::Exception(target.string() + " exists already; nothing was overwritten");
    db::TConnection conn(nullptr);
    conn.SetConnectionString(d.cs);
    // One read transaction's snapshot, written whole, while writers go on.
    conn.ExecSQL("VACUUM INTO ?1", {target.string()});
    // The security copy holds the stored passwords, so the file is left to its owner alone. An
    // error here does not stop the backup.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, ec);
    Out << d.file << ": " << target.string() << std::endl;
    web::log::Audit("backup written: " + Quoted(target.string()) + " by the command line");
  }
}

std::string ReadPassword(std::istream& In, std::ostream& Prompt, bool Terminal) {
  termios old{};
  // The settings changed are those of standard input, though the line comes from In, so Terminal
  // should be true only when In reads standard input. If they cannot be read, the prompt still
  // appears and typing is echoed.
  const bool hide = Terminal && tcgetattr(STDIN_FILENO, &old) == 0;
  if (Terminal) Prompt << "Password: " << std::flush;
  if (hide) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  std::getline(In, line);
  if (hide) {
    // Restored before anything else is done with the line, or the shell would be left without
    // echo. The line break stands in for the Enter that was not echoed.
    tcsetattr(STDIN_FILENO, TCSANOW, &old);
    Prompt << std::endl;
  }
  // Input with CRLF line ends leaves a carriage return: "abc\r" becomes "abc". At end of input the
  // result is empty, which AddUser and SetPassword refuse.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace demo
