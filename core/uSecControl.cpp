// SPDX-License-Identifier: MIT
#include "core/uSecControl.h"

#include <algorithm>
#include <unordered_map>

#include "core/uDeviceCookie.h"
#include "core/uDirectory.h"
#include "core/uFormPolicy.h"
#include "platform/components/Version.h"
#include "platform/data/OpenState.h"
#include "platform/components/TextUtils.h"
#include "platform/data/Connection.h"
#include "platform/data/Driver.h"

namespace sec {

namespace {

constexpr const char* kVersion = cmp::kPackageVersion;

// Opens the user table for one call and closes it again, when the call found it closed, on
// every way out: a throwing host handler or a misnamed column leaves no table open.
struct TOpenedForCall : db::TOpenState {
  explicit TOpenedForCall(db::TDataSet* ds) : TOpenState(ds, true) {}
};

db::TDataSet* RequireUserTable(TvixUserBindary& users) {
  db::TDataSet* ds = users.DataSet();
  if (!ds) throw cmp::Exception("The user binding of the security manager has no data source");
  return ds;
}

}  // namespace

bool AccountEnabled(const db::TField& f) {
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

CMP_REGISTER_CLASS(TvixSecurityManager, b) {
  b.Boolean("Active", &TvixSecurityManager::GetActive, &TvixSecurityManager::SetActive, true);
  b.Nested("UserBindary", &TvixSecurityManager::GetUserBindary);
  b.Nested("GroupBindary", &TvixSecurityManager::GetGroupBindary);
  b.Nested("PermissionBindary", &TvixSecurityManager::GetPermissionBindary);
  b.Nested("PasswordPolicy", &TvixSecurityManager::GetPasswordPolicy);
  b.Text("Version", &TvixSecurityManager::GetVersion, &TvixSecurityManager::SetVersion, kVersion);
  b.Boolean("RefreshPermissions", &TvixSecurityManager::GetRefreshPermissions,
            &TvixSecurityManager::SetRefreshPermissions, false);
  b.Integer("RefreshAge", &TvixSecurityManager::GetRefreshAge, &TvixSecurityManager::SetRefreshAge,
            5000);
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
      FPermissionBindary(std::make_unique<TvixPermissionBindary>(this)),
      FPasswordPolicy(std::make_unique<TvixPasswordPolicy>()) {}

TvixSecurityManager::~TvixSecurityManager() {
  FCurrentPermissions.reset();
  FPermissionKeys.clear();
  FGroupBindary.reset();
  FUserBindary.reset();
  FPermissionBindary.reset();
  // Each policy detaches itself, shrinking the list as we go.
  for (size_t i = FPolicies.size(); i-- > 0;)
    if (i < FPolicies.size() && FPolicies[i]->Get()) FPolicies[i]->Get()->SetSecurityManager(nullptr);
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
  if (!Sender || Sender->IsDestroying()) return;
  for (const auto& r : FPolicies)
    if (r->Get() == Sender) return;
  FPolicies.push_back(std::make_unique<cmp::TComponentRef<TvixFormPolicy>>(this));
  *FPolicies.back() = Sender;
}

void TvixSecurityManager::Detach(TvixFormPolicy* Sender) {
  if (!Sender) return;
  std::erase_if(FPolicies, [&](const auto& r) { return !r->Get() || r->Get() == Sender; });
}

std::vector<TvixFormPolicy*> TvixSecurityManager::GetPolicies() const {
  std::vector<TvixFormPolicy*> out;
  for (const auto& r : FPolicies)
    if (r->Get()) out.push_back(r->Get());
  return out;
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
    if (TvixFormPolicy* p = FPolicies[i]->Get()) p->Apply();
}

void TvixSecurityManager::Logout() {
  // Whoever is logged in changes: the session must not keep an id or an edit from before.
  cmp::NotifyIdentityChanging(*this);
  FLoggedIn = false;
  FDirectoryLogin = false;
  FOidcLogin = false;
  FDirectoryGroups.clear();
  FPending = {};
  FProvedAt = {};
  cmp::NotifyIdentityChanged(*this, {});
  ClearPermissions();
  ApplyPolicies();
}

void TvixSecurityManager::RecordClient() {
  if (auto client = cmp::IdentityClient(*this)) FClient = std::move(*client);
}

void TvixSecurityManager::ForgetUser() {
  FCurrentUser.clear();
  FCurrentPassword.clear();
}

void TvixSecurityManager::FailClosed() {
  FLoggedIn = false;
  cmp::NotifyIdentityChanged(*this, {});
  ClearPermissions();
  ForgetUser();
  // Every policy is put back in force even if one of them throws again: the first error is
  // the one the caller hears.
  for (size_t i = 0; i < FPolicies.size(); ++i) {
    try {
      if (TvixFormPolicy* p = FPolicies[i]->Get()) p->Apply();
    } catch (...) {
    }
  }
}

bool TvixSecurityManager::Login(const std::string& Username, const std::string& Password) {
  try {
    return TryLogin(Username, Password);
  } catch (...) {
    // Whatever went wrong, nobody stays logged in and no name or password is kept.
    FailClosed();
    throw;
  }
}

TvixLoginThrottleBase& TvixSecurityManager::Throttle() const {
  if (FThrottle.Throttle) return *FThrottle.Throttle;
  return TvixLoginThrottle::Shared();
}

TvixLoginTry TvixSecurityManager::LoginTry(const std::string& Username, bool withDevice) const {
  TvixLoginTry t{Username, FClient.Address, {}};
  if (withDevice && FThrottle.Devices) t.Device = FThrottle.Devices->Nonce(FDeviceCookie, Username);
  return t;
}

bool TvixSecurityManager::Throttled(const TvixLoginTry& Try) {
  if (!FThrottle.Enabled) return false;
  auto wait = Throttle().Admit(Try, FThrottle);
  if (wait.count() <= 0) return false;
  const int64_t seconds = (wait.count() + 999) / 1000;
  FLoginRefusal = "Too many failed logins; try again in " + std::to_string(seconds) +
                  (seconds == 1 ? " second" : " seconds");
  return true;
}

bool TvixSecurityManager::LoginVerified(const std::string& Username,
                                        const std::function<bool()>& Verify) {
  try {
    return TryLogin(Username, std::string(), &Verify);
  } catch (...) {
    FailClosed();
    throw;
  }
}

bool TvixSecurityManager::TryLogin(const std::string& Username, const std::string& Password,
                                   const std::function<bool()>* Verify) {
  TvixUserBindary& users = *FUserBindary;
  TOpenedForCall opened(RequireUserTable(users));
  RecordClient();
  Logout();
  DoBeforeLogin();
  users.CheckLoginColumns();  // a misconfigured binding raises, never looks like a refusal
  FLoginRefusal.clear();
  const TvixLoginTry attempt = LoginTry(Username, true);
  if (Throttled(attempt)) {
    ForgetUser();
    DoFailedLogin(Username, Password);
    return false;
  }
  TvixThrottledTry settle(FThrottle.Enabled ? &Throttle() : nullptr, attempt);
  bool located = users.Locate(Username);
  // A passkey's answer is checked in place of a password, never by the directory.
  const bool byDirectory = !Verify && ForDirectory(located);
  if (byDirectory && !DirectoryLogin(attempt, Username, Password)) return false;
  if (!located && !byDirectory) {
    if (!Verify) users.SpendRefusalCost(Password);  // the time must not tell which names exist
    ForgetUser();
    DoFailedLogin(Username, Password);
    return false;
  }
  const bool nameMatches = !users.GetCaseSensitiveUsername() ||
                           users.FieldByName(users.GetUserNameField())->AsString() == Username;
  const db::TField& passwordField = *users.FieldByName(users.GetPasswordField());
  const db::TVariant storedValue = passwordField.Value();
  const std::string stored = passwordField.AsString();
  const std::string typed =
      users.GetCaseSensitivePassword() ? Password : cmp::UpperCaseAscii(Password);
  const TvixUserBindary::TPasswordCheck check =
      Verify        ? TvixUserBindary::TPasswordCheck{(*Verify)(), false}
      : byDirectory ? TvixUserBindary::TPasswordCheck{true, false}
      : PasswordBarred(users.FieldByName(users.GetUserNameField())->AsString(), stored)
                    ? (users.SpendRefusalCost(Password), TvixUserBindary::TPasswordCheck{})
                    : users.CheckPassword(stored, Password);
  if (!check.Match || !nameMatches) {
    ForgetUser();
    DoFailedLogin(Username, typed);
    return false;
  }
  if (!AccountEnabled(*users.FieldByName(users.GetEnabledField()))) {
    ForgetUser();
    if (FThrottle.Enabled) Throttle().Cancel(attempt);  // the password was right
    DoDisabledLogin(Username);
    return false;
  }
  TPendingLogin login{Username, typed, attempt, check.Rehash, storedValue,
                      std::chrono::steady_clock::now()};
  if (FOnSecondStep) {
    FCurrentUser = Username;
    LoadPermissions();
    const bool held = FOnSecondStep(*this, Username);
    ClearPermissions();
    ForgetUser();
    if (held) {
      // The password was right; the second step's tries are counted on their own.
      if (FThrottle.Enabled) Throttle().Cancel(attempt);
      FPending = std::move(login);
      return false;
    }
  }
  return CompleteLogin(std::move(login));
}

bool TvixSecurityManager::CompleteLogin(TPendingLogin Login) {
  TvixUserBindary& users = *FUserBindary;
  if (FThrottle.Enabled) Throttle().Succeeded(Login.Attempt);
  if (FThrottle.Devices) FDeviceCookie = FThrottle.Devices->Issue(FDeviceCookie, Login.User);
  FLoggedIn = true;
  FCurrentUser = Login.User;
  FCurrentPassword = Login.Typed;
  FProvedAt = std::chrono::steady_clock::now();
  LoadPermissions();
  users.UpdateLogin();
  if (Login.Rehash) users.RehashPassword(Login.Stored, Login.Typed);
  ApplyPolicies();
  NoteChecked();
  cmp::NotifyIdentityChanged(*this, Login.User);
  DoSuccessfulLogin();
  return true;
}

bool TvixSecurityManager::FinishLogin() {
  TPendingLogin login = std::move(FPending);
  FPending = {};
  if (login.User.empty() ||
      std::chrono::steady_clock::now() - login.Since > std::chrono::milliseconds(kSecondStepMs))
    return false;
  try {
    TOpenedForCall opened(RequireUserTable(*FUserBindary));
    // The user as he is now: removed or disabled since his password was checked, he stays out.
    if (!FUserBindary->Locate(login.User) ||
        !AccountEnabled(*FUserBindary->FieldByName(FUserBindary->GetEnabledField())))
      return false;
    // Whoever is logged in changes now, not at the password: a new session id again.
    cmp::NotifyIdentityChanging(*this);
    return CompleteLogin(std::move(login));
  } catch (...) {
    FailClosed();
    throw;
  }
}

bool TvixSecurityManager::CheckCurrentPassword(const std::string& Password) {
  FLoginRefusal.clear();
  if (!FLoggedIn || FCurrentUser.empty()) return false;
  RecordClient();
  // The dialog's tries count on the account: a session taken over is no way around its wait.
  const TvixLoginTry attempt = LoginTry(FCurrentUser, false);
  if (Throttled(attempt)) return false;
  TvixThrottledTry settle(FThrottle.Enabled ? &Throttle() : nullptr, attempt);
  TvixUserBindary& users = *FUserBindary;
  TOpenedForCall opened(RequireUserTable(users));
  if (!users.Locate(FCurrentUser)) return false;
  const std::string stored = users.FieldByName(users.GetPasswordField())->AsString();
  const bool right = ForDirectory(true)     ? CheckDirectoryPassword(Password)
                     : PasswordBarred(users.FieldByName(users.GetUserNameField())->AsString(),
                                      stored)
                         ? false
                                              : users.CheckPassword(stored, Password).Match;
  if (!right) return false;
  if (FThrottle.Enabled) Throttle().Cancel(attempt);
  FProvedAt = std::chrono::steady_clock::now();
  return true;
}

uint64_t TvixSecurityManager::LocalWrites() const {
  uint64_t sum = 0;
  std::vector<const db::TConnectionPool*> seen;
  for (TvixBindary* b : std::initializer_list<TvixBindary*>{
           FUserBindary.get(), FUserBindary->GetUserPermissions(), FGroupBindary.get(),
           FGroupBindary->GetGroupPermissions(), FGroupBindary->GetGroupMembershipBindary()}) {
    db::TDataSet* ds = b->DataSet();
    db::TConnection* c = ds ? ds->GetConnection() : nullptr;
    if (!c) continue;
    const std::string& cs = c->GetConnectionString();
    auto known = std::find_if(FWritePools.begin(), FWritePools.end(),
                              [&](const auto& p) { return p.first == cs; });
    std::shared_ptr<db::TConnectionPool> pool;
    if (known != FWritePools.end()) {
      pool = known->second;
    } else {
      try {
        pool = c->Pool();
      } catch (const std::exception&) {
        continue;  // not configured yet: nothing can have been written through it
      }
      FWritePools.emplace_back(cs, pool);
    }
    if (std::find(seen.begin(), seen.end(), pool.get()) != seen.end()) continue;
    seen.push_back(pool.get());
    sum += pool->WriteCount();
  }
  return sum;
}

void TvixSecurityManager::NoteChecked() {
  FCheckedAt = std::chrono::steady_clock::now();
  FCheckedWrites = LocalWrites();
}

TvixSecurityManager::TRefreshResult TvixSecurityManager::RefreshIfChanged() {
  if (!FRefreshPermissions || !FLoggedIn) return rrUnchanged;
  // A row being edited in a bound table (an edit form is open) would be posted by the reload's
  // first move, before its form's OK or Cancel: the check waits for a later request.
  for (TvixBindary* b : std::initializer_list<TvixBindary*>{
           FUserBindary.get(), FUserBindary->GetUserPermissions(), FGroupBindary.get(),
           FGroupBindary->GetGroupPermissions(), FGroupBindary->GetGroupMembershipBindary()}) {
    db::TDataSet* ds = b->DataSet();
    if (ds && (ds->State() == db::dsEdit || ds->State() == db::dsInsert)) return rrUnchanged;
  }
  const auto now = std::chrono::steady_clock::now();
  const uint64_t writes = LocalWrites();
  if (writes == FCheckedWrites && now - FCheckedAt < std::chrono::milliseconds(FRefreshAge))
    return rrUnchanged;

  TvixUserBindary& users = *FUserBindary;
  bool stillEnabled;
  {
    TOpenedForCall opened(RequireUserTable(users));
    users.CheckLoginColumns();
    stillEnabled = users.Locate(FCurrentUser) &&
                   AccountEnabled(*users.FieldByName(users.GetEnabledField()));
  }
  if (!stillEnabled) {
    Logout();
    return rrLoggedOut;
  }
  // Reload into the list, keeping the old one to restore if the load raises.
  const std::vector<std::string> before = FCurrentPermissions->Items();
  const std::unordered_set<std::string> beforeKeys = FPermissionKeys;
  try {
    LoadPermissions();
  } catch (...) {
    FCurrentPermissions->Clear();
    for (const std::string& p : before) FCurrentPermissions->Add(p);
    FPermissionKeys = beforeKeys;
    throw;
  }
  FCheckedAt = now;
  FCheckedWrites = writes;
  if (FCurrentPermissions->Items() == before) return rrUnchanged;
  ApplyPolicies();
  return rrReloaded;
}

void TvixSecurityManager::ModifyPassword(const std::string& NewPassword) {
  TvixUserBindary& users = *FUserBindary;
  TOpenedForCall opened(RequireUserTable(users));
  if (FCurrentUser.empty() || !users.Locate(FCurrentUser)) return;  // nobody's to change
  if (ForDirectory(true))  // the directory's password must never reach the host's tables
    throw cmp::Exception("The password of a directory account is changed in the directory");
  users.StorePassword(NewPassword);
  // The password of this login is now the new one; a check against the old would be stale.
  FCurrentPassword =
      users.GetCaseSensitivePassword() ? NewPassword : cmp::UpperCaseAscii(NewPassword);
}

void TvixSecurityManager::LoadPermissions() {
  ClearPermissions();
  LoadUserPermissions();
  LoadGroupPermissions();
  for (const std::string& p : DirectoryGroupPermissions(*FGroupBindary, FDirectoryGroups))
    AddPermission(p);
}

// Loading reads only the current user's rows: every look-up below is one indexed query where
// the host has indexes. The results (the list and its order, where the tables are left) are
// those of walking the four tables from first row to last, testing every row.
//
// A binding without a data source is skipped: that can only mean fewer permissions.

namespace {

// Positions a data set after its last row, where a walk to its end leaves it.
void MoveToEnd(db::TDataSet& ds) {
  ds.Last();
  ds.Next();
}

// Visits every row whose Field matches Value (ignoring case when asked) in table order.
// The database narrows the rows; Visit decides with the exact rule. The matches come a page
// at a time, so this is one query for the rows of one user.
template <class F>
void ForEachMatch(db::TDataSet& ds, const std::string& Field, const std::string& Value,
                  bool IgnoreCase, F Visit) {
  const db::TLocateOptions opt = IgnoreCase ? db::loCaseInsensitive : db::loNone;
  for (bool found = ds.Locate(Field, db::TVariant(Value), opt); found; found = ds.LocateNext())
    Visit();
}

// As ForEachMatch, for rows matching any of Values: one query for all of them.
template <class F>
void ForEachMatchOfAny(db::TDataSet& ds, const std::string& Field, const std::vector<std::string>& Values,
                       bool IgnoreCase, F Visit) {
  if (Values.empty()) return;
  const db::TLocateOptions opt = IgnoreCase ? db::loCaseInsensitive : db::loNone;
  const std::vector<db::TVariant> keys(Values.begin(), Values.end());
  for (bool found = ds.LocateAny(Field, keys, opt); found; found = ds.LocateNext()) Visit();
}

bool IsAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether a case-insensitive look-up of Value matches a text cell holding Stored: the database
// compares ASCII letters ignoring case, then the data set compares the Unicode folding.
bool LookUpMatches(const std::string& Stored, const std::string& Value) {
  if (IsAscii(Value) && cmp::UpperCaseAscii(Stored) != cmp::UpperCaseAscii(Value)) return false;
  return cmp::FoldCase(Stored) == cmp::FoldCase(Value);
}

}  // namespace

void TvixSecurityManager::LoadUserPermissions() {
  TvixUserAccessBindary& access = *FUserBindary->GetUserPermissions();
  db::TDataSet* ds = access.DataSet();
  if (!ds) return;
  const bool exact = FUserBindary->GetCaseSensitiveUsername();
  const std::string user = exact ? FCurrentUser : cmp::UpperCaseAscii(FCurrentUser);
  auto visit = [&] {
    std::string name = ds->FieldByName(access.GetUserNameField())->AsString();
    if ((exact ? name : cmp::UpperCaseAscii(name)) == user)
      AddPermission(ds->FieldByName(access.GetPermissionField())->AsString());
  };
  if (FCurrentUser.empty()) {  // a null name matches too: only a walk finds those rows
    for (ds->First(); !ds->Eof(); ds->Next()) visit();
    return;
  }
  // Folding and ASCII-insensitive comparison both accept every spelling the a-to-z rule does.
  ForEachMatch(*ds, access.GetUserNameField(), FCurrentUser, !exact, visit);
  MoveToEnd(*ds);
}

void TvixSecurityManager::LoadGroupPermissions() {
  TvixGroupBindary& groups = *FGroupBindary;
  TvixGroupMembershipBindary& members = *groups.GetGroupMembershipBindary();
  TvixGroupAccessBindary& access = *groups.GetGroupPermissions();
  db::TDataSet* groupTable = groups.DataSet();
  db::TDataSet* memberTable = members.DataSet();
  if (!groupTable || !memberTable) return;
  db::TDataSet* accessTable = access.DataSet();
  const std::string& groupField = groups.GetGroupNameField();

  // The permissions of the group a member row names, in the group-access table's order.
  std::unordered_set<std::string> granted;  // member group names done already
  auto grant = [&](const std::string& memberGroup) {
    if (!granted.insert(memberGroup).second) return;
    ForEachMatch(*accessTable, access.GetGroupNameField(), memberGroup, false, [&] {
      if (accessTable->FieldByName(access.GetGroupNameField())->AsString() == memberGroup)
        AddPermission(accessTable->FieldByName(access.GetPermissionField())->AsString());
    });
  };
  // What the walk does for one group row: the member look-up, then that group's permissions.
  bool anyMember = false;
  auto visitGroup = [&](const std::string& group) {
    if (!members.Locate(std::vector<db::TVariant>{FCurrentUser, group}) || !accessTable) return;
    anyMember = true;
    grant(members.FieldByName(members.GetGroupNameField())->AsString());
  };

  auto walkGroups = [&] {
    groupTable->First();
    if (groupTable->Eof()) return;
    for (; !groupTable->Eof(); groupTable->Next())
      visitGroup(groupTable->FieldByName(groupField)->AsString());
    if (anyMember) MoveToEnd(*accessTable);
  };
  if (FCurrentUser.empty()) {
    // A null name matches too: only a walk over the group rows finds those rows.
    walkGroups();
    return;
  }

  // The user's member rows, in table order, name the only groups whose rows can match; each
  // group row's member look-up is answered from them.
  struct TMember {
    std::string Group;
    bool Null;
  };
  std::vector<TMember> memberRows;
  std::vector<std::string> memberGroups;  // distinct ignoring case, first spelling
  std::unordered_set<std::string> seen;
  const std::string& memberGroupField = members.GetGroupNameField();
  const db::TFieldType memberGroupType = memberTable->FieldByName(memberGroupField)->DataType();
  const bool textMembers = memberGroupType == db::ftString || memberGroupType == db::ftWideString;
  ForEachMatch(*memberTable, members.GetUserNameField(), FCurrentUser, true, [&] {
    const db::TField* f = memberTable->FieldByName(memberGroupField);
    memberRows.push_back({f->AsString(), f->IsNull()});
    if (seen.insert(cmp::FoldCase(memberRows.back().Group)).second)
      memberGroups.push_back(memberRows.back().Group);
  });
  if (memberRows.size() > db::TDataSet::kMaxLocateAny) {
    walkGroups();  // more groups than one look-up can name
    return;
  }
  auto memberOf = [&](const std::string& group) -> const TMember* {
    for (const TMember& m : memberRows)
      if (!m.Null && LookUpMatches(m.Group, group)) return &m;
    return nullptr;
  };

  // Their rows in the group table, in its order, and the member row each one's look-up finds.
  std::vector<std::string> granting;  // member rows' group names, in the order they grant
  ForEachMatchOfAny(*groupTable, groupField, memberGroups, true, [&] {
    const std::string group = groupTable->FieldByName(groupField)->AsString();
    if (!textMembers) {  // the look-up's rules are the database's own: ask it
      visitGroup(group);
      return;
    }
    if (!accessTable) return;
    if (const TMember* m = memberOf(group)) {
      anyMember = true;
      granting.push_back(m->Group);
    }
  });
  if (textMembers && !granting.empty()) {
    // Every permission row of those groups at once, kept per group in table order.
    std::vector<std::string> names;
    for (const std::string& g : granting)
      if (std::find(names.begin(), names.end(), g) == names.end()) names.push_back(g);
    std::unordered_map<std::string, std::vector<std::string>> byGroup;
    const std::string& accessGroupField = access.GetGroupNameField();
    ForEachMatchOfAny(*accessTable, accessGroupField, names, false, [&] {
      const std::string g = accessTable->FieldByName(accessGroupField)->AsString();
      if (std::find(names.begin(), names.end(), g) != names.end())
        byGroup[g].push_back(accessTable->FieldByName(access.GetPermissionField())->AsString());
    });
    for (const std::string& g : granting) {
      if (!granted.insert(g).second) continue;
      for (const std::string& p : byGroup[g]) AddPermission(p);
    }
  }

  // Leave the tables where the walk would: the membership table on the last group row's
  // look-up, the others at their ends.
  groupTable->Last();
  if (groupTable->IsEmpty()) return;  // no group rows: no look-up either
  const std::string last = groupTable->FieldByName(groupField)->AsString();
  groupTable->Next();
  if (!memberRows.empty()) members.Locate(std::vector<db::TVariant>{FCurrentUser, last});
  if (anyMember) MoveToEnd(*accessTable);
}

}  // namespace sec
