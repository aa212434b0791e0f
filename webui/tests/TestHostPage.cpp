// SPDX-License-Identifier: MIT
#include "TestHostPage.h"

namespace webuitest {

// Builds a login page whose constructor creates and places the controls, then wires the buttons to
// the security manager in Host or to two dialogs that share that manager. ConnectionString must be
// set before a page is constructed, because the initializer list passes it to Host.
std::string THostPage::ConnectionString;

CMP_REGISTER_CLASS(THostPage, b) {}

THostPage::THostPage(cmp::TComponent* AOwner)
    : TIWAppForm(AOwner), Host(std::make_unique<sectest::THostForm>(ConnectionString)) {
  SetName("IWForm2");
  SetTitle("Host");
  // T is deduced from the field's pointer type, so the member's declaration decides which control
  // is created; the page becomes its owner.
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
  edUser->SetBounds(10, 10, 150, 21);
  edPass->SetBounds(10, 40, 150, 21);
  btLogin->SetBounds(10, 70, 70, 25);
  btLogin->SetCaption("Login");
  btLogout->SetBounds(90, 70, 70, 25);
  btLogout->SetCaption("Logout");
  btChangePassword->SetBounds(10, 100, 150, 25);
  btChangePassword->SetCaption("Change Password");
  btPermissions->SetBounds(10, 130, 150, 25);
  btPermissions->SetCaption("Edit Permissions");
  lbStatus->SetBounds(10, 160, 300, 20);
  ChangePasswordDlg = new secweb::TvixIWChangePasswordDlg(this);
  ChangePasswordDlg->SetName("vixChangePasswordDlg1");
  ChangePasswordDlg->SetSecurityManager(Host->Manager);
  // The tables are opened before Login runs. The password box is emptied whether or not the login
  // succeeds, while the user name stays and feeds the status, as in "Logged in as alice".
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
  // Runs last, once the controls, dialogs and click handlers are in place.
  DoCreate();
}

// The dialogs reference the manager across owners; they go first.
THostPage::~THostPage() {
  // Without this call Host, being a member, would be destroyed before the base class destructor
  // runs, while the dialogs still point to its manager.
  DestroyComponents();
  Host.reset();
}

}  // namespace webuitest
