// SPDX-License-Identifier: MIT
// The security manager's side of single sign-on: the user row a person of the provider is, the
// row a first sign-on makes, and the login itself, which goes through the same steps as a
// password's so that policies, events, the throttle and the web layer's duties all apply.
#include "core/uOidc.h"
#include "core/uOidcLinks.h"
#include "core/uSecAdmin.h"
#include "core/uSecControl.h"
#include "platform/data/Connection.h"
#include "platform/data/Errors.h"
#include "platform/data/OpenState.h"

namespace sec {

bool TvixSecurityManager::PasswordBarred(const std::string& UserName,
                                         const std::string& Stored) const {
  if (!FOidc || !Stored.empty()) return false;
  db::TDataSet* ds = FUserBindary->DataSet();
  db::TConnection* conn = ds ? ds->GetConnection() : nullptr;
  // The row of a person of the provider holds no password: an empty one must not open it.
  return conn && TvixOidcLinks(conn->GetConnectionString()).Linked(UserName);
}

bool TvixSecurityManager::LoginOidc(const TvixOidcIdentity& Identity) {
  if (!FOidc) throw cmp::Exception("The security manager has no identity provider");
  TvixUserBindary& users = *FUserBindary;
  db::TDataSet* ds = users.DataSet();
  if (!ds) throw cmp::Exception("The user binding of the security manager has no data source");
  auto refuse = [&](const char* why, bool disabled) {
    RecordClient();
    Logout();
    DoBeforeLogin();
    FLoginRefusal = why;
    ForgetUser();
    if (disabled)
      DoDisabledLogin(Identity.UserName);
    else
      DoFailedLogin(Identity.UserName, std::string());
    return false;
  };
  switch (Identity.Outcome) {
    case TvixOidcIdentity::oaAccepted: break;
    case TvixOidcIdentity::oaUnavailable: return refuse(kOidcUnavailable, false);
    case TvixOidcIdentity::oaNotMember: return refuse(kOidcNotMember, true);
    case TvixOidcIdentity::oaRefused: return refuse(kOidcRefused, false);
  }
  if (Identity.Issuer.empty() || Identity.Subject.empty() || Identity.UserName.empty())
    return refuse(kOidcRefused, false);
  db::TConnection* conn = ds->GetConnection();
  if (!conn) throw cmp::Exception("The user table of the security manager has no connection");
  const TvixOidcLinks links(conn->GetConnectionString());

  std::string user;
  try {
    std::optional<std::string> linked = links.Find(Identity.Issuer, Identity.Subject);
    db::TOpenState opened(ds, true);
    if (linked && !users.Locate(*linked)) {
      // His row went without its link (removed by hand): he signs on as for the first time.
      links.RemoveUser(*linked);
      linked.reset();
    }
    if (!linked) {
      // A row of that name that is not this person's stays its owner's: a provider's names are
      // chosen by its people, so taking an existing account by name would hand it over.
      if (users.Locate(Identity.UserName)) return refuse(kOidcNameTaken, false);
      if (!links.Add(Identity.Issuer, Identity.Subject, Identity.UserName)) {
        linked = links.Find(Identity.Issuer, Identity.Subject);  // another session's first login
      } else {
        try {
          AppendUser(*this);
          ds->FieldByName(users.GetUserNameField())->SetAsString(Identity.UserName);
          if (!users.GetFullNameField().empty())
            ds->FieldByName(users.GetFullNameField())->SetAsString(Identity.FullName);
          ds->Post();
        } catch (const db::EUniqueViolation&) {
          // A row of the name (in another letter case) came first: it is not his.
          if (ds->State() == db::dsInsert) ds->Cancel();
          links.RemoveUser(Identity.UserName);
          return refuse(kOidcNameTaken, false);
        } catch (...) {
          if (ds->State() == db::dsInsert) ds->Cancel();
          links.RemoveUser(Identity.UserName);
          throw;
        }
        if (FOnOidcUserAdded) FOnOidcUserAdded(this, Identity.UserName);
      }
    }
    user = linked ? *linked : Identity.UserName;
  } catch (...) {
    FailClosed();
    throw;
  }
  const std::vector<std::string> groups = Identity.Groups;
  const bool ok = LoginVerified(user, [this, &groups] {
    // After the login's own logout, before its permissions load: the provider's groups count.
    FDirectoryGroups = groups;
    FOidcLogin = true;
    return true;
  });
  // A login held for its second step is no refusal.
  if (!ok && FLoginRefusal.empty() && FPending.User.empty()) FLoginRefusal = kOidcRefused;
  return ok;
}

}  // namespace sec
