#include "core/uSecControl.h"

#include <algorithm>

#include "core/uFormPolicy.h"
#include "platform/components/TextUtils.h"

namespace sec {

namespace {

constexpr const char* kVersion = "2.4.2.2";

// Reopens nothing, closes what it opened: the user table is left as the caller found it.
class TOpenedForCall {
 public:
  explicit TOpenedForCall(db::TDataSet* ds) : ds_(ds), wasOpen_(ds->GetActive()) { ds_->Open(); }
  void Restore() {
    if (!wasOpen_) ds_->Close();
  }

 private:
  db::TDataSet* ds_;
  bool wasOpen_;
};

bool AccountEnabled(db::TField& f) {
  switch (f.DataType()) {
    case db::ftString:
    case db::ftWideString: {
      const std::string v = f.AsString();
      return v == "T" || v == "Y" || v == "1";
    }
    case db::ftInteger:
      return f.AsInteger() == 1;
    case db::ftBoolean:
      return f.AsBoolean();
    default:
      return true;
  }
}

db::TDataSet* RequireUserTable(TvixUserBindary& users) {
  db::TDataSet* ds = users.DataSet();
  if (!ds) throw cmp::Exception("The user binding of the security manager has no data source");
  return ds;
}

}  // namespace

CMP_REGISTER_CLASS(TvixSecurityManager, b) {
  b.Boolean("Active", &TvixSecurityManager::GetActive, &TvixSecurityManager::SetActive, true);
  b.Nested("UserBindary", &TvixSecurityManager::GetUserBindary);
  b.Nested("GroupBindary", &TvixSecurityManager::GetGroupBindary);
  b.Nested("PermissionBindary", &TvixSecurityManager::GetPermissionBindary);
  b.Text("Version", &TvixSecurityManager::GetVersion, &TvixSecurityManager::SetVersion, kVersion);
  b.Event<TvixEncryptEvent>("OnEncrypt", &TvixSecurityManager::GetOnEncrypt,
                            &TvixSecurityManager::SetOnEncrypt);
  b.Event<cmp::TNotifyEvent>("OnBeforeLogin", &TvixSecurityManager::GetOnBeforeLogin,
                             &TvixSecurityManager::SetOnBeforeLogin);
  b.Event<cmp::TNotifyEvent>("OnFailedLogin", &TvixSecurityManager::GetOnFailedLogin,
                             &TvixSecurityManager::SetOnFailedLogin);
  b.Event<TvixFailedLoginDetailEvent>("OnFailedLoginDetail",
                                      &TvixSecurityManager::GetOnFailedLoginDetail,
                                      &TvixSecurityManager::SetOnFailedLoginDetail);
  b.Event<cmp::TNotifyEvent>("OnSuccessfulLogin", &TvixSecurityManager::GetOnSuccessfulLogin,
                             &TvixSecurityManager::SetOnSuccessfulLogin);
  b.Event<TvixDisabledLoginEvent>("OnDisabledLogin", &TvixSecurityManager::GetOnDisabledLogin,
                                  &TvixSecurityManager::SetOnDisabledLogin);
}

TvixSecurityManager::TvixSecurityManager(cmp::TComponent* AOwner)
    : cmp::TComponent(AOwner),
      FCurrentPermissions(std::make_unique<cmp::TStringList>()),
      FUserBindary(std::make_unique<TvixUserBindary>(this)),
      FGroupBindary(std::make_unique<TvixGroupBindary>(this)),
      FPermissionBindary(std::make_unique<TvixPermissionBindary>(this)) {}

TvixSecurityManager::~TvixSecurityManager() {
  FCurrentPermissions.reset();
  FPermissionKeys.clear();
  FGroupBindary.reset();
  FUserBindary.reset();
  FPermissionBindary.reset();
  std::erase(FPolicies, nullptr);
  // Each policy detaches itself, shrinking the list as we go.
  for (size_t i = FPolicies.size(); i-- > 0;)
    if (i < FPolicies.size()) FPolicies[i]->SetSecurityManager(nullptr);
  FPolicies.clear();
}

void TvixSecurityManager::SetVersion(const std::string&) {}
std::string TvixSecurityManager::GetVersion() const { return kVersion; }

void TvixSecurityManager::Notification(cmp::TComponent* AComponent, cmp::TOperation Operation) {
  cmp::TComponent::Notification(AComponent, Operation);
  if (Operation != cmp::opRemove) return;
  if (FGroupBindary) FGroupBindary->Notification(AComponent, Operation);
  if (FUserBindary) FUserBindary->Notification(AComponent, Operation);
  if (FPermissionBindary) FPermissionBindary->Notification(AComponent, Operation);
}

void TvixSecurityManager::DoBeforeLogin() {
  if (FOnBeforeLogin) FOnBeforeLogin(this);
}

void TvixSecurityManager::DoSuccessfulLogin() {
  if (FOnSuccessfulLogin) FOnSuccessfulLogin(this);
}

void TvixSecurityManager::DoFailedLogin(const std::string& UserName, const std::string& Password) {
  if (FOnFailedLogin) FOnFailedLogin(this);
  if (FOnFailedLoginDetail) FOnFailedLoginDetail(this, UserName, Password);
}

void TvixSecurityManager::DoDisabledLogin(const std::string& UserName) {
  if (FOnDisabledLogin) FOnDisabledLogin(this, UserName);
}

void TvixSecurityManager::Attach(TvixFormPolicy* Sender) {
  if (!Sender) return;
  if (std::find(FPolicies.begin(), FPolicies.end(), Sender) == FPolicies.end())
    FPolicies.push_back(Sender);
}

void TvixSecurityManager::Detach(TvixFormPolicy* Sender) {
  if (!Sender) return;
  auto it = std::find(FPolicies.begin(), FPolicies.end(), Sender);
  if (it != FPolicies.end()) FPolicies.erase(it);
}

bool TvixSecurityManager::HasPermission(const std::string& Permission) const {
  return FPermissionKeys.contains(cmp::FoldCase(Permission));
}

void TvixSecurityManager::ClearPermissions() {
  if (FCurrentPermissions) FCurrentPermissions->Clear();
  FPermissionKeys.clear();
}

void TvixSecurityManager::AddPermission(const std::string& Permission) {
  if (FPermissionKeys.insert(cmp::FoldCase(Permission)).second) FCurrentPermissions->Add(Permission);
}

void TvixSecurityManager::ApplyPolicies() {
  // By index: a host callback run by a policy may attach or detach policies.
  for (size_t i = 0; i < FPolicies.size(); ++i)
    if (FPolicies[i]) FPolicies[i]->Apply();
}

void TvixSecurityManager::Logout() {
  FLoggedIn = false;
  ClearPermissions();
  ApplyPolicies();
}

bool TvixSecurityManager::Login(const std::string& Username, const std::string& Password) {
  TvixUserBindary& users = *FUserBindary;
  db::TDataSet* table = users.DataSet();
  if (!table) {
    Logout();
    RequireUserTable(users);
  }
  TOpenedForCall opened(table);
  bool result = false;
  Logout();
  DoBeforeLogin();
  if (!users.Locate(Username)) {
    DoFailedLogin(Username, Password);
    opened.Restore();
    return result;
  }
  const bool nameMatches = !users.GetCaseSensitiveUsername() ||
                           users.FieldByName(users.GetUserNameField())->AsString() == Username;
  const std::string stored = users.FieldByName(users.GetPasswordField())->AsString();
  const std::string typed =
      users.GetCaseSensitivePassword() ? Password : cmp::UpperCaseAscii(Password);
  FCurrentPassword = typed;
  const TvixUserBindary::TPasswordCheck check = users.CheckPassword(stored, typed);
  if (!check.Match || !nameMatches) {
    DoFailedLogin(Username, typed);
  } else if (!AccountEnabled(*users.FieldByName(users.GetEnabledField()))) {
    DoDisabledLogin(Username);
  } else {
    result = true;
    FLoggedIn = true;
    FCurrentUser = Username;
    try {
      LoadPermissions();
    } catch (...) {
      // Never leave a half-logged-in user behind: no permissions, every policy in force.
      Logout();
      opened.Restore();
      throw;
    }
    users.UpdateLogin();
    if (check.Rehash) users.RehashPassword(typed);
    ApplyPolicies();
    DoSuccessfulLogin();
  }
  opened.Restore();
  return result;
}

void TvixSecurityManager::ModifyPassword(const std::string& NewPassword) {
  TvixUserBindary& users = *FUserBindary;
  TOpenedForCall opened(RequireUserTable(users));
  if (users.Locate(FCurrentUser)) {
    users.StorePassword(NewPassword);
    // The password of this login is now the new one; a check against the old would be stale.
    FCurrentPassword =
        users.GetCaseSensitivePassword() ? NewPassword : cmp::UpperCaseAscii(NewPassword);
  }
  opened.Restore();
}

void TvixSecurityManager::LoadPermissions() {
  ClearPermissions();
  LoadUserPermissions();
  LoadGroupPermissions();
}

// A binding without a data source is skipped: that can only mean fewer permissions.
void TvixSecurityManager::LoadUserPermissions() {
  TvixUserAccessBindary& access = *FUserBindary->GetUserPermissions();
  db::TDataSet* ds = access.DataSet();
  if (!ds) return;
  const bool exact = FUserBindary->GetCaseSensitiveUsername();
  const std::string user = exact ? FCurrentUser : cmp::UpperCaseAscii(FCurrentUser);
  ds->First();
  while (!ds->Eof()) {
    std::string name = ds->FieldByName(access.GetUserNameField())->AsString();
    if ((exact ? name : cmp::UpperCaseAscii(name)) == user)
      AddPermission(ds->FieldByName(access.GetPermissionField())->AsString());
    ds->Next();
  }
}

void TvixSecurityManager::LoadGroupPermissions() {
  TvixGroupBindary& groups = *FGroupBindary;
  TvixGroupMembershipBindary& members = *groups.GetGroupMembershipBindary();
  TvixGroupAccessBindary& access = *groups.GetGroupPermissions();
  db::TDataSet* groupTable = groups.DataSet();
  if (!groupTable || !members.DataSet()) return;
  db::TDataSet* accessTable = access.DataSet();
  groupTable->First();
  while (!groupTable->Eof()) {
    const std::string group = groupTable->FieldByName(groups.GetGroupNameField())->AsString();
    if (members.Locate(std::vector<db::TVariant>{FCurrentUser, group}) && accessTable) {
      const std::string memberGroup =
          members.FieldByName(members.GetGroupNameField())->AsString();
      accessTable->First();
      while (!accessTable->Eof()) {
        if (accessTable->FieldByName(access.GetGroupNameField())->AsString() == memberGroup)
          AddPermission(accessTable->FieldByName(access.GetPermissionField())->AsString());
        accessTable->Next();
      }
    }
    groupTable->Next();
  }
}

}  // namespace sec
