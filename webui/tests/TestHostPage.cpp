#include "TestHostPage.h"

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
  make(btPermissions, "btPermissions");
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
  SecurityDlg = new secweb::TvixIWSecurityDlg(this);
  SecurityDlg->SetName("vixIWSecurityDlg1");
  SecurityDlg->SetSecurityManager(Host->Manager);
  btPermissions->SetOnClick([this](cmp::TObject*) { SecurityDlg->Execute(); });
  DoCreate();
}

// The dialogs reference the manager across owners; they go first.
THostPage::~THostPage() {
  DestroyComponents();
  Host.reset();
}

}  // namespace webuitest
