// SPDX-License-Identifier: MIT
#pragma once
// A host page like the demo's for the dialogs' tests and their test host program: a web form
// with a login and buttons that open the dialogs, over a real database shaped like the demo's.
#include <memory>
#include <string>

#include "SecFixture.h"
#include "platform/web/AppForm.h"
#include "platform/web/StdCtrls.h"
#include "webui/uIWChangePasswordDlg.h"
#include "webui/uIWSecDlg.h"

namespace webuitest {

// The host page. Each instance has its own tables and security manager (held in Host), as each
// session of the demo has; the database is the one named by ConnectionString.
class THostPage : public web::TIWAppForm {
  CMP_CLASS(THostPage, web::TIWAppForm)
 public:
  explicit THostPage(cmp::TComponent* AOwner);
  ~THostPage() override;

  static std::string ConnectionString;

  std::unique_ptr<sectest::THostForm> Host;
  secweb::TvixIWChangePasswordDlg* ChangePasswordDlg = nullptr;
  secweb::TvixIWSecurityDlg* SecurityDlg = nullptr;
  web::TIWEdit* edUser = nullptr;
  web::TIWEdit* edPass = nullptr;
  web::TIWButton* btLogin = nullptr;
  web::TIWButton* btLogout = nullptr;
  web::TIWButton* btChangePassword = nullptr;
  web::TIWButton* btPermissions = nullptr;
  web::TIWLabel* lbStatus = nullptr;
};

}  // namespace webuitest
