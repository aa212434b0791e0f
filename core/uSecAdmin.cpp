// SPDX-License-Identifier: MIT
#include "core/uSecAdmin.h"

#include <cctype>
#include <vector>

#include <memory>

#include "core/uOidcLinks.h"
#include "core/uPasskeyStore.h"
#include "core/uTotpFactor.h"
#include "platform/components/DateUtils.h"
#include "platform/data/Connection.h"
#include "platform/data/DataSet.h"
#include "platform/data/Driver.h"

namespace sec {

namespace {

// Turns a binding without a dataset into an exception that names the binding through What, so
// callers can use the reference unchecked.
db::TDataSet& TableOf(const TvixBindary& Binding, const char* What) {
  db::TDataSet* ds = Binding.DataSet();
  if (!ds)
    throw cmp::Exception(std::string("The security manager's ") + What +
                         " binding has no data source");
  return *ds;
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The permissions of the rows whose owner column names Owner (letter case ignored, as the
// access bindings compare), read before any of them is removed.
std::vector<std::string> PermissionsOf(TvixAccessBindary& Access, const std::string& OwnerField,
                                       const std::string& Owner, const char* What) {
  db::TDataSet& table = TableOf(Access, What);
  std::vector<std::string> out;
  // The scan moves the table's cursor and leaves it at the end, so no caller can count on the row
  // it had before.
  for (table.First(); !table.Eof(); table.Next())
    if (SameText(table.FieldByName(OwnerField)->AsString(), Owner))
      out.push_back(table.FieldByName(Access.GetPermissionField())->AsString());
  return out;
}

bool DeleteLocated(TvixBindary& Binding, const std::string& Name, const char* What) {
  // Locate puts the cursor on the row that Delete then removes, so nothing may move it in between;
  // a name not found changes nothing and gives false.
  if (!Binding.Locate(Name)) return false;
  db::TDataSet& table = TableOf(Binding, What);
  table.Edit();
  table.Delete();
  return true;
}

// The values of column Other in the membership rows whose column Owner names Name (case
// ignored, as the membership binding compares).
std::vector<std::string> MembershipOf(TvixGroupMembershipBindary& Members,
                                      const std::string& Owner, const std::string& Other,
                                      const std::string& Name) {
  // Owner and Other choose the direction: with the user column as Owner the result is the user's
  // groups, with the group column it is the group's users.
  db::TDataSet& table = TableOf(Members, "membership");
  if (!table.GetActive()) table.Open();  // a host may leave it closed until the dialog shows it
  std::vector<std::string> out;
  for (table.First(); !table.Eof(); table.Next())
    if (SameText(table.FieldByName(Owner)->AsString(), Name))
      out.push_back(table.FieldByName(Other)->AsString());
  return out;
}

// One transaction over the databases of the given bindings: a change that fails half-way
// (a refused statement, a crash) leaves every row it touched as it was. Tables on one
// database (the usual case) are one transaction; tables spread over several databases get
// one each, committed in turn.
class TDeletion {
 public:
  explicit TDeletion(std::initializer_list<const TvixBindary*> Bindings) {
    std::vector<const db::TConnectionPool*> seen;
    for (const TvixBindary* b : Bindings) {
      // A null binding, or one without a dataset or connection, takes no part, so callers may pass
      // members as null.
      db::TDataSet* ds = b ? b->DataSet() : nullptr;
      db::TConnection* conn = ds ? ds->GetConnection() : nullptr;
      if (!conn) continue;
      auto pool = conn->Pool();
      bool known = false;
      // Databases are told apart by connection pool: three bindings on one pool give one
      // transaction, two on one pool and one on another give two.
      for (const auto* p : seen) known = known || p == pool.get();
      if (known) continue;
      seen.push_back(pool.get());
      FTransactions.push_back(std::make_unique<db::TTransaction>(*conn));
    }
  }
  void Commit() {
    for (auto& t : FTransactions) t->Commit();
  }

 private:
  std::vector<std::unique_ptr<db::TTransaction>> FTransactions;
};

}  // namespace

bool DeleteUser(TvixSecurityManager& Manager, const std::string& UserName) {
  TvixUserBindary& users = *Manager.GetUserBindary();
  TvixUserAccessBindary& access = *users.GetUserPermissions();
  TvixGroupMembershipBindary* members =
      Manager.GetGroupBindary() ? Manager.GetGroupBindary()->GetGroupMembershipBindary() : nullptr;
  if (members && !members->DataSet()) members = nullptr;  // a host without membership rows
  TDeletion tx{&users, &access, members};
  for (const std::string& p :
       PermissionsOf(access, access.GetUserNameField(), UserName, "user permission"))
    access.RemoveUserAccess(UserName, p);
  if (members)
    for (const std::string& g : MembershipOf(*members, members->GetUserNameField(),
                                             members->GetGroupNameField(), UserName))
      members->RemoveUserFromGroup(UserName, g);
  bool deleted = DeleteLocated(users, UserName, "user");
  // Nor his passkeys and second factor: they must not log a later account of the name in,
  // nor hold it up.
  if (db::TConnection* c = users.DataSet() ? users.DataSet()->GetConnection() : nullptr) {
    TvixPasskeyStore::ForgetUser(c->GetConnectionString(), UserName,
                                 users.GetCaseSensitiveUsername());
    TvixTotpFactor::ForgetUser(c->GetConnectionString(), UserName,
                               users.GetCaseSensitiveUsername());
    TvixOidcLinks::ForgetUser(c->GetConnectionString(), UserName,
                              users.GetCaseSensitiveUsername());
  }
  tx.Commit();
  return deleted;
}

bool DeleteGroup(TvixSecurityManager& Manager, const std::string& GroupName) {
  TvixGroupBindary& groups = *Manager.GetGroupBindary();
  TvixGroupAccessBindary& access = *groups.GetGroupPermissions();
  TvixGroupMembershipBindary* members = groups.GetGroupMembershipBindary();
  if (members && !members->DataSet()) members = nullptr;
  TDeletion tx{&groups, &access, members};
  for (const std::string& p :
       PermissionsOf(access, access.GetGroupNameField(), GroupName, "group permission"))
    access.RemoveGroupAccess(GroupName, p);
  // The same columns as in DeleteUser with their roles swapped, so the list holds user names.
  if (members)
    for (const std::string& u : MembershipOf(*members, members->GetGroupNameField(),
                                             members->GetUserNameField(), GroupName))
      members->RemoveUserFromGroup(u, GroupName);
  bool deleted = DeleteLocated(groups, GroupName, "group");
  tx.Commit();
  return deleted;
}

void AppendUser(TvixSecurityManager& Manager) {
  const TvixUserBindary& users = *Manager.GetUserBindary();
  db::TDataSet* ds = users.DataSet();
  if (!ds) throw cmp::Exception("The user binding of the security manager has no data source");
  try {
    ds->Append();
    if (!users.GetAccessCountField().empty())
      ds->FieldByName(users.GetAccessCountField())->SetAsInteger(0);
    if (!users.GetCreatedDateField().empty())
      ds->FieldByName(users.GetCreatedDateField())->SetAsDateTime(cmp::Date());
    if (!users.GetCreatedTimeField().empty())
      ds->FieldByName(users.GetCreatedTimeField())->SetAsDateTime(cmp::Time());
    if (!users.GetEnabledField().empty()) {
      db::TField* enabled = ds->FieldByName(users.GetEnabledField());
      switch (enabled->DataType()) {
        case db::ftString:
        case db::ftWideString:
          enabled->SetAsString("T");
          break;
        case db::ftInteger:
          enabled->SetAsInteger(1);
          break;
        case db::ftBoolean:
          enabled->SetAsBoolean(true);
          break;
        default:
          break;  // login counts such a row as enabled whatever it holds
      }
    }
  } catch (...) {
    // Append itself may have failed before the dataset entered insert state, and then there is no
    // row to cancel.
    if (ds->State() == db::dsInsert) ds->Cancel();
    throw;
  }
}

// Only sets the field and posts nothing, so the change waits for the caller's post. Text columns
// get the same T that AppendUser writes.
void WriteEnabled(db::TField& Field, bool Enabled) {
  switch (Field.DataType()) {
    case db::ftBoolean:
      Field.SetAsBoolean(Enabled);
      break;
    case db::ftInteger:
      Field.SetAsInteger(Enabled ? 1 : 0);
      break;
    case db::ftString:
    case db::ftWideString:
      Field.SetAsString(Enabled ? "T" : "false");
      break;
    default:
      break;  // shown as enabled and left as stored
  }
}

void PostUser(TvixSecurityManager& Manager, const std::string& Password) {
  TvixUserBindary& users = *Manager.GetUserBindary();
  db::TDataSet* ds = users.DataSet();
  if (!ds) throw cmp::Exception("The user binding of the security manager has no data source");
  if (!Password.empty())
    ds->FieldByName(users.GetPasswordField())->SetAsString(users.PasswordForStorage(Password));
  db::TField* name = ds->FindField(users.GetUserNameField());
  db::TConnection* conn = ds->GetConnection();
  const std::string from =
      name && ds->State() == db::dsEdit ? db::VarToStr(name->OldValue()) : std::string();
  const std::string to = name ? name->AsString() : std::string();
  if (from.empty() || from == to || !conn) {
    ds->Post();
    return;
  }
  // A renamed user takes his passkeys and second factor along: left behind, his required
  // second step would vanish and a later account of the old name would inherit them. They
  // move before the row is posted, so a refused post undoes them and the row stays pending.
  const std::string& cs = conn->GetConnectionString();
  const bool caseSensitive = users.GetCaseSensitiveUsername();
  TvixTotpFactor* factor = TvixTotpFactor::Of(&Manager);
  TDeletion tx{&users};
  TvixPasskeyStore::RenameUser(cs, from, to, caseSensitive);
  TvixTotpFactor::RenameUser(
      factor && !factor->GetConnectionString().empty() ? factor->GetConnectionString() : cs, from,
      to, caseSensitive, factor ? factor->GetSecretBox().get() : nullptr);
  ds->Post();
  tx.Commit();
}

}  // namespace sec
