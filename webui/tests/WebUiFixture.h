#pragma once
// The dialogs' tests drive them from a host page like the demo's: a web form with a login and
// buttons that open the dialogs, over a real SQLite database shaped like the demo's.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SecFixture.h"
#include "platform/web/Application.h"
#include "platform/web/StdCtrls.h"
#include "webui/uIWChangePasswordDlg.h"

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
  web::TIWEdit* edUser = nullptr;
  web::TIWEdit* edPass = nullptr;
  web::TIWButton* btLogin = nullptr;
  web::TIWButton* btLogout = nullptr;
  web::TIWButton* btChangePassword = nullptr;
  web::TIWLabel* lbStatus = nullptr;
};

// A session with a host page shown, in-process.
class TSessionTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Posts an event to the active form, then frees what it released.
  web::TEventResult Post(const std::string& control, const std::string& kind = "click",
                         web::TPostedValues values = {}, bool async = false);
  sec::TvixSecurityManager& M() { return *Page->Host->Manager; }
  // The stored password column of a user.
  std::string StoredPassword(const std::string& login);

  std::unique_ptr<sectest::TTestDatabase> Db;
  std::unique_ptr<web::TIWApplication> App;
  std::unique_ptr<web::TSessionScope> Scope;
  THostPage* Page = nullptr;  // the session's
};

}  // namespace webuitest
