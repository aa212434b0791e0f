// SPDX-License-Identifier: MIT
#pragma once
// TIWPasskeyForm: the page on which the logged-in user lists, names, adds and removes his
// passkeys, opened from the change password form. Its layout is the embedded form file
// "TIWPasskeyForm"; the session owns the form, the passkeys component belongs to the host.
#include <string>
#include <vector>

#include "core/uPasskeyLogin.h"
#include "platform/components/ComponentRef.h"
#include "platform/web/AppForm.h"
#include "platform/web/RadioGroup.h"
#include "platform/web/Region.h"
#include "platform/web/StdCtrls.h"
#include "webui/uIWPasskey.h"

namespace secweb {

// The logged-in user's passkeys page.
class TIWPasskeyForm : public web::TIWAppForm {
  CMP_CLASS(TIWPasskeyForm, web::TIWAppForm)
 public:
  explicit TIWPasskeyForm(cmp::TComponent* AOwner);
  ~TIWPasskeyForm() override;

  void IWAppFormCreate(cmp::TObject* Sender);
  void btAddAsyncClick(cmp::TObject* Sender, cmp::TStringList* EventParams);
  void btRemoveClick(cmp::TObject* Sender);
  void btCloseClick(cmp::TObject* Sender);
  void pkCeremonyResult(cmp::TObject* Sender, const std::string& Answer, const std::string& Error);

  sec::TvixPasskeys* GetPasskeys() const { return FPasskeys; }
  // Shows that component's passkeys of the logged-in user.
  void SetPasskeys(sec::TvixPasskeys* Value);

  web::TIWRegion* IWRegion1 = nullptr;
  web::TIWRegion* IWRegion2 = nullptr;
  web::TIWImageFile* IWImageFile1 = nullptr;
  web::TIWLabel* lbTitle = nullptr;
  web::TIWLabel* lbList = nullptr;
  web::TIWRadioGroup* rgPasskeys = nullptr;
  web::TIWButton* btRemove = nullptr;
  web::TIWLabel* lbName = nullptr;
  web::TIWEdit* edName = nullptr;
  web::TIWLabel* lbPassword = nullptr;  // shown when the login is too old to add one without
  web::TIWEdit* edPassword = nullptr;
  web::TIWButton* btAdd = nullptr;
  web::TIWButton* btClose = nullptr;
  web::TIWLabel* lbMessage = nullptr;
  TIWPasskeyCeremony* pkCeremony = nullptr;

  static constexpr const char* kNone = "You have no passkeys yet.";
  static constexpr const char* kAdded = "The passkey was added.";
  static constexpr const char* kRemoved = "The passkey was removed.";
  static constexpr const char* kChooseOne = "Choose the passkey to remove.";
  static constexpr const char* kCancelled =
      "No passkey was added: the browser's request was cancelled or refused.";

 private:
  void Fill();
  void ShowPassword(bool Shown);

  cmp::TComponentRef<sec::TvixPasskeys> FPasskeys{this};  // the host's
  std::vector<std::string> FIds;  // the credential ids of rgPasskeys' items, in order
};

}  // namespace secweb
