// SPDX-License-Identifier: MIT
#pragma once
// TIWTotpEnrolForm: the page on which a user turns on one-time codes: it shows the new key as
// a QR code and as text, takes a first code from the app, then shows the recovery codes once.
// Its layout is the embedded form file "TIWTotpEnrolForm"; the session owns the form, the
// second factor it works on belongs to the host.
#include <functional>

#include "core/uTotpFactor.h"
#include "platform/components/ComponentRef.h"
#include "platform/web/AppForm.h"
#include "platform/web/Region.h"
#include "platform/web/StdCtrls.h"

namespace secweb {

// The enrolment page: key, first code, recovery codes; released by Done or Cancel.
class TIWTotpEnrolForm : public web::TIWAppForm {
  CMP_CLASS(TIWTotpEnrolForm, web::TIWAppForm)
 public:
  explicit TIWTotpEnrolForm(cmp::TComponent* AOwner);
  ~TIWTotpEnrolForm() override;

  // Makes the new key and shows it. Raises cmp::Exception when there is nobody to enrol.
  void Start(sec::TvixTotpFactor* Factor);
  // Closed runs once when the form goes (Done or Cancel), while Watcher still exists.
  void SetOnClosed(cmp::TComponent* Watcher, std::function<void()> Closed);

  void IWAppFormCreate(cmp::TObject* Sender);
  void btOKClick(cmp::TObject* Sender);
  void btCancelClick(cmp::TObject* Sender);
  void btDoneClick(cmp::TObject* Sender);

  web::TIWRegion* IWRegion1 = nullptr;
  web::TIWRegion* IWRegion2 = nullptr;
  web::TIWRegion* rgCodes = nullptr;
  web::TIWImageFile* IWImageFile1 = nullptr;
  web::TIWLabel* lbFormPolicy = nullptr;
  web::TIWText* txIntro = nullptr;
  web::TIWImageFile* imQrCode = nullptr;
  web::TIWLabel* lbKeyCaption = nullptr;
  web::TIWLabel* lbKey = nullptr;
  web::TIWLabel* lbCode = nullptr;
  web::TIWEdit* edCode = nullptr;
  web::TIWLabel* lbPassword = nullptr;  // shown when the login is too old to enrol without
  web::TIWEdit* edPassword = nullptr;
  web::TIWButton* btOK = nullptr;
  web::TIWButton* btCancel = nullptr;
  web::TIWText* txCodesIntro = nullptr;
  web::TIWText* txCodes = nullptr;
  web::TIWButton* btDone = nullptr;
  web::TIWLabel* lbMessage = nullptr;

  static constexpr const char* kWrongCode =
      "The code is not correct; type the one the app shows now.";

 private:
  void Close();
  void ShowPassword(bool Shown);

  cmp::TComponentRef<sec::TvixTotpFactor> FFactor{this};  // the host's
  cmp::TComponentRef<cmp::TComponent> FWatcher{this};     // the host's dialog
  std::function<void()> FOnClosed;
};

}  // namespace secweb
