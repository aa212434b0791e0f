// SPDX-License-Identifier: MIT
// The manager's password rules in the two forms that set passwords: the meter on key-ups, the
// refusal sentence on OK, and the event the change-password dialog fires. In-process, on SQLite.
#include <gtest/gtest.h>

#include "WebUiFixture.h"
#include "webui/uIWChangePasswordForm.h"
#include "webui/uIWEditUserForm.h"

using namespace secweb;
using namespace webuitest;

namespace {

// Runs both password forms in-process by posting the events a browser would send and then reading
// the form's labels, the user table and the recorded events. The rules stay off until a test calls
// Rules(true). Most tests first reach a form through the host page, then post key-ups or OK to it.
// CanLogIn proves what was really stored, and it ends the login it makes, so it belongs at the end
// of a test.
constexpr const char* kStrong = "violet Tuesday lantern";

class PasswordRulesTest : public TSessionTest {
 protected:
  void SetUp() override {
    TSessionTest::SetUp();
    Page->Host->AddUser("alice", "secret");  // full name "alice Example"
    // A wrong sender is recorded in the text itself, as "alice (wrong sender)", so comparing
    // Changed with the plain name checks the sender too.
    Page->ChangePasswordDlg->SetOnPasswordChanged([this](cmp::TObject* s, const std::string& u) {
      Changed.push_back(u + (s == Page->ChangePasswordDlg ? "" : " (wrong sender)"));
    });
  }
  void Rules(bool on) { M().GetPasswordPolicy()->SetActive(on); }
  sectest::THostForm& H() { return *Page->Host; }

  // Logs in through the page with "secret", which has six characters and would fail the rules;
  // they do not apply to logging in. The result is null when another form is active, so callers
  // assert it before use.
  TIWChangePasswordForm* OpenChangePassword() {
    Session->Submit("btLogin", "click", {{"edUser", "alice"}, {"edPass", "secret"}});
    EXPECT_TRUE(M().GetLoggedIn());
    Session->Submit("btChangePassword");
    return dynamic_cast<TIWChangePasswordForm*>(App->ActiveForm());
  }
  // Both new fields get the same text, so a refusal cannot come from a mismatch. The current
  // password is fixed as "secret", which holds until the first change that succeeds.
  void Ok(const std::string& next) {
    Session->Submit("btOK", "click",
                    {{"edCurrentPassword", "secret"}, {"edNewPassword", next}, {"edConfirmPassword", next}});
  }
  bool CanLogIn(const std::string& user, const std::string& password) {
    bool ok = M().Login(user, password);
    M().Logout();
    return ok;
  }

  std::vector<std::string> Changed;
};

TEST_F(PasswordRulesTest, ChangePasswordRefusesAWeakOneWithItsReasonAndKeepsTheOld) {
  Rules(true);
  TIWChangePasswordForm* f = OpenChangePassword();
  ASSERT_NE(f, nullptr);
  const std::string before = StoredPassword("alice");
  // Each entry gets past the checks before its own: "iloveyou" has exactly the 8 characters
  // required and fails as a common one, and "Example-rocks-42" lacks the user name but holds a
  // word of "alice Example".
  const std::pair<const char*, const char*> refused[] = {
      {"short", "Use at least 8 characters."},
      {"iloveyou", sec::kPasswordCommon},
      {"Example-rocks-42", sec::kPasswordHasFullName},  // from his row
      {"ALICE-rocks-42", sec::kPasswordHasUserName},
  };
  for (auto [password, reason] : refused) {
    Ok(password);
    EXPECT_EQ(App->ActiveForm(), f) << password;
    EXPECT_EQ(f->lbMessage->GetCaption(), reason) << password;
    EXPECT_EQ(StoredPassword("alice"), before) << password;
  }
  EXPECT_TRUE(Changed.empty());
  // The form that refused four times still accepts a good password, and Changed then holds one
  // entry, not five.
  Ok(kStrong);
  EXPECT_EQ(App->ActiveForm(), Page);
  EXPECT_TRUE(CanLogIn("alice", kStrong));
  EXPECT_EQ(Changed, std::vector<std::string>{"alice"});
}

TEST_F(PasswordRulesTest, TheMeterFollowsKeyUpsAndTheServerKeepsNothingTyped) {
  Rules(true);
  TIWChangePasswordForm* f = OpenChangePassword();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->lbStrength->GetVisible());
  EXPECT_TRUE(f->IWRegionMeter->GetVisible());
  // Posts one key-up and returns the bar's width. The text travels with the event, yet the edit
  // must be empty on the server afterwards.
  auto type = [&](const std::string& text) {
    web::TEventResult r = Session->Async("edNewPassword", "keyup", {{"edNewPassword", text}});
    EXPECT_EQ(r.Status, web::TEventResult::Done) << r.Error;
    EXPECT_EQ(f->edNewPassword->GetText(), "");
    return f->IWRegionMeterBar->GetWidth();
  };
  const int64_t weak = type("iloveyou");
  EXPECT_EQ(f->lbStrength->GetCaption(), "Strength: very weak.");
  EXPECT_EQ(f->lbMessage->GetCaption(), sec::kPasswordCommon);  // why OK would refuse it
  const int64_t strong = type(kStrong);
  EXPECT_EQ(f->lbStrength->GetCaption(), "Strength: strong.");
  EXPECT_EQ(f->lbMessage->GetCaption(), "");
  EXPECT_GT(strong, weak);
  EXPECT_GT(weak, 0);
  // An empty field is not rated as weak: the bar goes to 0 and the caption is cleared.
  EXPECT_EQ(type(""), 0);
  EXPECT_EQ(f->lbStrength->GetCaption(), "");
  const std::string html = App->RenderActivePage();
  EXPECT_EQ(html.find("lantern"), std::string::npos);
}

TEST_F(PasswordRulesTest, WithoutRulesTheFormIsAsDesignedAndTakesAnyPassword) {
  TIWChangePasswordForm* f = OpenChangePassword();
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->lbStrength->GetVisible());
  EXPECT_FALSE(f->IWRegionMeter->GetVisible());
  // One character is enough here, as no rule is active.
  Ok("a");
  EXPECT_EQ(App->ActiveForm(), Page);
  EXPECT_TRUE(CanLogIn("alice", "a"));
  EXPECT_EQ(Changed, std::vector<std::string>{"alice"});  // the change is reported all the same
}

TEST_F(PasswordRulesTest, EditUserChecksAgainstTheNamesTypedInTheForm) {
  Rules(true);
  Session->Submit("btPermissions");
  Session->Submit("btAddUser");
  auto* e = dynamic_cast<TIWEditUserForm*>(App->ActiveForm());
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->lbStrength->GetVisible());
  // A browser posts a check box only when it is checked, so cbEnabled has to be sent as "on".
  auto values = [e](const std::string& password) {
    return web::TPostedValues{{"edUserName", "dora"},
                              {"edFullName", "Dora Marquez"},
                              {"edPassword", password},
                              {"edVerify", password},
                              {e->cbEnabled->HTMLName(), "on"}};
  };
  // dora has no row yet, so the match on "marquez" can only come from the full name posted with
  // the event, letter case ignored.
  Session->Async("edPassword", "keyup", values("marquez-and-7"));
  EXPECT_EQ(e->lbStrength->GetCaption().find("Strength: "), 0u);
  EXPECT_EQ(e->lbMessage->GetCaption(), sec::kPasswordHasFullName);
  EXPECT_EQ(e->edPassword->GetText(), "");

  Session->Submit("cbOK", "click", values("marquez-and-7"));
  EXPECT_EQ(App->ActiveForm(), e);
  EXPECT_EQ(e->lbMessage->GetCaption(), sec::kPasswordHasFullName);
  EXPECT_EQ(H().Users->State(), db::dsInsert);  // not posted, still editable

  web::TEventResult r = Session->Submit("cbOK", "click", values(kStrong));
  ASSERT_NE(App->ActiveForm(), e) << r.Alert;
  EXPECT_TRUE(CanLogIn("dora", kStrong));
}

TEST_F(PasswordRulesTest, EditUserWithAnEmptyPasswordKeepsTheStoredOneWhateverTheRules) {
  Rules(true);
  // An empty password passes even a minimum of 20, and "secret" still logs in below.
  M().GetPasswordPolicy()->SetMinLength(20);
  Session->Submit("btPermissions");
  Session->Submit("btAddUser");
  Session->Submit("cbOK", "click",
                  {{"edUserName", "erin"}, {"edFullName", ""}, {"edPassword", ""}, {"edVerify", ""}});
  EXPECT_EQ(dynamic_cast<TIWEditUserForm*>(App->ActiveForm()), nullptr);
  EXPECT_TRUE(CanLogIn("alice", "secret"));  // a seeded password keeps working
}

}  // namespace
