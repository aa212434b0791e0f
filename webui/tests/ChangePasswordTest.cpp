// SPDX-License-Identifier: MIT
// The change-password dialog: its component, the form it opens, and OK and Cancel, in-process.
#include <gtest/gtest.h>

#include "WebUiFixture.h"
#include "core/uPasswordHash.h"
#include "platform/components/FormFile.h"
#include "platform/web/InternalFiles.h"
#include "webui/uIWChangePasswordForm.h"

using namespace secweb;
using namespace webuitest;

namespace {

// Drives the dialog through a session: the tests submit button clicks with edit values, then look
// at the active form, its message and the stored password. SetUp adds alice and bob after the base
// fixture has built the page. The usual order is LogIn, Open, Ok, because Open clicks a button of
// the host page and Ok one of the form it opened. CanLogIn logs the manager out, so it belongs
// after the steps that need a login.
class ChangePasswordTest : public TSessionTest {
 protected:
  void SetUp() override {
    TSessionTest::SetUp();
    Page->Host->AddUser("alice", "secret");
    Page->Host->AddUser("bob", "pw");
  }

  // A failed assertion leaves only this helper, so the calling test still runs on after it.
  void LogIn(const std::string& user, const std::string& password) {
    Session->Submit("btLogin", "click", {{"edUser", user}, {"edPass", password}});
    ASSERT_TRUE(M().GetLoggedIn()) << user;
  }
  // The cast gives null when another form is active. That is recorded as a failure but still
  // returned, so a caller that uses the pointer relies on the click having opened the dialog.
  TIWChangePasswordForm* Open() {
    Session->Submit("btChangePassword");
    auto* f = dynamic_cast<TIWChangePasswordForm*>(App->ActiveForm());
    EXPECT_NE(f, nullptr);
    return f;
  }
  web::TEventResult Ok(const std::string& current, const std::string& next,
                       const std::string& confirm) {
    return Session->Submit(
        "btOK", "click",
        {{"edCurrentPassword", current}, {"edNewPassword", next}, {"edConfirmPassword", confirm}});
  }
  // Asks the manager directly, without the page. The result is kept before Logout, which runs
  // whether or not the login succeeded and also ends a login made earlier by LogIn.
  bool CanLogIn(const std::string& user, const std::string& password) {
    bool ok = M().Login(user, password);
    M().Logout();
    return ok;
  }

  TvixIWChangePasswordDlg& Dlg() { return *Page->ChangePasswordDlg; }
};

TEST_F(ChangePasswordTest, DefaultsAndCaptionsStoredWithTheHostForm) {
  auto* d = new TvixIWChangePasswordDlg(Page->Host.get());
  // The copy read back from text is searched by this name.
  d->SetName("Dlg");
  EXPECT_EQ(d->GetTitleCaption(), "Change Password");
  EXPECT_EQ(d->GetCurrentPasswordCaption(), "Current password:");
  EXPECT_EQ(d->GetNewPasswordCaption(), "New password:");
  EXPECT_EQ(d->GetConfirmPasswordCaption(), "Confirm password");
  EXPECT_EQ(d->GetOKButtonCaption(), "OK");
  EXPECT_EQ(d->GetCancelButtonCaption(), "Cancel");
  EXPECT_EQ(d->GetSecurityManager(), nullptr);
  EXPECT_EQ(d->GetLayoutMgr(), nullptr);

  d->SetSecurityManager(&M());
  d->SetOKButtonCaption("Save");
  d->SetTitleCaption("");  // an empty caption is not kept: the default comes back
  std::string text = cmp::WriteComponent(*Page->Host);
  std::unique_ptr<cmp::TComponent> copy(cmp::CreateComponentFromText(text, nullptr));
  auto* read = dynamic_cast<TvixIWChangePasswordDlg*>(copy->FindComponent("Dlg"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetOKButtonCaption(), "Save");
  EXPECT_EQ(read->GetTitleCaption(), "Change Password");
  ASSERT_NE(read->GetSecurityManager(), nullptr);
  // The link is compared by the manager's name and not by address, since the copy is built from
  // the text alone.
  EXPECT_EQ(read->GetSecurityManager()->GetName(), "vixSecurityManager1");
}

TEST_F(ChangePasswordTest, ExecuteWithoutManagerRaisesAndOpensNothing) {
  // Counted before the call, so a form created by the failing Execute and left behind would show
  // even if it never became active.
  auto forms = App->Forms().size();
  Dlg().SetSecurityManager(nullptr);
  try {
    Dlg().Execute();
    // FAIL records the failure and returns; by default it does not throw, so the handler below
    // cannot mistake it for the expected exception.
    FAIL() << "no exception";
  } catch (const cmp::Exception& e) {
    EXPECT_STREQ(e.what(), "You must specify a Security Controller");
  }
  EXPECT_EQ(App->Forms().size(), forms);
  EXPECT_EQ(App->ActiveForm(), Page);
  // Through the page: the message reaches the browser as an alert, the host page stays.
  web::TEventResult r = Session->Submit("btChangePassword");
  EXPECT_EQ(r.Alert, "You must specify a Security Controller");
  EXPECT_EQ(App->ActiveForm(), Page);
}

TEST_F(ChangePasswordTest, RemovedManagerAndLayoutAreCleared) {
  auto* layout = new web::TIWContainerLayout(Page->Host.get());
  Dlg().SetLayoutMgr(layout);
  delete layout;
  EXPECT_EQ(Dlg().GetLayoutMgr(), nullptr);
  delete Page->Host->Manager;
  // The delete leaves this pointer dangling, so it is set to null by hand. The dialog's own
  // reference has to clear itself, which the next check proves.
  Page->Host->Manager = nullptr;
  EXPECT_EQ(Dlg().GetSecurityManager(), nullptr);
  EXPECT_THROW(Dlg().Execute(), cmp::Exception);
}

TEST_F(ChangePasswordTest, ExecuteShowsTheFormWithCaptionsAndNoPassword) {
  LogIn("alice", "secret");
  auto* layout = new web::TIWContainerLayout(Page);
  Dlg().SetLayoutMgr(layout);
  // The angle brackets test escaping: the label keeps the caption as given, while the rendered
  // page must hold &lt;one&gt; in their place.
  Dlg().SetCurrentPasswordCaption("Old <one>:");
  Dlg().SetTitleCaption("Your password");
  // False does not mean a refusal here: the form is already active, and the user's answer comes
  // with a later event.
  EXPECT_FALSE(Dlg().Execute());
  auto* f = dynamic_cast<TIWChangePasswordForm*>(App->ActiveForm());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Dlg().LastForm(), f);
  EXPECT_EQ(f->GetTitle(), "Your password");
  EXPECT_EQ(f->GetLayoutMgr(), layout);
  EXPECT_EQ(f->GetSecurityManager(), &M());
  EXPECT_EQ(f->lbCurrentPassword->GetCaption(), "Old <one>:");
  EXPECT_EQ(f->lbNewPassword->GetCaption(), "New password:");
  EXPECT_EQ(f->lbConfirmPassword->GetCaption(), "Confirm password");
  // This label keeps its text although the title was changed above, so it does not follow the
  // title caption.
  EXPECT_EQ(f->lbFormPolicy->GetCaption(), "Change Password");
  EXPECT_EQ(f->btOK->GetCaption(), "OK");
  EXPECT_EQ(f->btCancel->GetCaption(), "Cancel");
  EXPECT_EQ(f->GetWidth(), 555);
  EXPECT_EQ(f->edNewPassword->GetTabOrder(), 3);
  EXPECT_TRUE(f->edConfirmPassword->GetPasswordPrompt());
  EXPECT_EQ(f->edCurrentPassword->GetParent(), f->IWRegion1);

  EXPECT_EQ(web::gInternalFiles.AddressOf("iw_gfx_PERMISSION"), "/files/permission.gif");
  auto gif = web::gInternalFiles.Find("/files/permission.gif");
  ASSERT_TRUE(gif.has_value());
  // GIF89a is the signature that starts a GIF file, so this checks the served bytes and not just
  // the address.
  EXPECT_EQ(gif->Data.substr(0, 6), "GIF89a");

  std::string html = App->RenderActivePage();
  EXPECT_NE(html.find("<title>Your password</title>"), std::string::npos);
  EXPECT_NE(html.find("Old &lt;one&gt;:"), std::string::npos);
  EXPECT_EQ(html.find("secret"), std::string::npos);
  // A wrong try comes back with empty edits, and nothing typed is kept on the server.
  Ok("secret", "typed-new", "typed-other");
  // That try fails on the confirmation alone, because the current password was right and only the
  // two new ones differ.
  html = App->RenderActivePage();
  for (const char* pw : {"secret", "typed-new", "typed-other"})
    EXPECT_EQ(html.find(pw), std::string::npos) << pw;
  EXPECT_EQ(f->edNewPassword->GetText(), "");
}

// One refused attempt: the three texts typed, whether alice is still logged in when the dialog
// opens, and the message the form must show.
struct RefusalCase {
  const char* name;
  bool loggedIn;
  const char* current;
  const char* next;
  const char* confirm;
  const char* message;
};
// GoogleTest finds this overload by the argument's type and prints the case's name in its output
// instead of the raw bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ChangePasswordRefusal : public ChangePasswordTest,
                              public testing::WithParamInterface<RefusalCase> {};

TEST_P(ChangePasswordRefusal, KeepsThePasswordAndTheFormAndSaysWhy) {
  const RefusalCase& c = GetParam();
  LogIn("alice", "secret");
  // The logout comes before Open, so the dialog also opens with nobody logged in, and the refusal
  // comes only at OK.
  if (!c.loggedIn) Session->Submit("btLogout");
  TIWChangePasswordForm* f = Open();
  const std::string before = StoredPassword("alice");
  web::TEventResult r = Ok(c.current, c.next, c.confirm);
  // A refusal is an event handled normally: the reason appears in the form's label and the form
  // stays active.
  EXPECT_EQ(r.Status, web::TEventResult::Done);
  EXPECT_EQ(App->ActiveForm(), f);
  EXPECT_EQ(f->lbMessage->GetCaption(), c.message);
  EXPECT_EQ(StoredPassword("alice"), before);
  // The user can try again on the same form.
  if (c.loggedIn) {
    // The values are now right, so the same form must accept them and close. With nobody logged in
    // no retry could succeed, hence the condition.
    Ok("secret", "n3w", "n3w");
    EXPECT_EQ(App->ActiveForm(), Page);
    EXPECT_TRUE(CanLogIn("alice", "n3w"));
  }
}

// Each case has a single thing wrong. "Secret" differs from the stored "secret" only in letter
// case, and "n3W" from "n3w" likewise, so both comparisons must be case sensitive here. The first
// case types valid values, which leaves the missing login as the only reason to refuse. The names
// become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ChangePasswordRefusal,
                         testing::Values(RefusalCase{"NobodyLoggedIn", false, "secret", "n3w",
                                                     "n3w", TIWChangePasswordForm::kNotLoggedIn},
                                         RefusalCase{"WrongCurrent", true, "Secret", "n3w", "n3w",
                                                     TIWChangePasswordForm::kWrongPassword},
                                         RefusalCase{"EmptyCurrent", true, "", "n3w", "n3w",
                                                     TIWChangePasswordForm::kWrongPassword},
                                         RefusalCase{"ConfirmationDiffers", true, "secret", "n3w",
                                                     "n3W",
                                                     TIWChangePasswordForm::kConfirmMismatch}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChangePasswordTest, OkStoresAHashOfTheNewPasswordAndReturnsToTheHost) {
  LogIn("alice", "secret");
  Open();
  // The spaces at both ends matter: trimming on the way to the store would let "n3w pass" log in
  // below.
  Ok("secret", " n3w pass ", " n3w pass ");
  EXPECT_EQ(App->ActiveForm(), Page);
  const std::string stored = StoredPassword("alice");
  EXPECT_TRUE(sec::IsPasswordHash(stored));
  EXPECT_EQ(stored.find("n3w"), std::string::npos);
  EXPECT_FALSE(CanLogIn("alice", "secret"));
  EXPECT_FALSE(CanLogIn("alice", "n3w pass"));  // taken exactly as typed
  EXPECT_TRUE(CanLogIn("alice", " n3w pass "));
  EXPECT_TRUE(CanLogIn("bob", "pw"));  // nobody else's password moved
}

TEST_F(ChangePasswordTest, ASecondChangeInTheSameLoginTakesTheNewPasswordAsCurrent) {
  LogIn("alice", "secret");
  Open();
  Ok("secret", "first", "first");
  Open();
  // The login was made with "secret", but the store now holds "first". Checking against the
  // password remembered from the login would wrongly accept this try; it must be refused, and the
  // next one with "first" accepted on the same form.
  Ok("secret", "second", "second");
  EXPECT_EQ(dynamic_cast<TIWChangePasswordForm*>(App->ActiveForm())->lbMessage->GetCaption(),
            TIWChangePasswordForm::kWrongPassword);
  Ok("first", "second", "second");
  EXPECT_EQ(App->ActiveForm(), Page);
  EXPECT_TRUE(CanLogIn("alice", "second"));
}

TEST_F(ChangePasswordTest, EmptyNewPasswordIsStoredAsTheEmptyText) {
  LogIn("alice", "secret");
  Open();
  // Two empty texts match, so the confirmation check passes and no minimum length applies. An
  // empty current password, by contrast, is refused when the stored one is not empty.
  Ok("secret", "", "");
  EXPECT_EQ(App->ActiveForm(), Page);
  EXPECT_TRUE(CanLogIn("alice", ""));
  EXPECT_FALSE(CanLogIn("alice", "secret"));
}

TEST_F(ChangePasswordTest, CaseInsensitivePasswordsAcceptTheCurrentOneInOtherCase) {
  // This must come before LogIn, which already types "Secret" for the stored "secret". The setting
  // then covers the current password "sEcReT" and, after the change to "NewOne", the login with
  // "newone".
  M().GetUserBindary()->SetCaseSensitivePassword(false);
  LogIn("alice", "Secret");
  Open();
  Ok("sEcReT", "NewOne", "NewOne");
  EXPECT_EQ(App->ActiveForm(), Page);
  EXPECT_TRUE(CanLogIn("alice", "newone"));
}

TEST_F(ChangePasswordTest, CancelChangesNothing) {
  LogIn("alice", "secret");
  const std::string before = StoredPassword("alice");
  Open();
  // The values would make a valid change if OK were clicked, so an unchanged store shows that
  // Cancel ignores them.
  Session->Submit(
      "btCancel", "click",
      {{"edCurrentPassword", "secret"}, {"edNewPassword", "x"}, {"edConfirmPassword", "x"}});
  EXPECT_EQ(App->ActiveForm(), Page);
  EXPECT_EQ(StoredPassword("alice"), before);
}

TEST_F(ChangePasswordTest, StackedFormsAreReleasedInTurn) {
  LogIn("alice", "secret");
  TIWChangePasswordForm* lower = Open();
  // Called directly, because the open dialog covers the host page and its button.
  EXPECT_FALSE(Dlg().Execute());  // Execute returns false whatever follows
  auto* upper = dynamic_cast<TIWChangePasswordForm*>(App->ActiveForm());
  ASSERT_NE(upper, nullptr);
  EXPECT_NE(upper, lower);
  EXPECT_EQ(Dlg().LastForm(), upper);
  Session->Submit("btCancel");
  // Cancel closes only the upper form. The lower one becomes active again and can still carry out
  // a change.
  EXPECT_EQ(App->ActiveForm(), lower);
  Ok("secret", "n3w", "n3w");
  EXPECT_EQ(App->ActiveForm(), Page);
  // The one form left is the host page, so neither dialog form stays in the application's list.
  EXPECT_EQ(App->Forms().size(), 1u);
  EXPECT_TRUE(CanLogIn("alice", "n3w"));
}

TEST_F(ChangePasswordTest, AFailingStoreIsReportedAndTheFormStays) {
  LogIn("alice", "secret");
  TIWChangePasswordForm* f = Open();
  // The column is changed only after LogIn and Open, so that the failure arises at OK.
  M().GetUserBindary()->SetPasswordField("NoSuchColumn");
  web::TEventResult r = Ok("secret", "n3w", "n3w");
  // A failure of the store reaches the browser as an alert naming the column, unlike the refusals,
  // which are shown in the form's label.
  EXPECT_NE(r.Alert.find("NoSuchColumn"), std::string::npos) << r.Alert;
  EXPECT_EQ(App->ActiveForm(), f);
  // The real column has to be back before CanLogIn, which checks the password through the same
  // binding.
  M().GetUserBindary()->SetPasswordField("Password");
  EXPECT_TRUE(CanLogIn("alice", "secret"));
}

}  // namespace
