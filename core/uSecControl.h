// SPDX-License-Identifier: MIT
#pragma once
// TvixSecurityManager: the login state of one user (who, with which password, which
// permissions) over the host's tables. It owns its three bindings; the host form owns it.
// Form policies attach to it and are re-applied whenever the permission set changes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/uBindary.h"
#include "core/uLoginThrottle.h"
#include "core/uPasswordPolicy.h"
#include "platform/components/ComponentRef.h"
#include "platform/components/Identity.h"
#include "platform/components/StringList.h"

namespace db {
class TConnectionPool;
}

namespace sec {

class TvixDirectory;
class TvixFormPolicy;
class TvixOidcProvider;
struct TvixOidcIdentity;

// Whether a user row's enabled column lets him log in: a text column holding exactly "T", "Y"
// or "1", an integer 1, a Boolean true; a column of any other type always does.
bool AccountEnabled(const db::TField& f);

using TvixDisabledLoginEvent = std::function<void(cmp::TObject* Sender, const std::string& UserName)>;
using TvixFailedLoginDetailEvent = std::function<void(
    cmp::TObject* Sender, const std::string& UserName, const std::string& Password)>;
// Asked after a right password for an enabled account, with the user's permissions loaded
// (HasPermission answers for him, LoggedIn is still false): true holds the login for a second
// step, which FinishLogin completes.
using TvixSecondStepEvent =
    std::function<bool(class TvixSecurityManager& Sender, const std::string& UserName)>;

class TvixSecurityManager : public cmp::TComponent {
  CMP_CLASS(TvixSecurityManager, cmp::TComponent)

  explicit TvixSecurityManager(cmp::TComponent* AOwner);
  ~TvixSecurityManager() override;

  // Logs out whoever was logged in, then checks the name and password against the user
  // table. Refusals answer false and fire the failure events; configuration and data errors
  // raise. Raises when the user binding has no data set. A refused or raising login leaves
  // nobody logged in, every policy in force and no current user or password.
  bool Login(const std::string& Username, const std::string& Password);
  // A login proven otherwise than by a password (a passkey): the steps, throttle, events and
  // refusals of Login, with Verify run where the password is compared (the user's row current).
  // The events get an empty password.
  bool LoginVerified(const std::string& Username, const std::function<bool()>& Verify);
  // What the current login established, as text, for a session put away while idle: the user,
  // how he was checked and what the tries counted; never his password. Empty when nobody is
  // logged in (or a second step is held).
  std::string SaveLogin() const;
  // What of SaveLogin decides the permissions and policies RestoreLogin brings back: the user
  // and the groups a directory named; not the browser's own device cookie, address or try
  // counts. Empty when SaveLogin is.
  std::string SaveLoginKey() const;
  // Logs the saved user in again without his password or any event, throttle or new identity
  // (the session is the same one): his row must still be there and enabled, as at a login, and
  // his permissions are read as they are now. A user removed or disabled meanwhile is logged
  // out as RefreshIfChanged does it, and false is returned. CurrentPassword stays empty.
  bool RestoreLogin(const std::string& Saved);
  // Keeps CurrentUser and CurrentPassword. Like a login, tells the framework serving the
  // session first (see platform/components/Identity.h).
  void Logout();
  // Stores a new password for CurrentUser (logged in or not), which CurrentPassword then
  // holds; does nothing when there is no current user. A refused write raises and leaves
  // the row and CurrentPassword as they were. Raises when the user binding has no data set.
  void ModifyPassword(const std::string& NewPassword);
  // Whether Password is the logged-in user's, checked against his stored row and throttled
  // like a login (a refusal for that sets LoginRefusal); false when nobody is logged in.
  bool CheckCurrentPassword(const std::string& Password);
  // When the logged-in user last proved who he is: his login, or a right CheckCurrentPassword.
  // Changes to how he logs in ask for a recent one (uFreshProof.h).
  std::chrono::steady_clock::time_point GetProvedAt() const { return FProvedAt; }
  // Completes the login OnSecondStep held, as a right password completes one without it;
  // false when none is held (or it is older than kSecondStepMs). Errors raise as Login's do.
  bool FinishLogin();
  // The user whose login waits for its second step; empty when none does.
  const std::string& GetPendingUser() const { return FPending.User; }
  static constexpr int64_t kSecondStepMs = 5 * 60 * 1000;
  const TvixSecondStepEvent& GetOnSecondStep() const { return FOnSecondStep; }
  void SetOnSecondStep(TvixSecondStepEvent Value) { FOnSecondStep = std::move(Value); }

  virtual void SetVersion(const std::string& Value);
  virtual std::string GetVersion() const;
  // Fills the permission list from the user's own rows and those of his groups.
  virtual void LoadPermissions();
  virtual void DoBeforeLogin();
  virtual void DoSuccessfulLogin();
  virtual void DoFailedLogin(const std::string& UserName, const std::string& Password);
  virtual void DoDisabledLogin(const std::string& UserName);
  // Null and repeated senders are ignored.
  virtual void Attach(TvixFormPolicy* Sender);
  virtual void Detach(TvixFormPolicy* Sender);
  // Ignores letter case; a hashed look-up.
  virtual bool HasPermission(const std::string& Permission) const;

  void Notification(cmp::TComponent* AComponent, cmp::TOperation Operation) override;

  enum TRefreshResult { rrUnchanged, rrReloaded, rrLoggedOut };
  // With RefreshPermissions on and a user logged in: when RefreshAge milliseconds have passed
  // since the last check, or something was written through this process to a database the
  // bindings read, reloads the permission set and re-applies every policy when it changed,
  // and logs the user out when his row is gone or disabled. Otherwise does nothing, and also
  // while a bound table has a row in edit or insert state. Hosts call it before a session's
  // request is handled. Errors raise and change nothing.
  TRefreshResult RefreshIfChanged();
  bool GetRefreshPermissions() const { return FRefreshPermissions; }
  void SetRefreshPermissions(bool Value) { FRefreshPermissions = Value; }
  int64_t GetRefreshAge() const { return FRefreshAge; }
  void SetRefreshAge(int64_t Value) { FRefreshAge = Value < 0 ? 0 : Value; }

  bool GetActive() const { return FActive; }
  void SetActive(bool Value) { FActive = Value; }
  TvixUserBindary* GetUserBindary() const { return FUserBindary.get(); }
  TvixGroupBindary* GetGroupBindary() const { return FGroupBindary.get(); }
  TvixPermissionBindary* GetPermissionBindary() const { return FPermissionBindary.get(); }
  // The rules new passwords must meet; off unless the host turns them on.
  TvixPasswordPolicy* GetPasswordPolicy() const { return FPasswordPolicy.get(); }
  const TvixEncryptEvent& GetOnEncrypt() const { return FUserBindary->GetOnEncrypt(); }
  void SetOnEncrypt(TvixEncryptEvent Value) { FUserBindary->SetOnEncrypt(std::move(Value)); }

  const cmp::TNotifyEvent& GetOnBeforeLogin() const { return FOnBeforeLogin; }
  void SetOnBeforeLogin(cmp::TNotifyEvent Value) { FOnBeforeLogin = std::move(Value); }
  const cmp::TNotifyEvent& GetOnSuccessfulLogin() const { return FOnSuccessfulLogin; }
  void SetOnSuccessfulLogin(cmp::TNotifyEvent Value) { FOnSuccessfulLogin = std::move(Value); }
  const cmp::TNotifyEvent& GetOnFailedLogin() const { return FOnFailedLogin; }
  void SetOnFailedLogin(cmp::TNotifyEvent Value) { FOnFailedLogin = std::move(Value); }
  const TvixFailedLoginDetailEvent& GetOnFailedLoginDetail() const { return FOnFailedLoginDetail; }
  void SetOnFailedLoginDetail(TvixFailedLoginDetailEvent Value) {
    FOnFailedLoginDetail = std::move(Value);
  }
  const TvixDisabledLoginEvent& GetOnDisabledLogin() const { return FOnDisabledLogin; }
  void SetOnDisabledLogin(TvixDisabledLoginEvent Value) { FOnDisabledLogin = std::move(Value); }

  bool GetLoggedIn() const { return FLoggedIn; }
  const std::string& GetCurrentUser() const { return FCurrentUser; }
  const std::string& GetCurrentPassword() const { return FCurrentPassword; }
  int GetLoginTriesRemaining() const { return FTriesRemaining; }
  // Failed logins slow further tries on that account, from that client address or with that
  // device cookie (see uLoginThrottle.h); off unless the host turns it on.
  const TvixLoginThrottleSettings& GetLoginThrottle() const { return FThrottle; }
  void SetLoginThrottle(const TvixLoginThrottleSettings& Value) { FThrottle = Value; }
  // Where the next logins come from, for the throttle. The framework serving the manager's
  // session records its request's client at each login and password check; a host without one
  // sets the address itself.
  const cmp::TClientInfo& GetClient() const { return FClient; }
  const std::string& GetClientAddress() const { return FClient.Address; }
  void SetClientAddress(const std::string& Value) { FClient.Address = Value; }
  // The browser's device cookie, which the host sets before a login; with the throttle's
  // Devices set, a successful login replaces it by the one to send back (TvixDeviceCookies).
  const std::string& GetDeviceCookie() const { return FDeviceCookie; }
  void SetDeviceCookie(const std::string& Value) { FDeviceCookie = Value; }
  // Where names without a password of their own in the user table log in; none by default. A
  // first directory login makes the user's row, with no password; see uDirectory.h.
  const std::shared_ptr<const TvixDirectory>& GetDirectory() const { return FDirectory; }
  void SetDirectory(std::shared_ptr<const TvixDirectory> Value) { FDirectory = std::move(Value); }
  // Whether the current login was checked by the directory.
  bool GetDirectoryLogin() const { return FLoggedIn && FDirectoryLogin; }
  // A first directory login has just made the user's row (for the host's audit log).
  const TvixDisabledLoginEvent& GetOnDirectoryUserAdded() const { return FOnDirectoryUserAdded; }
  void SetOnDirectoryUserAdded(TvixDisabledLoginEvent Value) {
    FOnDirectoryUserAdded = std::move(Value);
  }
  // The identity provider of single sign-on; none by default. With one set, the row a first
  // sign-on made (it holds no password) cannot log in with a password unless the directory
  // checks it. See uOidc.h.
  const std::shared_ptr<TvixOidcProvider>& GetOidc() const { return FOidc; }
  void SetOidc(std::shared_ptr<TvixOidcProvider> Value) { FOidc = std::move(Value); }
  // Logs in the person a provider's callback vouched for (TvixOidcProvider::Finish), with the
  // steps, throttle, events and refusals of Login; the first time makes his user row and links
  // it to him (uOidcLinks.h). Refusals answer false with LoginRefusal set; nothing stays logged
  // in. Raises as Login does, and when no provider is set.
  bool LoginOidc(const TvixOidcIdentity& Identity);
  // Whether the current login came from the identity provider.
  bool GetOidcLogin() const { return FLoggedIn && FOidcLogin; }
  // A first sign-on has just made the user's row (for the host's audit log).
  const TvixDisabledLoginEvent& GetOnOidcUserAdded() const { return FOnOidcUserAdded; }
  void SetOnOidcUserAdded(TvixDisabledLoginEvent Value) { FOnOidcUserAdded = std::move(Value); }
  // Why the last login was refused when it was refused unchecked (too many failures); empty
  // otherwise.
  const std::string& GetLoginRefusal() const { return FLoginRefusal; }
  int GetLoginTryNumber() const { return FTryNumber; }
  // The current user's permissions, in the order they were found.
  const cmp::TStringList& GetCurrentPermissions() const { return *FCurrentPermissions; }
  // The attached form policies that still exist, in the order they were attached.
  std::vector<TvixFormPolicy*> GetPolicies() const;

 protected:
  // For descendants that load permissions their own way.
  void ClearPermissions();
  // Adds Permission unless the list holds it already (ignoring case).
  void AddPermission(const std::string& Permission);

 private:
  void ApplyPolicies();
  // A right password's login from where the throttle counts it as right.
  struct TPendingLogin {
    std::string User;
    std::string Typed;
    TvixLoginTry Attempt;
    bool Rehash = false;
    db::TVariant Stored;
    std::chrono::steady_clock::time_point Since{};
  };
  bool CompleteLogin(TPendingLogin Login);
  bool TryLogin(const std::string& Username, const std::string& Password,
                const std::function<bool()>* Verify = nullptr);
  TvixLoginThrottleBase& Throttle() const;
  // Who tries, for the throttle; the device cookie counts only when asked (logins).
  TvixLoginTry LoginTry(const std::string& Username, bool withDevice) const;
  // True (with the refusal's text) when the throttle makes this try wait; otherwise the try
  // counts as failed until it is found right.
  bool Throttled(const TvixLoginTry& Try);
  void ForgetUser();
  // The directory's check of a name with no local password (uDirectoryLogin.cpp): true when
  // it accepted him and his row is current; a refusal fires its events itself.
  bool DirectoryLogin(const TvixLoginTry& Try, const std::string& Username,
                      const std::string& Password);
  // Whether the directory checks the located row's password (it holds none).
  bool ForDirectory(bool Located);
  // The directory's check of the current user's password; unreachable sets LoginRefusal.
  bool CheckDirectoryPassword(const std::string& Password);
  // With a provider set, the row of a person of the provider, which holds no password, takes
  // none (uOidcLogin.cpp).
  bool PasswordBarred(const std::string& UserName, const std::string& Stored) const;
  // Takes the client of the request being served, when the framework knows it.
  void RecordClient();
  // Logs out after an error: no permissions, no current user, every policy in force.
  void FailClosed();
  void LoadUserPermissions();
  void LoadGroupPermissions();
  // Sum of the write counts of the pools behind the bindings' data sets.
  uint64_t LocalWrites() const;
  void NoteChecked();

  std::unique_ptr<cmp::TStringList> FCurrentPermissions;
  std::unordered_set<std::string> FPermissionKeys;  // folded FCurrentPermissions
  std::string FCurrentUser;
  std::string FCurrentPassword;
  std::chrono::steady_clock::time_point FProvedAt{};
  // Attached; a policy that goes leaves a cleared entry, dropped at the next detach.
  std::vector<std::unique_ptr<cmp::TComponentRef<TvixFormPolicy>>> FPolicies;
  std::unique_ptr<TvixUserBindary> FUserBindary;
  std::unique_ptr<TvixGroupBindary> FGroupBindary;
  std::unique_ptr<TvixPermissionBindary> FPermissionBindary;
  std::unique_ptr<TvixPasswordPolicy> FPasswordPolicy;
  bool FLoggedIn = false;
  bool FActive = true;
  cmp::TNotifyEvent FOnBeforeLogin;
  cmp::TNotifyEvent FOnSuccessfulLogin;
  cmp::TNotifyEvent FOnFailedLogin;
  TvixFailedLoginDetailEvent FOnFailedLoginDetail;
  TvixDisabledLoginEvent FOnDisabledLogin;
  int FTryNumber = 0;
  int FTriesRemaining = 0;
  TvixLoginThrottleSettings FThrottle;
  cmp::TClientInfo FClient;
  std::string FDeviceCookie;
  std::string FLoginRefusal;
  std::shared_ptr<const TvixDirectory> FDirectory;
  bool FDirectoryLogin = false;
  TvixDisabledLoginEvent FOnDirectoryUserAdded;
  std::vector<std::string> FDirectoryGroups;  // the manager's groups the directory names
  std::shared_ptr<TvixOidcProvider> FOidc;
  bool FOidcLogin = false;
  TvixDisabledLoginEvent FOnOidcUserAdded;
  TvixSecondStepEvent FOnSecondStep;
  TPendingLogin FPending;
  bool FRefreshPermissions = false;
  int64_t FRefreshAge = 5000;
  std::chrono::steady_clock::time_point FCheckedAt{};
  uint64_t FCheckedWrites = 0;
  // The pools LocalWrites reads, by connection string: finding a pool resolves the database's
  // path, too slow to do before every request.
  mutable std::vector<std::pair<std::string, std::shared_ptr<db::TConnectionPool>>> FWritePools;
};

}  // namespace sec
