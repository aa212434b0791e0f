#include "core/uSecAdmin.h"

#include <cctype>
#include <vector>

#include "platform/components/DateUtils.h"
#include "platform/data/DataSet.h"

namespace sec {

namespace {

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
  for (table.First(); !table.Eof(); table.Next())
    if (SameText(table.FieldByName(OwnerField)->AsString(), Owner))
      out.push_back(table.FieldByName(Access.GetPermissionField())->AsString());
  return out;
}

bool DeleteLocated(TvixBindary& Binding, const std::string& Name, const char* What) {
  if (!Binding.Locate(Name)) return false;
  db::TDataSet& table = TableOf(Binding, What);
  table.Edit();
  table.Delete();
  return true;
}

}  // namespace

bool DeleteUser(TvixSecurityManager& Manager, const std::string& UserName) {
  TvixUserBindary& users = *Manager.GetUserBindary();
  TvixUserAccessBindary& access = *users.GetUserPermissions();
  for (const std::string& p :
       PermissionsOf(access, access.GetUserNameField(), UserName, "user permission"))
    access.RemoveUserAccess(UserName, p);
  return DeleteLocated(users, UserName, "user");
}

bool DeleteUserRow(TvixSecurityManager& Manager, const std::string& UserName) {
  return DeleteLocated(*Manager.GetUserBindary(), UserName, "user");
}

bool DeleteGroup(TvixSecurityManager& Manager, const std::string& GroupName) {
  TvixGroupBindary& groups = *Manager.GetGroupBindary();
  TvixGroupAccessBindary& access = *groups.GetGroupPermissions();
  for (const std::string& p :
       PermissionsOf(access, access.GetGroupNameField(), GroupName, "group permission"))
    access.RemoveGroupAccess(GroupName, p);
  return DeleteLocated(groups, GroupName, "group");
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
    if (ds->State() == db::dsInsert) ds->Cancel();
    throw;
  }
}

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
  ds->Post();
}

}  // namespace sec
