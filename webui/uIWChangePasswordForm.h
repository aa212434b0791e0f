// SPDX-License-Identifier: MIT
#pragma once
// TIWChangePasswordForm: the page on which the logged-in user changes his password. Its layout
// is the embedded form file "TIWChangePasswordForm"; the session owns the form, and the
// security manager it works on belongs to the host.
#include <functional>
#include <string>

#include "core/uPasskeyLogin.h"
#include "core/uSecControl.h"
#include "platform/components/ComponentRef.h"
#include "platform/web/AppForm.h"
#include "platform/web/Region.h"
#include "platform/web/StdCtrls.h"
#include "webui/PasswordMeter.h"

namespace secweb {

// A user changed his own password; UserName is his login name.
using TvixPasswordChangedEvent =
    std::function<void(cmp::TObject* Sender, const std::string& UserName)>;

class TIWChangePasswordForm : public web::TIWAppForm {
  CMP_CLASS(TIWChangePasswordForm, web::TIWAppForm)
 public:
  explicit TIWChangePasswordForm(cmp::TComponent* AOwner);
  ~TIWChangePasswordForm() override;

  void IWAppFormCreate(cmp::TObject* Sender);
  void btOKClick(cmp::TObject* Sender);
  void btCancelClick(cmp::TObject* Sender);
  void btPasskeysClick(cmp::TObject* Sender);
  // Shows the new password's strength as it is typed.
  void edNewPasswordAsyncKeyUp(cmp::TObject* Sender, cmp::TStringList* EventParams);

  sec::TvixSecurityManager* GetSecurityManager() const { return FSecurityManager; }
  void SetSecurityManager(sec::TvixSecurityManager* Value);
  // Called after OK stored the new password, with this form as Sender. Cleared when the event
  // source (the dialog that bound it) goes.
  TvixPasswordChangedEvent OnPasswordChanged;
  void SetEventSource(cmp::TComponent* Value) { FEventSource = Value; }
  // With passkeys set, the Passkeys button opens their page; without, it is hidden.
  sec::TvixPasskeys* GetPasskeys() const { return FPasskeys; }
  void SetPasskeys(sec::TvixPasskeys* Value);

  web::TIWRegion* IWRegion1 = nullptr;
  web::TIWRegion* IWRegion2 = nullptr;
  web::TIWImageFile* IWImageFile1 = nullptr;
  web::TIWLabel* lbFormPolicy = nullptr;
  web::TIWLabel* lbCurrentPassword = nullptr;
  web::TIWLabel* lbNewPassword = nullptr;
  web::TIWLabel* lbConfirmPassword = nullptr;
  web::TIWEdit* edCurrentPassword = nullptr;
  web::TIWEdit* edNewPassword = nullptr;
  web::TIWEdit* edConfirmPassword = nullptr;
  web::TIWButton* btOK = nullptr;
  web::TIWButton* btCancel = nullptr;
  web::TIWButton* btPasskeys = nullptr;
  // Why OK changed nothing; empty until then.
  web::TIWLabel* lbMessage = nullptr;
  // The strength meter, shown when the manager's password policy is active.
  web::TIWRegion* IWRegionMeter = nullptr;
  web::TIWRegion* IWRegionMeterBar = nullptr;
  web::TIWLabel* lbStrength = nullptr;

  // The texts lbMessage shows.
  static constexpr const char* kNotLoggedIn = "Nobody is logged in.";
  static constexpr const char* kWrongPassword = "The current password is not correct.";
  static constexpr const char* kConfirmMismatch = "The new password and its confirmation differ.";

 private:
  void ClearPasswords();
  TPasswordMeter Meter() const { return {IWRegionMeter, IWRegionMeterBar, lbStrength, lbMessage}; }
  // The policy's verdict on a new password of the current user.
  sec::TPasswordVerdict Verdict(const std::string& Password);

  cmp::TComponentRef<sec::TvixSecurityManager> FSecurityManager{this};  // the host's
  cmp::TComponentRef<cmp::TComponent> FEventSource{this,
                                                   [this](cmp::TComponent*) { OnPasswordChanged = nullptr; }};
  // The current user's full name, read once for the key-ups' checks.
  std::string FFullName;
  std::string FFullNameOf;
  bool FFullNameRead = false;
  cmp::TComponentRef<sec::TvixPasskeys> FPasskeys{this};                // the host's
};

}  // namespace secweb
