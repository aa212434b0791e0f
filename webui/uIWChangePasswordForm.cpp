// SPDX-License-Identifier: MIT
#include "webui/uIWChangePasswordForm.h"

#include "core/uPasswordHash.h"
#include "platform/components/TextUtils.h"
#include "platform/web/InternalFiles.h"
#include "webui/uIWPasskeyForm.h"

namespace secweb {

using F = TIWChangePasswordForm;

CMP_REGISTER_CLASS(TIWChangePasswordForm, b) {
  b.Field("IWRegion1", &F::IWRegion1);
  b.Field("IWRegion2", &F::IWRegion2);
  b.Field("IWImageFile1", &F::IWImageFile1);
  b.Field("lbFormPolicy", &F::lbFormPolicy);
  b.Field("lbCurrentPassword", &F::lbCurrentPassword);
  b.Field("lbNewPassword", &F::lbNewPassword);
  b.Field("lbConfirmPassword", &F::lbConfirmPassword);
  b.Field("edCurrentPassword", &F::edCurrentPassword);
  b.Field("edNewPassword", &F::edNewPassword);
  b.Field("edConfirmPassword", &F::edConfirmPassword);
  b.Field("btOK", &F::btOK);
  b.Field("btCancel", &F::btCancel);
  b.Field("btPasskeys", &F::btPasskeys);
  b.Field("lbMessage", &F::lbMessage);
  b.Field("IWRegionMeter", &F::IWRegionMeter);
  b.Field("IWRegionMeterBar", &F::IWRegionMeterBar);
  b.Field("lbStrength", &F::lbStrength);
  b.Handler("IWAppFormCreate", &F::IWAppFormCreate);
  b.Handler("btOKClick", &F::btOKClick);
  b.Handler("btCancelClick", &F::btCancelClick);
  b.Handler("edNewPasswordAsyncKeyUp", &F::edNewPasswordAsyncKeyUp);
  b.Handler("btPasskeysClick", &F::btPasskeysClick);
}

TIWChangePasswordForm::TIWChangePasswordForm(cmp::TComponent* AOwner) : TIWAppForm(AOwner) {
  LoadFromResource("TIWChangePasswordForm");
}

TIWChangePasswordForm::~TIWChangePasswordForm() = default;

void TIWChangePasswordForm::SetSecurityManager(sec::TvixSecurityManager* Value) {
  FSecurityManager = Value;
  Meter().SetShown(Value && Value->GetPasswordPolicy()->GetActive());
}

sec::TPasswordVerdict TIWChangePasswordForm::Verdict(const std::string& Password) {
  sec::TvixSecurityManager& manager = *FSecurityManager;
  if (!manager.GetPasswordPolicy()->GetActive()) return {};  // a host without rules takes any
  const std::string& user = manager.GetCurrentUser();
  if (!FFullNameRead || FFullNameOf != user) {
    FFullName = sec::FullNameOf(manager, user);
    FFullNameOf = user;
    FFullNameRead = true;
  }
  return manager.GetPasswordPolicy()->Check(Password, user, FFullName);
}

void TIWChangePasswordForm::edNewPasswordAsyncKeyUp(cmp::TObject*, cmp::TStringList*) {
  const std::string typed = edNewPassword->GetText();
  // The browser keeps what was typed; the server keeps it no longer than this answer.
  ClearPasswords();
  if (!FSecurityManager || !FSecurityManager->GetPasswordPolicy()->GetActive()) return;
  Meter().Show(typed, Verdict(typed));
}

void TIWChangePasswordForm::SetPasskeys(sec::TvixPasskeys* Value) {
  FPasskeys = Value;
  if (btPasskeys) btPasskeys->SetVisible(Value != nullptr);
}

void TIWChangePasswordForm::btPasskeysClick(cmp::TObject*) {
  ClearPasswords();
  sec::TvixPasskeys* p = FPasskeys;
  if (!p) return;
  auto* form = new TIWPasskeyForm(nullptr);
  form->SetPasskeys(p);
  form->Show();
}

void TIWChangePasswordForm::IWAppFormCreate(cmp::TObject*) {
  web::gInternalFiles.Add("IW_GFX_permission", "/files/permission.gif");
}

// Typed passwords stay on the server only while OK runs.
void TIWChangePasswordForm::ClearPasswords() {
  edCurrentPassword->SetText("");
  edNewPassword->SetText("");
  edConfirmPassword->SetText("");
}

void TIWChangePasswordForm::btOKClick(cmp::TObject*) {
  sec::TvixSecurityManager* manager = FSecurityManager;
  if (!manager || !manager->GetLoggedIn()) {
    ClearPasswords();
    lbMessage->SetCaption(kNotLoggedIn);
    return;
  }
  // Against the stored hash, throttled as logins are: the dialog is no faster way to guess.
  if (!manager->CheckCurrentPassword(edCurrentPassword->GetText())) {
    ClearPasswords();
    lbMessage->SetCaption(manager->GetLoginRefusal().empty() ? kWrongPassword
                                                             : manager->GetLoginRefusal());
    FocusNext(edCurrentPassword);
    return;
  }
  const std::string newPassword = edNewPassword->GetText();
  if (newPassword != edConfirmPassword->GetText()) {
    ClearPasswords();
    lbMessage->SetCaption(kConfirmMismatch);
    FocusNext(edNewPassword);  // both are cleared: the new one is typed again first
    return;
  }
  const sec::TPasswordVerdict verdict = Verdict(newPassword);
  if (!verdict.Accepted) {
    ClearPasswords();
    Meter().Show("", verdict);
    lbMessage->SetCaption(verdict.Reason);
    FocusNext(edNewPassword);
    return;
  }
  ClearPasswords();
  // A failure passes to the framework, which reports it; the form stays shown.
  manager->ModifyPassword(newPassword);
  if (OnPasswordChanged) OnPasswordChanged(this, manager->GetCurrentUser());
  Release();
}

// Leaves without calling the manager, so neither the password nor the login changes.
void TIWChangePasswordForm::btCancelClick(cmp::TObject*) {
  ClearPasswords();
  Release();
}

}  // namespace secweb
