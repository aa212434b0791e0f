// SPDX-License-Identifier: MIT
#pragma once
// The example's one form: a login, a panel that only the payroll team sees, and the
// change-password dialog. Its layout and its whole security set-up are the form file
// HostForm.json; the code only binds the handlers.
#include "core/uFormPolicy.h"
#include "core/uSecControl.h"
#include "platform/data/DB.h"
#include "platform/web/AppForm.h"
#include "platform/web/Region.h"
#include "platform/web/StdCtrls.h"
#include "webui/uIWChangePasswordDlg.h"

class THostForm : public web::TIWAppForm {
  CMP_CLASS(THostForm, web::TIWAppForm)
 public:
  explicit THostForm(cmp::TComponent* AOwner);
  void Loaded() override;

  void FormCreate(cmp::TObject* Sender);
  void btLoginClick(cmp::TObject* Sender);
  void btLogoutClick(cmp::TObject* Sender);
  void btChangePasswordAsyncClick(cmp::TObject* Sender, cmp::TStringList* EventParams);

  web::TIWLabel* lbStatus = nullptr;
  web::TIWEdit* edName = nullptr;
  web::TIWEdit* edPass = nullptr;
  web::TIWButton* btLogin = nullptr;
  web::TIWButton* btLogout = nullptr;
  web::TIWButton* btChangePassword = nullptr;
  web::TIWRegion* pnSalaries = nullptr;
  db::TConnection* dbSecurity = nullptr;
  db::TTable* tbPeople = nullptr;
  db::TTable* tbPeopleRights = nullptr;
  db::TTable* tbTeams = nullptr;
  db::TTable* tbTeamRights = nullptr;
  db::TTable* tbTeamPeople = nullptr;
  db::TTable* tbRights = nullptr;
  sec::TvixSecurityManager* Security = nullptr;
  sec::TvixFormPolicy* Policy = nullptr;
  secweb::TvixIWChangePasswordDlg* ChangePasswordDlg = nullptr;
};

// The database the forms open; set once by main before the server starts.
void SetSecurityDatabase(const std::string& ConnectionString);
