// SPDX-License-Identifier: MIT
#include "HostForm.h"

#include "platform/web/ServerController.h"

namespace {
// Runs a login form whose components and event bindings come from a form file. The program stores
// the connection string here before any form exists; each form passes it to its connection in
// Loaded, and FormCreate opens the tables on it. The click handlers then go through Security and
// report in lbStatus, with btLogout enabled only after a login succeeds.
std::string gConnectionString;

// The value itself is not used; its initializer runs for its side effect, so the main form is set
// before the server starts.
const bool gRegistered = [] {
  web::SetAsMainForm<THostForm>();
  return true;
}();
}  // namespace

void SetSecurityDatabase(const std::string& ConnectionString) { gConnectionString = ConnectionString; }

// Ties the names to the members, which start as nullptr. A new component or handler needs its line
// here as well as its declaration.
CMP_REGISTER_CLASS(THostForm, b) {
  b.Field("lbStatus", &THostForm::lbStatus);
  b.Field("edName", &THostForm::edName);
  b.Field("edPass", &THostForm::edPass);
  b.Field("btLogin", &THostForm::btLogin);
  b.Field("btLogout", &THostForm::btLogout);
  b.Field("btChangePassword", &THostForm::btChangePassword);
  b.Field("pnSalaries", &THostForm::pnSalaries);
  b.Field("dbSecurity", &THostForm::dbSecurity);
  b.Field("tbPeople", &THostForm::tbPeople);
  b.Field("tbPeopleRights", &THostForm::tbPeopleRights);
  b.Field("tbTeams", &THostForm::tbTeams);
  b.Field("tbTeamRights", &THostForm::tbTeamRights);
  b.Field("tbTeamPeople", &THostForm::tbTeamPeople);
  b.Field("tbRights", &THostForm::tbRights);
  b.Field("Security", &THostForm::Security);
  b.Field("Policy", &THostForm::Policy);
  b.Field("ChangePasswordDlg", &THostForm::ChangePasswordDlg);
  b.Handler("FormCreate", &THostForm::FormCreate);
  b.Handler("btLoginClick", &THostForm::btLoginClick);
  b.Handler("btLogoutClick", &THostForm::btLogoutClick);
  b.Handler("btChangePasswordAsyncClick", &THostForm::btChangePasswordAsyncClick);
}

THostForm::THostForm(cmp::TComponent* AOwner) : TIWAppForm(AOwner) {
  LoadFromResource("HostForm.json");
}

// The form file names no database: the program decides where it lives.
void THostForm::Loaded() {
  TIWAppForm::Loaded();
  // Must precede FormCreate's opening of the tables, which need to know their database.
  dbSecurity->SetConnectionString(gConnectionString);
}

void THostForm::FormCreate(cmp::TObject*) {
  // The manager reads these tables at Login; they are opened first.
  for (db::TTable* t : {tbPeople, tbPeopleRights, tbTeams, tbTeamRights, tbTeamPeople, tbRights})
    t->Open();
  btLogout->SetEnabled(false);
}

void THostForm::btLoginClick(cmp::TObject*) {
  const std::string password = edPass->GetText();
  // Cleared before the login is tried, so the password does not stay in the edit whether it is
  // accepted or refused.
  edPass->SetText("");
  if (Security->Login(edName->GetText(), password)) {
    lbStatus->SetCaption("logged in as " + edName->GetText());
    btLogout->SetEnabled(true);
  } else {
    lbStatus->SetCaption("login refused");
  }
}

void THostForm::btLogoutClick(cmp::TObject*) {
  Security->Logout();
  lbStatus->SetCaption("logged out");
  btLogout->SetEnabled(false);
}

void THostForm::btChangePasswordAsyncClick(cmp::TObject*, cmp::TStringList*) {
  ChangePasswordDlg->Execute();
}
