#include "WebUiFixture.h"

namespace webuitest {

std::string THostPage::ConnectionString;

CMP_REGISTER_CLASS(THostPage, b) {}

THostPage::THostPage(cmp::TComponent* AOwner)
    : TIWAppForm(AOwner), Host(std::make_unique<sectest::THostForm>(ConnectionString)) {
  SetName("IWForm2");
  SetTitle("Host");
  auto make = [this]<class T>(T*& field, const char* name) {
    field = new T(this);
    field->SetName(name);
  };
  make(edUser, "edUser");
  make(edPass, "edPass");
  edPass->SetPasswordPrompt(true);
  make(btLogin, "btLogin");
  make(btLogout, "btLogout");
  make(btChangePassword, "btChangePassword");
  make(lbStatus, "lbStatus");
  ChangePasswordDlg = new secweb::TvixIWChangePasswordDlg(this);
  ChangePasswordDlg->SetName("vixChangePasswordDlg1");
  ChangePasswordDlg->SetSecurityManager(Host->Manager);
  btLogin->SetOnClick([this](cmp::TObject*) {
    Host->OpenAccessTables();
    bool ok = Host->Manager->Login(edUser->GetText(), edPass->GetText());
    edPass->SetText("");
    lbStatus->SetCaption(ok ? "Logged in as " + edUser->GetText() : "Login failed");
  });
  btLogout->SetOnClick([this](cmp::TObject*) {
    Host->Manager->Logout();
    lbStatus->SetCaption("Logged out");
  });
  btChangePassword->SetOnClick([this](cmp::TObject*) { ChangePasswordDlg->Execute(); });
  DoCreate();
}

// The dialogs reference the manager across owners; they go first.
THostPage::~THostPage() {
  DestroyComponents();
  Host.reset();
}

void TSessionTest::SetUp() {
  Db = sectest::TTestDatabase::Create("sqlite");
  Db->CreateSecurityTables();
  THostPage::ConnectionString = Db->ConnectionString();
  App = std::make_unique<web::TIWApplication>("00112233445566778899aabbccddeeff");
  Scope = std::make_unique<web::TSessionScope>(App.get());
  Page = new THostPage(nullptr);
  Page->Show();
}

void TSessionTest::TearDown() {
  Scope.reset();
  App.reset();
  Db.reset();
}

web::TEventResult TSessionTest::Post(const std::string& control, const std::string& kind,
                                     web::TPostedValues values, bool async) {
  web::TPostedEvent ev;
  ev.Token = App->ActiveForm()->Token();
  ev.Control = control;
  ev.Kind = kind;
  ev.Async = async;
  ev.Values = std::move(values);
  web::TEventResult r = App->Dispatch(ev);
  App->FreeReleasedForms();
  return r;
}

std::string TSessionTest::StoredPassword(const std::string& login) {
  db::TTable& users = *Page->Host->Users;
  const bool wasOpen = users.GetActive();
  users.Open();
  std::string p;
  if (users.Locate("LoginName", db::TVariant(login), db::loNone))
    p = users.FieldByName("Password")->AsString();
  if (!wasOpen) users.Close();
  return p;
}

}  // namespace webuitest
