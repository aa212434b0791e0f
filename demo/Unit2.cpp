// SPDX-License-Identifier: MIT
#include "demo/Unit2.h"

#include <algorithm>
#include <set>

#include "core/uDeviceCookie.h"
#include "demo/DemoData.h"
#include "demo/OidcLogout.h"
#include "platform/components/Mutex.h"
#include "platform/components/TextUtils.h"
#include "platform/web/Server.h"
#include "platform/web/Application.h"
#include "platform/web/ServerController.h"
#include "platform/web/ServerLog.h"

namespace demo {

namespace {
// IWAppFormCreate starts with the logged-out picture and vixFormPolicy1CustomSecure later chooses
// between the two, so both places share these paths.
constexpr const char* kImageLoggedIn = "/files/members_48.png";
constexpr const char* kImageLoggedOut = "/files/members_gray_48.png";

// The variable exists for its initialiser: the lambda runs with this unit's other globals and
// registers the main form class, so no start-up code has to call it.
const bool gRegistered = [] {
  web::SetAsMainForm<TIWForm2>();
  return true;
}();
}  // namespace

// Each string ties a name used for lookup to a member pointer, which is how a control read from
// the form file ends up in its field. A new control needs the field in the class, a line here and
// an entry in the form file; without the line its pointer stays null.
CMP_REGISTER_CLASS(TIWForm2, b) {
  b.Field("lbTitle", &TIWForm2::lbTitle);
  b.Field("IWRegion1", &TIWForm2::IWRegion1);
  b.Field("IWRegion2", &TIWForm2::IWRegion2);
  b.Field("IWRegion3", &TIWForm2::IWRegion3);
  b.Field("lbCaption", &TIWForm2::lbCaption);
  b.Field("IWDBNavigator1", &TIWForm2::IWDBNavigator1);
  b.Field("lbCompany", &TIWForm2::lbCompany);
  b.Field("lbContact", &TIWForm2::lbContact);
  b.Field("lbCountry", &TIWForm2::lbCountry);
  b.Field("lbPhone", &TIWForm2::lbPhone);
  b.Field("edCompany", &TIWForm2::edCompany);
  b.Field("edContact", &TIWForm2::edContact);
  b.Field("edCountry", &TIWForm2::edCountry);
  b.Field("edPhone", &TIWForm2::edPhone);
  b.Field("IWLabel4", &TIWForm2::IWLabel4);
  b.Field("IWText1", &TIWForm2::IWText1);
  b.Field("IWImageFile1", &TIWForm2::IWImageFile1);
  b.Field("lbStatus", &TIWForm2::lbStatus);
  b.Field("lbName", &TIWForm2::lbName);
  b.Field("edName", &TIWForm2::edName);
  b.Field("lbPassword", &TIWForm2::lbPassword);
  b.Field("edPass", &TIWForm2::edPass);
  b.Field("btLogin", &TIWForm2::btLogin);
  b.Field("btLogout", &TIWForm2::btLogout);
  b.Field("btPasskeyLogin", &TIWForm2::btPasskeyLogin);
  b.Field("btOidcLogin", &TIWForm2::btOidcLogin);
  b.Field("pkLogin", &TIWForm2::pkLogin);
  b.Field("btChangePassword", &TIWForm2::btChangePassword);
  b.Field("btFormPolicy", &TIWForm2::btFormPolicy);
  b.Field("btPermissions", &TIWForm2::btPermissions);
  b.Field("lbHelp", &TIWForm2::lbHelp);
  b.Field("IWLabel1", &TIWForm2::IWLabel1);
  b.Field("IWLabel2", &TIWForm2::IWLabel2);
  b.Field("IWLabel3", &TIWForm2::IWLabel3);
  b.Field("btSecondFactor", &TIWForm2::btSecondFactor);
  b.Field("lbCode", &TIWForm2::lbCode);
  b.Field("edCode", &TIWForm2::edCode);
  b.Field("btVerify", &TIWForm2::btVerify);
  b.Field("ADOConnection1", &TIWForm2::ADOConnection1);
  b.Field("ADOPermissions", &TIWForm2::ADOPermissions);
  b.Field("ADOTableUsers", &TIWForm2::ADOTableUsers);
  b.Field("ADOTableUserAccess", &TIWForm2::ADOTableUserAccess);
  b.Field("ADOTableGroups", &TIWForm2::ADOTableGroups);
  b.Field("ADOGroupAccess", &TIWForm2::ADOGroupAccess);
  b.Field("ADOGroupMembers", &TIWForm2::ADOGroupMembers);
  b.Field("dsADOPermissions", &TIWForm2::dsADOPermissions);
  b.Field("dsUsers", &TIWForm2::dsUsers);
  b.Field("dsUserAccess", &TIWForm2::dsUserAccess);
  b.Field("dsGroups", &TIWForm2::dsGroups);
  b.Field("dsGroupAccess", &TIWForm2::dsGroupAccess);
  b.Field("dsGroupMembers", &TIWForm2::dsGroupMembers);
  b.Field("ADOConnection2", &TIWForm2::ADOConnection2);
  b.Field("ADOQuery1", &TIWForm2::ADOQuery1);
  b.Field("DataSource1", &TIWForm2::DataSource1);
  b.Field("vixSecurityManager1", &TIWForm2::vixSecurityManager1);
  b.Field("vixFormPolicy1", &TIWForm2::vixFormPolicy1);
  b.Field("vixFormPolicyDlg1", &TIWForm2::vixFormPolicyDlg1);
  b.Field("vixSecurityDlg1", &TIWForm2::vixSecurityDlg1);
  b.Field("vixChangePasswordDlg1", &TIWForm2::vixChangePasswordDlg1);
  b.Field("vixTotpFactor1", &TIWForm2::vixTotpFactor1);
  b.Field("vixTotpDlg1", &TIWForm2::vixTotpDlg1);
  b.Field("vixPasskeys1", &TIWForm2::vixPasskeys1);
  // The event methods are registered by name too. The string is what a lookup by name sees, so
  // renaming a method does not change it, while changing the string does affect whoever looks it
  // up.
  b.Handler("IWAppFormCreate", &TIWForm2::IWAppFormCreate);
  b.Handler("btLoginClick", &TIWForm2::btLoginClick);
  b.Handler("btLogoutClick", &TIWForm2::btLogoutClick);
  b.Handler("btPasskeyLoginAsyncClick", &TIWForm2::btPasskeyLoginAsyncClick);
  b.Handler("pkLoginResult", &TIWForm2::pkLoginResult);
  b.Handler("btOidcLoginClick", &TIWForm2::btOidcLoginClick);
  b.Handler("edNameAsyncKeyUp", &TIWForm2::edNameAsyncKeyUp);
  b.Handler("btChangePasswordAsyncClick", &TIWForm2::btChangePasswordAsyncClick);
  b.Handler("btFormPolicyAsyncClick", &TIWForm2::btFormPolicyAsyncClick);
  b.Handler("btPermissionsAsyncClick", &TIWForm2::btPermissionsAsyncClick);
  b.Handler("vixFormPolicy1CustomSecure", &TIWForm2::vixFormPolicy1CustomSecure);
  b.Handler("btVerifyClick", &TIWForm2::btVerifyClick);
  b.Handler("btSecondFactorAsyncClick", &TIWForm2::btSecondFactorAsyncClick);
  b.Handler("vixTotpDlg1Close", &TIWForm2::vixTotpDlg1Close);
}

// The component pointers start as null and are filled while the form resource is read, so code
// that may run during loading has to test them first, as Loaded does.
TIWForm2::TIWForm2(cmp::TComponent* AOwner) : TIWAppForm(AOwner) { LoadFromResource("Unit2.json"); }

TIWForm2::~TIWForm2() = default;

void TIWForm2::Loaded() {
  TIWAppForm::Loaded();
  // The form file stores no database location: a path relative to the working directory would
  // break the demo when started elsewhere. The form policy's Loaded, which runs after this one,
  // already reads the permission table through this connection.
  if (ADOConnection1) ADOConnection1->SetConnectionString(SecurityDatabase());
  // Only the path is set here. The customer rows are opened later, in IWAppFormCreate.
  if (ADOConnection2) ADOConnection2->SetConnectionString(ContactsDatabase());
}

// Answers in three steps: anything half done refuses, then a logged-in session needs a login that
// can be saved, and lastly an anonymous session must be untouched. FoldState keeps just what
// SaveLogin returns, so state outside it has to be ruled out here. A new kind of unfinished login
// needs its own test.
bool TIWForm2::CanFold() const {
  const sec::TvixSecurityManager* m = vixSecurityManager1;
  // A refusal still standing or a user waiting for a second step belongs to an attempt in
  // progress, which is why both are checked before the logged-in test.
  if (!m || !m->GetLoginRefusal().empty() || !m->GetPendingUser().empty()) return false;
  if ((edPass && !edPass->GetText().empty()) || (edCode && !edCode->GetText().empty()) ||
      (pkLogin && pkLogin->GetPending()) || (vixTotpFactor1 && vixTotpFactor1->GetHeld()) ||
      !FOidcPending.Empty())
    return false;
  // A provider's login keeps its identity for the logout at the provider: not put away.
  if (m->GetLoggedIn()) return FOidcIdentity.Subject.empty() && !m->SaveLogin().empty();
  // Without a login the manager must be as good as new. A try number of 1, or a user name or
  // password left in it, keeps the form in memory, since folding would forget it.
  return m->GetLoginTryNumber() == 0 && m->GetCurrentUser().empty() &&
         m->GetCurrentPassword().empty();
}

// An empty string stands for a missing manager, a case in which CanFold has already said no. For a
// logged-in user CanFold has also checked that this string is not empty.
std::string TIWForm2::FoldState() const {
  return vixSecurityManager1 ? vixSecurityManager1->SaveLogin() : std::string();
}

std::string TIWForm2::FoldKey() const {
  return vixSecurityManager1 ? vixSecurityManager1->SaveLoginKey() : std::string();
}


namespace {
// Who did it, for the audit log: the logged-in user and where the request came from.
std::string Actor(const sec::TvixSecurityManager* m) {
  // The manager is read at the moment of the call, so a caller that ends the login must ask first,
  // as btLogoutClick does before Logout.
  std::string who = m && m->GetLoggedIn() ? m->GetCurrentUser() : std::string("(nobody)");
  return web::log::Quoted(who) + " from " + web::RequestClientAddress();
}
}  // namespace

// Attaches the audit handlers to the manager and to the optional components the form has. They
// capture the form and read its members when the event fires, so a line names whoever is logged in
// then, not at the time of attaching. The manager itself is required and is used without a test.
void TIWForm2::AuditSecurityEvents() {
  // The password the refusal event passes is never written anywhere.
  vixSecurityManager1->SetOnSuccessfulLogin([this](cmp::TObject*) {
    // The two flags are raised just around FinishLogin and LoginOidc, so an event fired inside
    // those calls can tell which way of logging in it belongs to. With neither raised the plain
    // wording is used.
    const char* what = FPasskeyLogin ? "login accepted (passkey): "
                       : FOidcLogin  ? "login accepted (single sign-on): "
                                     : "login accepted: ";
    web::log::Audit(what + web::log::Quoted(vixSecurityManager1->GetCurrentUser()) + " from " +
                    web::RequestClientAddress());
  });
  vixSecurityManager1->SetOnFailedLoginDetail(
      [this](cmp::TObject*, const std::string& UserName, const std::string&) {
        const char* what = FPasskeyLogin ? "login refused (passkey): "
                           : FOidcLogin  ? "login refused (single sign-on): "
                                         : "login refused: ";
        // The provider's reason is added at the end when there is one. OidcCallback stores it
        // before calling LoginOidc, because this handler runs during that call.
        web::log::Audit(what + web::log::Quoted(UserName) + " from " +
                        web::RequestClientAddress() +
                        (FOidcLogin && !FOidcDetail.empty() ? ": " + web::log::Quoted(FOidcDetail)
                                                            : std::string()));
      });
  // This handler needs just its argument and the current request, so it captures nothing from the
  // form.
  vixSecurityManager1->SetOnDirectoryUserAdded([](cmp::TObject*, const std::string& UserName) {
    web::log::Audit("user added from the directory: " + web::log::Quoted(UserName) + " from " +
                    web::RequestClientAddress());
  });
  vixSecurityManager1->SetOnOidcUserAdded([](cmp::TObject*, const std::string& UserName) {
    web::log::Audit("user added from single sign-on: " + web::log::Quoted(UserName) + " from " +
                    web::RequestClientAddress());
  });
  vixSecurityManager1->SetOnDisabledLogin([](cmp::TObject*, const std::string& UserName) {
    web::log::Audit("login refused (account disabled): " + web::log::Quoted(UserName) + " from " +
                    web::RequestClientAddress());
  });
  if (vixTotpFactor1) {
    vixTotpFactor1->SetOnEnrolled([](cmp::TObject*, const std::string& UserName) {
      web::log::Audit("second factor enrolled: " + web::log::Quoted(UserName) + " from " +
                      web::RequestClientAddress());
    });
    // A reset can be done by someone other than the account's owner, so the line names both: the
    // account, then the person acting.
    vixTotpFactor1->SetOnReset([this](cmp::TObject*, const std::string& UserName) {
      web::log::Audit("second factor reset: " + web::log::Quoted(UserName) + " by " +
                      Actor(vixSecurityManager1));
    });
    vixTotpFactor1->SetOnRecoveryCodeUsed(
        [](cmp::TObject*, const std::string& UserName, int Remaining) {
          web::log::Audit("recovery code used: " + web::log::Quoted(UserName) + " (" +
                          std::to_string(Remaining) + " left) from " +
                          web::RequestClientAddress());
        });
    vixTotpFactor1->SetOnCodeRefused([](cmp::TObject*, const std::string& UserName) {
      web::log::Audit("login refused (wrong code): " + web::log::Quoted(UserName) + " from " +
                      web::RequestClientAddress());
    });
  }
  if (vixPasskeys1) {
    // passkey added: "Laptop" of "user" by "user" from 127.0.0.1
    auto change = [this](const char* what) {
      // The outer lambda fixes the wording and returns the real handler. Keeping the bare pointer
      // is sound because the texts passed in are string literals, which live as long as the
      // program; a temporary string's pointer would dangle.
      return [this, what](cmp::TObject*, const std::string& User, const std::string& Name) {
        // The event gives the user first and the passkey's name second; the line prints them the
        // other way round.
        web::log::Audit(std::string(what) + ": " + web::log::Quoted(Name) + " of " +
                        web::log::Quoted(User) + " by " + Actor(vixSecurityManager1));
      };
    };
    vixPasskeys1->SetOnPasskeyAdded(change("passkey added"));
    vixPasskeys1->SetOnPasskeyRemoved(change("passkey removed"));
    vixPasskeys1->SetOnPasskeyRefused(
        [](cmp::TObject*, const std::string& User, const std::string& Why) {
          web::log::Audit("passkey refused: " + web::log::Quoted(User) + " from " +
                          web::RequestClientAddress() + ": " + web::log::Quoted(Why));
        });
  }
  if (!vixSecurityDlg1) return;
  // Same pattern as above for events that carry a single name, so six user and group events share
  // one body.
  auto note = [this](const char* what) {
    return [this, what](cmp::TObject*, const std::string& Name) {
      web::log::Audit(std::string(what) + ": " + web::log::Quoted(Name) + " by " +
                      Actor(vixSecurityManager1));
    };
  };
  vixSecurityDlg1->SetOnUserAdded(note("user added"));
  vixSecurityDlg1->SetOnUserEdited(note("user edited"));
  vixSecurityDlg1->SetOnUserDeleted(note("user deleted"));
  vixSecurityDlg1->SetOnGroupAdded(note("group added"));
  vixSecurityDlg1->SetOnGroupEdited(note("group edited"));
  vixSecurityDlg1->SetOnGroupDeleted(note("group deleted"));
  // permission granted: "Config" to user "guest" by "admin" from 127.0.0.1
  auto grant = [this](const char* what, const char* direction, const char* kind) {
    // The event passes the holder first and the permission second, the reverse of their order in
    // the line. With Name "guest" and Other "Config" the permission is printed before the
    // direction and the holder after the kind.
    return [this, what, direction, kind](cmp::TObject*, const std::string& Name,
                                         const std::string& Other) {
      web::log::Audit(std::string(what) + ": " + web::log::Quoted(Other) + " " + direction + " " +
                      kind + " " + web::log::Quoted(Name) + " by " + Actor(vixSecurityManager1));
    };
  };
  vixSecurityDlg1->SetOnUserPermissionAdded(grant("permission granted", "to", "user"));
  vixSecurityDlg1->SetOnUserPermissionRemoved(grant("permission withdrawn", "from", "user"));
  vixSecurityDlg1->SetOnGroupPermissionAdded(grant("permission granted", "to", "group"));
  vixSecurityDlg1->SetOnGroupPermissionRemoved(grant("permission withdrawn", "from", "group"));
  // member added: "guest" to group "Users" by "admin" from 127.0.0.1
  auto member = [this](const char* what, const char* direction) {
    // Here the event's order, user then group, is also the order in the line, unlike the
    // permission handler above.
    return [this, what, direction](cmp::TObject*, const std::string& User,
                                   const std::string& Group) {
      web::log::Audit(std::string(what) + ": " + web::log::Quoted(User) + " " + direction +
                      " group " + web::log::Quoted(Group) + " by " + Actor(vixSecurityManager1));
    };
  };
  vixSecurityDlg1->SetOnMemberAdded(member("member added", "to"));
  vixSecurityDlg1->SetOnMemberRemoved(member("member removed", "from"));
  // session ended: "guest" on "web1:8888 from 10.0.0.7" by "admin" from 127.0.0.1
  vixSecurityDlg1->SetOnSessionEnded(
      [this](cmp::TObject*, const std::string& User, const std::string& Detail) {
        web::log::Audit("session ended: " + web::log::Quoted(User) + " " +
                        web::log::Quoted(Detail) + " by " + Actor(vixSecurityManager1));
      });
  // throttle released: account "guest" by "admin" from 127.0.0.1
  vixSecurityDlg1->SetOnThrottleReleased(
      [this](cmp::TObject*, const std::string& Name, const std::string& Detail) {
        // Detail is the kind of thing released, such as the word account, and goes in unquoted;
        // the name is quoted.
        web::log::Audit("throttle released: " + Detail + " " + web::log::Quoted(Name) + " by " +
                        Actor(vixSecurityManager1));
      });
  if (vixChangePasswordDlg1)
    vixChangePasswordDlg1->SetOnPasswordChanged([this](cmp::TObject*, const std::string& User) {
      web::log::Audit("password changed: " + web::log::Quoted(User) + " by " +
                      Actor(vixSecurityManager1));
    });
  if (!vixFormPolicyDlg1) return;
  vixFormPolicyDlg1->SetOnPolicySaved(
      [this](cmp::TObject*, const std::string& Form, const std::string& Policy) {
        // Form and policy are joined before quoting, so they appear as one quoted item. PolicyText
        // adds the action and the controls, looked up by the policy's name among this form's
        // policies.
        web::log::Audit("policy saved: " + web::log::Quoted(Form + "/" + Policy) + " " +
                        PolicyText(Policy) + " by " + Actor(vixSecurityManager1));
      });
  vixFormPolicyDlg1->SetOnPolicyDeleted(
      [this](cmp::TObject*, const std::string& Form, const std::string& Policy) {
        web::log::Audit("policy deleted: " + web::log::Quoted(Form + "/" + Policy) + " by " +
                        Actor(vixSecurityManager1));
      });
}

std::string TIWForm2::PolicyText(const std::string& Policy) const {
  // Indexed by the action's number, so the order must follow the enumeration. An action numbered
  // above paReadOnly is written as "no action"; a new one needs an entry here and a higher bound
  // in the test below.
  static const char* const kActions[] = {"paDisable", "paHide", "paCustom", "paReadOnly"};
  sec::TvixPolicy* policies = vixFormPolicy1 ? vixFormPolicy1->GetPolicies() : nullptr;
  // The null test sits in the loop condition, so a form without policies falls through to the
  // empty result. The first policy with the name wins.
  for (int i = 0; policies && i < policies->Count(); ++i) {
    sec::TvixPolicyItem* item = policies->Items(i);
    if (item->GetPolicyName() != Policy) continue;
    const int action = item->GetPolicyAction();
    std::string text = action <= sec::paReadOnly ? kActions[action] : "no action";
    text += " [";
    // The comma goes before each name but the first: two controls give one comma, and a policy
    // without controls gives empty brackets.
    for (int j = 0; j < item->GetItems()->Count(); ++j)
      text += (j ? "," : "") + web::log::Quoted((*item->GetItems())[j]);
    return text + "]";
  }
  // No policy of that name: the caller's line is still written, without a description.
  return "";
}

void TIWForm2::WarnOfMissingPolicyControls() {
  // A name the form lacks protects nothing; the policy says so once per process, not per session.
  static cmp::TMutex mu;
  // One set for the whole process, shared by the forms of all sessions, hence the mutex around it.
  static std::set<std::string> warned CMP_GUARDED_BY(mu);
  if (!vixFormPolicy1 || !vixFormPolicy1->GetPolicies()) return;
  sec::TvixPolicy* policies = vixFormPolicy1->GetPolicies();
  for (int i = 0; i < policies->Count(); ++i) {
    sec::TvixPolicyItem* item = policies->Items(i);
    for (int j = 0; j < item->GetItems()->Count(); ++j) {
      const std::string control = (*item->GetItems())[j];
      // Controls that exist are passed over before the lock is taken, so a form with a complete
      // policy does not wait for other sessions here.
      if (FindComponent(control)) continue;
      // Line breaks keep the three parts apart. Without them, policy "ab" with control "c" and
      // policy "a" with control "bc" would give the same key, and the second warning would be
      // lost.
      std::string key = ClassName() + "\n" + item->GetPolicyName() + "\n" + control;
      cmp::TMutexLock lock(mu);
      // insert reports false when the key was already there, so testing and recording are one step
      // under the lock and two sessions cannot both log the same warning.
      if (!warned.insert(key).second) continue;
      web::log::Warning("Form " + ClassName() + ": policy \"" + item->GetPolicyName() +
                        "\" names the control \"" + control +
                        "\", which the form lacks; it protects nothing");
    }
  }
}

// Prepares a new session's form: the audit handlers go on first, so that events raised by the
// later steps are logged, then the manager gets its settings, and lastly the tables are opened.
void TIWForm2::IWAppFormCreate(cmp::TObject*) {
  AuditSecurityEvents();
  WarnOfMissingPolicyControls();
  // Stays off until a name is typed; edNameAsyncKeyUp turns it on.
  btLogin->SetEnabled(false);
  btLogout->SetEnabled(false);
  IWImageFile1->SetURL(kImageLoggedOut);
  // Repeated wrong passwords, on one account or from one address, wait ever longer.
  vixSecurityManager1->SetLoginThrottle(LoginThrottle());
  vixSecurityManager1->SetDirectory(Directory());
  // No provider configured gives null, and the button is then hidden. btOidcLoginClick and
  // OidcCallback repeat the test for themselves.
  if (auto provider = Oidc()) {
    vixSecurityManager1->SetOidc(provider);
    const std::string caption = "Log in with " + provider->Settings().DisplayName;
    btOidcLogin->SetCaption(caption);
    // A long name widens the button, and the page with it, rather than being cut off.
    const int64_t width = std::max<int64_t>(
        btOidcLogin->GetWidth(), 24 + 7 * static_cast<int64_t>(cmp::Utf8ToUtf16(caption).size()));
    // The larger of the designed width and 24 plus 7 for each UTF-16 unit of the caption. "Log in
    // with " has 12 units, so an 8-letter name makes 20 and asks for 24 + 140 = 164. The form then
    // grows, if needed, to the button's right edge plus 6, and does not shrink.
    btOidcLogin->SetWidth(width);
    SetWidth(std::max(GetWidth(), btOidcLogin->GetLeft() + width + 6));
  } else {
    btOidcLogin->SetVisible(false);
  }
  if (vixTotpFactor1) {
    // The factor gets its own connection string and key; it is not handed the form's connection
    // object.
    vixTotpFactor1->SetConnectionString(SecurityDatabase());
    vixTotpFactor1->SetSecretBox(SecondFactorKey());
    // Emptied first, so the list holds exactly the names the demo supplies and none left from the
    // form file.
    vixTotpFactor1->GetRequiredBy()->Clear();
    for (const std::string& name : SecondFactorRequiredBy()) vixTotpFactor1->GetRequiredBy()->Add(name);
  }
  // A login ended by a change in the tables is noticed before the request's own handler acts on
  // it.
  SetOnBeforeRequest([this](cmp::TObject*) { RefreshLogin(); });

  // The form policy may already have opened this connection while loading, so it is closed before
  // the string is set and then opened again.
  ADOConnection1->Close();
  ADOConnection1->SetConnectionString(SecurityDatabase());
  ADOConnection1->Open();
  ADOPermissions->Open();

  // The column does not always follow the edit's name: edContact shows first_name and edCountry
  // shows city.
  const std::pair<web::TIWDBEdit*, const char*> columns[] = {{edCompany, "company_name"},
                                                             {edContact, "first_name"},
                                                             {edCountry, "city"},
                                                             {edPhone, "phone1"}};
  for (auto [edit, column] : columns) {
    edit->SetDataSource(DataSource1);
    edit->SetDataField(column);
  }
  // The navigator shares the edits' data source, so the four edits follow the row it moves to.
  IWDBNavigator1->SetDataSource(DataSource1);

  // Closed before the connection string is set and opened after it, so the rows are read from the
  // contacts database just named.
  ADOQuery1->Close();
  ADOConnection2->SetConnectionString(ContactsDatabase());
  ADOQuery1->Open();
}

void TIWForm2::btLoginClick(cmp::TObject*) {
  const std::string name = edName->GetText();
  // The password is not kept in the edit after the attempt; only the manager holds it.
  const std::string password = edPass->GetText();
  edPass->SetText("");
  // Checked after the password edit was emptied, so a typed password is dropped even when there is
  // no name to try.
  if (name.empty()) return;
  // The manager reads the access tables through these open ones, so they must be open before
  // Login.
  OpenAccessTables();
  // The framework renews the session id, cancels pending edits and records the client.
  const std::string device = web::RequestCookie(sec::TvixDeviceCookies::kCookieName);
  // Handed over before the attempt, because the throttle weighs it to tell the account's own
  // browser from a stranger's.
  vixSecurityManager1->SetDeviceCookie(device);
  // False does not have to mean a wrong password. The two second-factor cases are asked first,
  // since there the login is unfinished rather than refused; then comes a refusal with its own
  // text, and what remains is a wrong name or password, which the message does not tell apart.
  if (vixSecurityManager1->Login(name, password)) {
    ShowLoggedIn(device);
  } else if (vixTotpFactor1 && vixTotpFactor1->GetMustEnrol()) {
    lbStatus->SetCaption("set up a second factor to log in");
    // The login is picked up again in vixTotpDlg1Close when the enrolment page goes.
    vixTotpDlg1->Execute();
  } else if (vixTotpFactor1 && vixTotpFactor1->GetHeld()) {
    lbStatus->SetCaption("enter the code from your app");
    ShowCodeStep(true);
  } else if (!vixSecurityManager1->GetLoginRefusal().empty()) {
    lbStatus->SetCaption(vixSecurityManager1->GetLoginRefusal());
    FocusNext(edPass);
  } else {
    lbStatus->SetCaption("wrong password or username");
    FocusNext(edPass);
  }
}

// The common end of the password, passkey, provider and second-step logins; the manager must
// already hold the login. Device has to be the cookie of the current request, because it is
// compared with the one the manager now has.
void TIWForm2::ShowLoggedIn(const std::string& Device) {
  // The browser is the account's own from now on: strangers' failures no longer hold it up.
  const std::string& issued = vixSecurityManager1->GetDeviceCookie();
  if (issued != Device)
    web::SetResponseCookie(sec::TvixDeviceCookies::kCookieName, issued,
                           sec::TvixDeviceCookies::kMaxAgeSeconds);
  // A login through the provider, at once or after its second step: the provider's back
  // channel can end it from now on. Any other login drops what a provider once vouched for.
  if (vixSecurityManager1->GetOidcLogin() && !FOidcIdentity.Subject.empty())
    OidcLoggedIn(FOidcIdentity);
  else
    FOidcIdentity = {};
  // Brings the password fields back first; the buttons and caption are set afterwards to their
  // logged-in state.
  ShowCodeStep(false);
  lbStatus->SetCaption("logged in");
  btLogout->SetEnabled(true);
  btLogin->SetEnabled(false);
  btSecondFactor->SetVisible(vixTotpFactor1 != nullptr);
}

// Swaps the two sets of controls, which are opposites in visibility at any time. Turning the step
// off leaves the caption and the enabled state of the buttons to the caller.
void TIWForm2::ShowCodeStep(bool On) {
  // Designed beside the password, so that a designer can pick each; shown in its place.
  auto placeAt = [](web::TIWControl* c, const web::TIWControl* at, bool width) {
    c->SetLeft(at->GetLeft());
    c->SetTop(at->GetTop());
    if (width) c->SetWidth(at->GetWidth());
  };
  if (On) {
    placeAt(lbCode, lbPassword, false);
    placeAt(edCode, edPass, true);
    placeAt(btVerify, btLogin, true);
  }
  // Emptied in both directions, so a code from an earlier attempt is not shown again.
  edCode->SetText("");
  lbPassword->SetVisible(!On);
  edPass->SetVisible(!On);
  btLogin->SetVisible(!On);
  lbCode->SetVisible(On);
  edCode->SetVisible(On);
  btVerify->SetVisible(On);
  if (!On) return;
  btLogout->SetEnabled(true);  // the way back from the second step
  FocusNext(edCode);
}

void TIWForm2::btVerifyClick(cmp::TObject*) {
  // Trimmed, so a code pasted with spaces around it is still accepted as typed. The edit is then
  // emptied before the check, whatever its outcome.
  const std::string code = cmp::Trim(edCode->GetText());
  edCode->SetText("");
  if (!vixTotpFactor1) return;
  const std::string device = web::RequestCookie(sec::TvixDeviceCookies::kCookieName);
  // The code arrives in a later request than the password, so the cookie is read and handed over
  // afresh.
  vixSecurityManager1->SetDeviceCookie(device);
  // A wrong or throttled code stays on this step and may be tried again; when no login is waiting
  // any more, a further code would be useless and the password fields return.
  switch (vixTotpFactor1->CheckLoginCode(code)) {
    case sec::TvixTotpFactor::crAccepted:
      ShowLoggedIn(device);
      break;
    case sec::TvixTotpFactor::crRecoveryCode: {
      ShowLoggedIn(device);
      const int left = vixTotpFactor1->RecoveryCodesLeft(vixSecurityManager1->GetCurrentUser());
      // Replaces the plain caption ShowLoggedIn has just set. It must keep beginning with "logged
      // in", because vixTotpDlg1Close takes that prefix as the sign that the login was already
      // shown.
      lbStatus->SetCaption("logged in with a recovery code (" + std::to_string(left) + " left)");
      break;
    }
    case sec::TvixTotpFactor::crWrong:
      lbStatus->SetCaption("wrong code");
      FocusNext(edCode);
      break;
    case sec::TvixTotpFactor::crThrottled:
      lbStatus->SetCaption(vixTotpFactor1->GetRefusal());
      FocusNext(edCode);
      break;
    case sec::TvixTotpFactor::crNoLogin:
      ShowCodeStep(false);
      lbStatus->SetCaption("the login timed out; log in again");
      break;
  }
}

void TIWForm2::btSecondFactorAsyncClick(cmp::TObject*, cmp::TStringList*) {
  // RefreshLogin may have ended the login just before this click was handled, while the button was
  // still on the visitor's page.
  if (vixSecurityManager1->GetLoggedIn()) vixTotpDlg1->Execute();
}

// The dialog closes here both after enrolment during a login and after being opened by
// btSecondFactor. The caption tells them apart: after "set up a second factor to log in" the form
// still has to be switched by ShowLoggedIn, while one beginning "logged in" needs nothing more.
void TIWForm2::vixTotpDlg1Close(cmp::TObject*) {
  if (vixSecurityManager1->GetLoggedIn()) {
    // Enrolled at the login's second step: the login was completed on that page.
    if (!lbStatus->GetCaption().starts_with("logged in"))
      ShowLoggedIn(web::RequestCookie(sec::TvixDeviceCookies::kCookieName));
  } else {
    lbStatus->SetCaption("not logged in: a second factor is required");
  }
}

// Called before each way of logging in and by UnfoldState, with no Close in between, so it relies
// on Open accepting a table that is already open.
void TIWForm2::OpenAccessTables() {
  ADOTableUserAccess->Open();
  ADOTableGroups->Open();
  ADOGroupMembers->Open();
  ADOGroupAccess->Open();
}

void TIWForm2::btPasskeyLoginAsyncClick(cmp::TObject*, cmp::TStringList*) {
  lbStatus->SetCaption("waiting for your passkey");
  // BeginLogin makes the request for this site and the ceremony passes it to the browser. The
  // answer or an error comes back later in pkLoginResult.
  pkLogin->Start(secweb::TIWPasskeyCeremony::kGet, vixPasskeys1->BeginLogin(secweb::PasskeySite()));
}

void TIWForm2::pkLoginResult(cmp::TObject*, const std::string& Answer, const std::string& Error) {
  if (!Error.empty()) {
    // Drops the login that BeginLogin started, since no answer to it will be used.
    vixPasskeys1->Cancel();
    // An error caused by the page's address gets its own text; an empty result means some other
    // cause and the general message.
    const std::string address = secweb::TIWPasskeyCeremony::AddressProblem(Error);
    lbStatus->SetCaption(address.empty() ? "no passkey was used" : address);
    return;
  }
  OpenAccessTables();
  const std::string device = web::RequestCookie(sec::TvixDeviceCookies::kCookieName);
  vixSecurityManager1->SetDeviceCookie(device);
  // Raised for the length of FinishLogin, so the audit handlers call it a passkey login. The catch
  // lowers it as well; otherwise a later password login would be logged as a passkey's.
  FPasskeyLogin = true;
  bool ok;
  try {
    ok = vixPasskeys1->FinishLogin(Answer);
  } catch (...) {
    FPasskeyLogin = false;
    throw;
  }
  FPasskeyLogin = false;
  // A passkey stands for the password: a second factor the account has is still asked for.
  if (!ok && vixTotpFactor1 && vixTotpFactor1->GetMustEnrol()) {
    lbStatus->SetCaption("set up a second factor to log in");
    vixTotpDlg1->Execute();
    return;
  }
  if (!ok && vixTotpFactor1 && vixTotpFactor1->GetHeld()) {
    // A passkey login may come without a typed name, and the form will not post with its
    // required Name empty.
    edName->SetText(vixSecurityManager1->GetPendingUser());
    lbStatus->SetCaption("enter the code from your app");
    ShowCodeStep(true);
    return;
  }
  if (!ok) {
    lbStatus->SetCaption(vixPasskeys1->GetLastError());
    return;
  }
  ShowLoggedIn(device);
  // The name comes from the manager, because the visitor may not have typed one.
  edName->SetText(vixSecurityManager1->GetCurrentUser());
}

void TIWForm2::btOidcLoginClick(cmp::TObject*) {
  auto provider = Oidc();
  if (!provider) return;
  sec::TvixOidcStart start = provider->Begin();
  // An empty address means the sign-in could not be started, so the browser stays on the page and
  // nothing is kept.
  if (start.Url.empty()) {
    lbStatus->SetCaption(sec::kOidcUnavailable);
    return;
  }
  // Kept in the form because the answer arrives in a later request, and CanFold holds the form in
  // memory while it is there. A second click replaces it, so an answer to the earlier sign-in no
  // longer matches.
  FOidcPending = std::move(start.Pending);
  web::WebApplication()->GotoURL(start.Url);
}

void TIWForm2::OidcCallback(const std::string& Query) {
  auto provider = Oidc();
  if (!provider) return;
  OpenAccessTables();
  const std::string device = web::RequestCookie(sec::TvixDeviceCookies::kCookieName);
  vixSecurityManager1->SetDeviceCookie(device);
  // A failed answer is not turned away here: whatever Finish returns goes on to LoginOidc, so the
  // refusal takes the same path as others and its text comes from GetLoginRefusal.
  sec::TvixOidcIdentity id = provider->Finish(FOidcPending, sec::ParseQuery(Query));
  FOidcLogin = true;
  // Copied before the login, because the audit handler needs it during the call and id may be
  // moved from afterwards.
  FOidcDetail = id.Detail;
  bool ok;
  try {
    ok = vixSecurityManager1->LoginOidc(id);
  } catch (...) {
    // The detail may stay behind here without harm: the handler reads it only while the flag is
    // up, and the next callback overwrites it first.
    FOidcLogin = false;
    throw;
  }
  FOidcLogin = false;
  FOidcDetail.clear();
  // Kept while the login waits for its second step too, so that the session it becomes can be
  // ended through the provider's back channel and logged out at the provider.
  const bool held = !ok && vixTotpFactor1 && (vixTotpFactor1->GetMustEnrol() || vixTotpFactor1->GetHeld());
  // Has to come before ShowLoggedIn, which looks at the stored subject to decide whether to
  // register the login with the provider's back channel. A refused login stores an empty identity.
  FOidcIdentity = ok || held ? std::move(id) : sec::TvixOidcIdentity{};
  // The provider stands for the password: a second factor the account has is still asked for.
  if (!ok && vixTotpFactor1 && vixTotpFactor1->GetMustEnrol()) {
    lbStatus->SetCaption("set up a second factor to log in");
    vixTotpDlg1->Execute();
    return;
  }
  if (!ok && vixTotpFactor1 && vixTotpFactor1->GetHeld()) {
    // Nobody typed a name, and the login form will not post with its required Name empty.
    edName->SetText(vixSecurityManager1->GetPendingUser());
    lbStatus->SetCaption("enter the code from your app");
    ShowCodeStep(true);
    return;
  }
  if (!ok) {
    lbStatus->SetCaption(vixSecurityManager1->GetLoginRefusal());
    return;
  }
  ShowLoggedIn(device);
  edName->SetText(vixSecurityManager1->GetCurrentUser());
}

// Hands the query to the first main form among the session's forms; a session without one is
// simply redirected. The redirect also takes the answer out of the address, so reloading the page
// does not send it again.
web::http::TResponse OidcCallback(const web::http::TRequest& Request, web::TIWApplication& App) {
  for (web::TIWAppForm* form : App.Forms())
    if (auto* main = dynamic_cast<TIWForm2*>(form)) {
      main->OidcCallback(Request.Query);
      break;
    }
  return web::http::TResponse::Redirect("/");
}

void TIWForm2::btLogoutClick(cmp::TObject*) {
  // Signed on through the provider: logged out there too when the demo knows the way back.
  const std::string atProvider =
      vixSecurityManager1->GetOidcLogin() ? OidcLogoutUrl(FOidcIdentity.IdToken) : std::string();
  // The log-out button also serves as the way back from the second step, where nobody is logged in
  // yet; then no line is written, but Logout below still runs.
  if (vixSecurityManager1->GetLoggedIn())
    web::log::Audit("logout: " + Actor(vixSecurityManager1));
  // The provider's address and the audit line are worked out above, because both depend on the
  // login that ends here and the identity token is emptied next.
  vixSecurityManager1->Logout();
  FOidcIdentity = {};
  if (!atProvider.empty()) web::WebApplication()->GotoURL(atProvider);
  ShowCodeStep(false);
  btSecondFactor->SetVisible(false);
  lbStatus->SetCaption("logged out");
  edName->SetText("");
  edPass->SetText("");
  btLogout->SetEnabled(false);
  // The name was just emptied, so the button waits for typing again, as on a new form.
  btLogin->SetEnabled(false);
}

void TIWForm2::RefreshLogin() {
  // Other results leave the page as it is; only a login ended by the check changes what is shown.
  if (vixSecurityManager1->RefreshIfChanged() != sec::TvixSecurityManager::rrLoggedOut) return;
  ShowAccountGone();
}

void TIWForm2::UnfoldState(const std::string& State) {
  // As at the login: the manager reads the access tables through the form's open ones.
  OpenAccessTables();
  // RestoreLogin takes the string FoldState produced. When it cannot take the login up again, the
  // visitor sees the same message as after a refresh that ended it.
  if (!vixSecurityManager1->RestoreLogin(State)) ShowAccountGone();
}

// Brings the controls to the logged-out state after the manager has ended the login itself, so
// unlike btLogoutClick it does not call Logout or go to the provider.
void TIWForm2::ShowAccountGone() {
  web::log::Audit("logout, account disabled or removed: " + Actor(vixSecurityManager1));
  lbStatus->SetCaption("logged out: the account was disabled or removed");
  btSecondFactor->SetVisible(false);
  edName->SetText("");
  edPass->SetText("");
  btLogout->SetEnabled(false);
  btLogin->SetEnabled(false);
}

void TIWForm2::edNameAsyncKeyUp(cmp::TObject*, cmp::TStringList*) {
  // Follows the name both ways: deleting the last character turns the button off again.
  btLogin->SetEnabled(!edName->GetText().empty());
}

void TIWForm2::btChangePasswordAsyncClick(cmp::TObject*, cmp::TStringList*) {
  vixChangePasswordDlg1->Execute();
}

void TIWForm2::btFormPolicyAsyncClick(cmp::TObject*, cmp::TStringList*) {
  vixFormPolicyDlg1->Execute();
}

void TIWForm2::btPermissionsAsyncClick(cmp::TObject*, cmp::TStringList*) {
  vixSecurityDlg1->Execute();
}

// Acts for the picture alone and only when asked to secure it. The choice then rests on the
// manager's login state, not on Secure: secured with a user logged in gives the coloured file,
// otherwise the grey one. The last null test matters because a null component would equal a
// missing picture.
void TIWForm2::vixFormPolicy1CustomSecure(cmp::TObject*, cmp::TComponent* AComponent, bool Secure) {
  if (AComponent != IWImageFile1 || !Secure || !IWImageFile1) return;
  IWImageFile1->SetURL(vixSecurityManager1 && vixSecurityManager1->GetLoggedIn() ? kImageLoggedIn
                                                                                 : kImageLoggedOut);
}

}  // namespace demo
