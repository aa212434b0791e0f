// SPDX-License-Identifier: MIT
#pragma once
// TvixIWChangePasswordDlg: a non-visual component a host drops on one of its web forms. Execute
// opens a TIWChangePasswordForm in the current session, where the logged-in user of
// SecurityManager changes his password. The host form owns the dialog; the session owns the
// forms it opens.
#include <string>

#include "core/uPasskeyLogin.h"
#include "core/uSecControl.h"
#include "platform/components/ComponentRef.h"
#include "platform/web/AppForm.h"
#include "webui/uIWChangePasswordForm.h"

namespace secweb {

class TvixIWChangePasswordDlg : public cmp::TComponent {
  CMP_CLASS(TvixIWChangePasswordDlg, cmp::TComponent)
 public:
  explicit TvixIWChangePasswordDlg(cmp::TComponent* AOwner);
  ~TvixIWChangePasswordDlg() override;

  // Opens the form and returns at once; the form works on in later requests, so the result
  // (always false) says nothing about what the user does. Raises cmp::Exception without a
  // security manager or outside a web session.
  virtual bool Execute();

  sec::TvixSecurityManager* GetSecurityManager() const { return FSecurityManager; }
  void SetSecurityManager(sec::TvixSecurityManager* Value);
  // Passkeys the user manages from the dialog (its Passkeys button); none: no button.
  sec::TvixPasskeys* GetPasskeys() const { return FPasskeys; }
  void SetPasskeys(sec::TvixPasskeys* Value) { FPasskeys = Value; }
  web::TIWContainerLayout* GetLayoutMgr() const { return FLayoutMgr; }
  void SetLayoutMgr(web::TIWContainerLayout* Value);
  const std::string& GetTitleCaption() const { return FTitleCaption; }
  void SetTitleCaption(const std::string& Value) { FTitleCaption = Value; }
  const std::string& GetCurrentPasswordCaption() const { return FCurrentPasswordCaption; }
  void SetCurrentPasswordCaption(const std::string& Value) { FCurrentPasswordCaption = Value; }
  const std::string& GetNewPasswordCaption() const { return FNewPasswordCaption; }
  void SetNewPasswordCaption(const std::string& Value) { FNewPasswordCaption = Value; }
  const std::string& GetConfirmPasswordCaption() const { return FConfirmPasswordCaption; }
  void SetConfirmPasswordCaption(const std::string& Value) { FConfirmPasswordCaption = Value; }
  const std::string& GetOKButtonCaption() const { return FOKButtonCaption; }
  void SetOKButtonCaption(const std::string& Value) { FOKButtonCaption = Value; }
  const std::string& GetCancelButtonCaption() const { return FCancelButtonCaption; }
  void SetCancelButtonCaption(const std::string& Value) { FCancelButtonCaption = Value; }

  // Fired with the dialog as Sender after a user changed his password in a form it opened.
  const TvixPasswordChangedEvent& GetOnPasswordChanged() const { return FOnPasswordChanged; }
  void SetOnPasswordChanged(TvixPasswordChangedEvent Value) { FOnPasswordChanged = std::move(Value); }

  // The form the last Execute opened; the session may have freed it since, so it is only
  // compared, never used.
  const TIWChangePasswordForm* LastForm() const { return FForm; }

 private:
  cmp::TComponentRef<sec::TvixSecurityManager> FSecurityManager{this};  // the host's
  cmp::TComponentRef<web::TIWContainerLayout> FLayoutMgr{this};         // the host's
  cmp::TComponentRef<sec::TvixPasskeys> FPasskeys{this};                // the host's
  TIWChangePasswordForm* FForm = nullptr;  // the session's; never dereferenced
  std::string FTitleCaption;
  std::string FCurrentPasswordCaption;
  std::string FNewPasswordCaption;
  std::string FConfirmPasswordCaption;
  std::string FOKButtonCaption;
  std::string FCancelButtonCaption;
  TvixPasswordChangedEvent FOnPasswordChanged;
};

}  // namespace secweb
