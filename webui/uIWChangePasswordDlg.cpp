// SPDX-License-Identifier: MIT
#include "webui/uIWChangePasswordDlg.h"

#include "platform/web/Application.h"
#include "webui/uIWChangePasswordForm.h"

namespace secweb {

namespace {
constexpr const char* kTitle = "Change Password";
constexpr const char* kCurrentPassword = "Current password:";
constexpr const char* kNewPassword = "New password:";
constexpr const char* kConfirmPassword = "Confirm password";
constexpr const char* kOK = "OK";
constexpr const char* kCancel = "Cancel";
}  // namespace

using D = TvixIWChangePasswordDlg;

CMP_REGISTER_CLASS(TvixIWChangePasswordDlg, b) {
  b.Component<sec::TvixSecurityManager>("SecurityManager", &D::GetSecurityManager,
                                        &D::SetSecurityManager);
  b.Text("TitleCaption", &D::GetTitleCaption, &D::SetTitleCaption, kTitle);
  b.Text("CurrentPasswordCaption", &D::GetCurrentPasswordCaption, &D::SetCurrentPasswordCaption,
         kCurrentPassword);
  b.Text("NewPasswordCaption", &D::GetNewPasswordCaption, &D::SetNewPasswordCaption, kNewPassword);
  b.Text("ConfirmPasswordCaption", &D::GetConfirmPasswordCaption, &D::SetConfirmPasswordCaption,
         kConfirmPassword);
  b.Text("OKButtonCaption", &D::GetOKButtonCaption, &D::SetOKButtonCaption, kOK);
  b.Text("CancelButtonCaption", &D::GetCancelButtonCaption, &D::SetCancelButtonCaption, kCancel);
  b.Component<web::TIWContainerLayout>("LayoutMgr", &D::GetLayoutMgr, &D::SetLayoutMgr);
  b.Event<TvixPasswordChangedEvent>("OnPasswordChanged", &D::GetOnPasswordChanged,
                                    &D::SetOnPasswordChanged);
  b.Component<sec::TvixPasskeys>("Passkeys", &D::GetPasskeys, &D::SetPasskeys);
}

TvixIWChangePasswordDlg::TvixIWChangePasswordDlg(cmp::TComponent* AOwner)
    : cmp::TComponent(AOwner),
      FTitleCaption(kTitle),
      FCurrentPasswordCaption(kCurrentPassword),
      FNewPasswordCaption(kNewPassword),
      FConfirmPasswordCaption(kConfirmPassword),
      FOKButtonCaption(kOK),
      FCancelButtonCaption(kCancel) {}

TvixIWChangePasswordDlg::~TvixIWChangePasswordDlg() = default;

void TvixIWChangePasswordDlg::SetSecurityManager(sec::TvixSecurityManager* Value) {
  FSecurityManager = Value;
}

void TvixIWChangePasswordDlg::SetLayoutMgr(web::TIWContainerLayout* Value) { FLayoutMgr = Value; }

bool TvixIWChangePasswordDlg::Execute() {
  if (!FSecurityManager) throw cmp::Exception("You must specify a Security Controller");
  // A form made outside a session would belong to nobody.
  if (!web::WebApplication())
    throw cmp::Exception("The dialog can only be opened in a web session");
  auto* form = new TIWChangePasswordForm(nullptr);
  FForm = form;
  form->lbCurrentPassword->SetCaption(FCurrentPasswordCaption);
  form->lbNewPassword->SetCaption(FNewPasswordCaption);
  form->lbConfirmPassword->SetCaption(FConfirmPasswordCaption);
  form->edCurrentPassword->SetText("");
  form->edNewPassword->SetText("");
  form->edConfirmPassword->SetText("");
  form->btOK->SetCaption(FOKButtonCaption);
  form->btCancel->SetCaption(FCancelButtonCaption);
  form->SetTitle(FTitleCaption);
  form->SetSecurityManager(FSecurityManager);
  form->SetLayoutMgr(FLayoutMgr);
  // The host's event is read when it fires; the form may outlive the dialog.
  form->OnPasswordChanged = [this](cmp::TObject*, const std::string& user) {
    if (FOnPasswordChanged) FOnPasswordChanged(this, user);
  };
  form->SetEventSource(this);
  form->SetPasskeys(FPasskeys);
  form->Show();
  return false;
}

}  // namespace secweb
