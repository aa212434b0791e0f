// SPDX-License-Identifier: MIT
#pragma once
// TIWForm2: the demo's main form, one per session. It holds the whole security set-up of the
// demo (connections, the six security tables, the security manager, the form policy and the
// dialogs) and shows a login panel, a small customer viewer protected by the form policy and
// the buttons that open the administration dialogs. Its layout is the embedded form file
// Unit2.json; the session owns the form.
#include "core/uFormPolicy.h"
#include "core/uOidc.h"
#include "core/uPasskeyLogin.h"
#include "core/uSecControl.h"
#include "platform/data/DB.h"
#include "platform/web/AppForm.h"
#include "platform/web/HttpMessage.h"
#include "platform/web/DBCtrls.h"
#include "platform/web/Region.h"
#include "platform/web/StdCtrls.h"
#include "webui/uIWChangePasswordDlg.h"
#include "webui/uIWFormPolicyDlg.h"
#include "webui/uIWPasskey.h"
#include "webui/uIWSecDlg.h"
#include "webui/uIWTotpDlg.h"

namespace demo {

class TIWForm2 : public web::TIWAppForm {
  CMP_CLASS(TIWForm2, web::TIWAppForm)
 public:
  explicit TIWForm2(cmp::TComponent* AOwner);
  ~TIWForm2() override;

  // Points the connections at the data folder before the components' own Loaded opens them.
  void Loaded() override;
  // Nothing half done (a login's second step, a passkey ceremony, a typed password): what a
  // visitor did is in the controls, and a login is kept by its user's name (FoldState).
  bool CanFold() const override;
  std::string FoldState() const override;
  std::string FoldKey() const override;
  // Takes the login up again from the tables; a user removed or disabled meanwhile is shown
  // logged out, as RefreshLogin shows it.
  void UnfoldState(const std::string& State) override;

  void IWAppFormCreate(cmp::TObject* Sender);
  void btLoginClick(cmp::TObject* Sender);
  void btLogoutClick(cmp::TObject* Sender);
  void btPasskeyLoginAsyncClick(cmp::TObject* Sender, cmp::TStringList* EventParams);
  void pkLoginResult(cmp::TObject* Sender, const std::string& Answer, const std::string& Error);
  // Single sign-on: the button sends the browser to the provider, which sends it back to the
  // callback address (OidcCallback below).
  void btOidcLoginClick(cmp::TObject* Sender);
  // The provider's answer (the callback's query, undecoded) to the sign-in this session started.
  void OidcCallback(const std::string& Query);
  // What the provider said of the person logged in through it (for logging out there); empty
  // after any other login or a logout.
  const sec::TvixOidcIdentity& OidcIdentity() const { return FOidcIdentity; }
  void edNameAsyncKeyUp(cmp::TObject* Sender, cmp::TStringList* EventParams);
  void btChangePasswordAsyncClick(cmp::TObject* Sender, cmp::TStringList* EventParams);
  void btFormPolicyAsyncClick(cmp::TObject* Sender, cmp::TStringList* EventParams);
  void btPermissionsAsyncClick(cmp::TObject* Sender, cmp::TStringList* EventParams);
  // The login's second step: a one-time or recovery code after a right password.
  void btVerifyClick(cmp::TObject* Sender);
  void btSecondFactorAsyncClick(cmp::TObject* Sender, cmp::TStringList* EventParams);
  // The enrolment page went: the login may have been completed there.
  void vixTotpDlg1Close(cmp::TObject* Sender);
  void vixFormPolicy1CustomSecure(cmp::TObject* Sender, cmp::TComponent* AComponent, bool Secure);
  // Brings the login up to date with the tables before each request.
  void RefreshLogin();

  // Writes logins, log-outs and the dialogs' changes to the audit log.
  void AuditSecurityEvents();
  // A policy of this form as the audit log shows it: "paHide [edPhone,btSave]".
  std::string PolicyText(const std::string& Policy) const;
  // Logs a warning for each control a policy names that the form lacks (once per process).
  void WarnOfMissingPolicyControls();
  // Shows the code field in place of the password (On) or the password again.
  void ShowCodeStep(bool On);
  // What a completed login shows; Device is the device cookie the browser brought.
  void ShowLoggedIn(const std::string& Device);

  // Controls, bound by name when the form file is read; owned by the form.
  web::TIWLabel* lbTitle = nullptr;
  web::TIWRegion* IWRegion1 = nullptr;
  web::TIWRegion* IWRegion2 = nullptr;
  web::TIWRegion* IWRegion3 = nullptr;
  web::TIWLabel* lbCaption = nullptr;
  web::TIWDBNavigator* IWDBNavigator1 = nullptr;
  web::TIWLabel* lbCompany = nullptr;
  web::TIWLabel* lbContact = nullptr;
  web::TIWLabel* lbCountry = nullptr;
  web::TIWLabel* lbPhone = nullptr;
  web::TIWDBEdit* edCompany = nullptr;
  web::TIWDBEdit* edContact = nullptr;
  web::TIWDBEdit* edCountry = nullptr;
  web::TIWDBEdit* edPhone = nullptr;
  web::TIWLabel* IWLabel4 = nullptr;
  web::TIWText* IWText1 = nullptr;
  web::TIWImageFile* IWImageFile1 = nullptr;
  web::TIWLabel* lbStatus = nullptr;
  web::TIWLabel* lbName = nullptr;
  web::TIWEdit* edName = nullptr;
  web::TIWLabel* lbPassword = nullptr;
  web::TIWEdit* edPass = nullptr;
  web::TIWButton* btLogin = nullptr;
  web::TIWButton* btLogout = nullptr;
  web::TIWButton* btPasskeyLogin = nullptr;
  web::TIWButton* btOidcLogin = nullptr;
  secweb::TIWPasskeyCeremony* pkLogin = nullptr;
  web::TIWButton* btChangePassword = nullptr;
  web::TIWButton* btFormPolicy = nullptr;
  web::TIWButton* btPermissions = nullptr;
  web::TIWLabel* lbHelp = nullptr;
  web::TIWLabel* IWLabel1 = nullptr;
  web::TIWLabel* IWLabel2 = nullptr;
  web::TIWLabel* IWLabel3 = nullptr;
  web::TIWButton* btSecondFactor = nullptr;
  web::TIWLabel* lbCode = nullptr;
  web::TIWEdit* edCode = nullptr;
  web::TIWButton* btVerify = nullptr;

  // Non-visual components; owned by the form.
  db::TConnection* ADOConnection1 = nullptr;
  db::TTable* ADOPermissions = nullptr;
  db::TTable* ADOTableUsers = nullptr;
  db::TTable* ADOTableUserAccess = nullptr;
  db::TTable* ADOTableGroups = nullptr;
  db::TTable* ADOGroupAccess = nullptr;
  db::TTable* ADOGroupMembers = nullptr;
  db::TDataSource* dsADOPermissions = nullptr;
  db::TDataSource* dsUsers = nullptr;
  db::TDataSource* dsUserAccess = nullptr;
  db::TDataSource* dsGroups = nullptr;
  db::TDataSource* dsGroupAccess = nullptr;
  db::TDataSource* dsGroupMembers = nullptr;
  db::TConnection* ADOConnection2 = nullptr;
  // The customer rows: a table rather than a query, so the permitted edits can be written back.
  db::TTable* ADOQuery1 = nullptr;
  db::TDataSource* DataSource1 = nullptr;
  sec::TvixSecurityManager* vixSecurityManager1 = nullptr;
  sec::TvixFormPolicy* vixFormPolicy1 = nullptr;
  secweb::TvixIWFormPolicyDlg* vixFormPolicyDlg1 = nullptr;
  secweb::TvixIWSecurityDlg* vixSecurityDlg1 = nullptr;
  secweb::TvixIWChangePasswordDlg* vixChangePasswordDlg1 = nullptr;
  sec::TvixTotpFactor* vixTotpFactor1 = nullptr;
  secweb::TvixIWTotpDlg* vixTotpDlg1 = nullptr;
  sec::TvixPasskeys* vixPasskeys1 = nullptr;

 private:
  void OpenAccessTables();
  // The user was logged out because his account was disabled or removed.
  void ShowAccountGone();
  bool FPasskeyLogin = false;  // the login under way is a passkey's, for the audit line
  bool FOidcLogin = false;     // the login under way is the provider's, for the audit line
  std::string FOidcDetail;     // why the provider's login under way was refused, for the log
  sec::TvixOidcPending FOidcPending;  // the sign-in started at the provider, good once
  sec::TvixOidcIdentity FOidcIdentity;
};

// The callback route: the provider's answer handed to the session's main form, then the page.
web::http::TResponse OidcCallback(const web::http::TRequest& Request, web::TIWApplication& App);

}  // namespace demo
