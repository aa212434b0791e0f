// SPDX-License-Identifier: MIT
#include "webui/uIWTotpEnrolForm.h"

#include <algorithm>

#include "platform/components/TextUtils.h"
#include "platform/web/InternalFiles.h"
#include "webui/PasswordAgain.h"
#include "webui/QrPicture.h"

namespace secweb {

using F = TIWTotpEnrolForm;

// Takes a user through enrolment on one page. Start has the factor begin it and shows the key;
// btOKClick asks for the password if the factor needs it, hands over the typed code and swaps the
// key region for the recovery codes. Cancel and Done both end in Close, which releases the form
// and tells the opener. The pending enrolment is kept by the factor, so btOKClick asks it again on
// every click.
CMP_REGISTER_CLASS(TIWTotpEnrolForm, b) {
  b.Field("IWRegion1", &F::IWRegion1);
  b.Field("IWRegion2", &F::IWRegion2);
  b.Field("rgCodes", &F::rgCodes);
  b.Field("IWImageFile1", &F::IWImageFile1);
  b.Field("lbFormPolicy", &F::lbFormPolicy);
  b.Field("txIntro", &F::txIntro);
  b.Field("imQrCode", &F::imQrCode);
  b.Field("lbKeyCaption", &F::lbKeyCaption);
  b.Field("lbKey", &F::lbKey);
  b.Field("lbCode", &F::lbCode);
  b.Field("edCode", &F::edCode);
  b.Field("lbPassword", &F::lbPassword);
  b.Field("edPassword", &F::edPassword);
  b.Field("btOK", &F::btOK);
  b.Field("btCancel", &F::btCancel);
  b.Field("txCodesIntro", &F::txCodesIntro);
  b.Field("txCodes", &F::txCodes);
  b.Field("btDone", &F::btDone);
  b.Field("lbMessage", &F::lbMessage);
  b.Handler("IWAppFormCreate", &F::IWAppFormCreate);
  b.Handler("btOKClick", &F::btOKClick);
  b.Handler("btCancelClick", &F::btCancelClick);
  b.Handler("btDoneClick", &F::btDoneClick);
}

TIWTotpEnrolForm::TIWTotpEnrolForm(cmp::TComponent* AOwner) : TIWAppForm(AOwner) {
  LoadFromResource("TIWTotpEnrolForm");
}

TIWTotpEnrolForm::~TIWTotpEnrolForm() = default;

void TIWTotpEnrolForm::IWAppFormCreate(cmp::TObject*) {
  web::gInternalFiles.Add("IW_GFX_permission", "/files/permission.gif");
}

void TIWTotpEnrolForm::Start(sec::TvixTotpFactor* Factor) {
  FFactor = Factor;
  const sec::TvixTotpEnrolment e = Factor->BeginEnrolment();
  // As large as the designed box allows in whole pixels a module, the box fitted to it.
  const int modulePx =
      QrModulePx(e.Uri, static_cast<int>(std::min(imQrCode->GetWidth(), imQrCode->GetHeight())));
  // The shorter side of the designed box set the module size, so the square picture fits both
  // ways.
  const int side = QrSidePx(e.Uri, modulePx);
  imQrCode->SetURL(QrDataUrl(e.Uri, modulePx));
  imQrCode->SetWidth(side);
  imQrCode->SetHeight(side);
  lbKey->SetCaption(e.SecretText);
  ShowPassword(Factor->NeedsPassword());
  FocusNext(edCode);
}

void TIWTotpEnrolForm::ShowPassword(bool Shown) {
  ShowPasswordRow(*lbPassword, *edPassword, {btOK, btCancel, lbMessage}, IWRegion1, Shown);
}

void TIWTotpEnrolForm::btOKClick(cmp::TObject*) {
  sec::TvixTotpFactor* factor = FFactor;
  const std::string code = edCode->GetText();
  // Emptied before any check, so whichever way this ends the box is blank and a retry, also one
  // after the password prompt, needs a newly typed code.
  edCode->SetText("");
  // The factor may be gone, or no longer have a user enrolling, since the page was shown; there is
  // then nothing to complete.
  if (!factor || factor->GetEnrollingUser().empty()) {
    Close();
    return;
  }
  // Replacing how he logs in: an old login types the password again first.
  if (factor->NeedsPassword() &&
      !PasswordConfirmed(factor->GetSecurityManager(), *edPassword, *lbMessage)) {
    ShowPassword(true);
    FocusNext(edPassword);
    return;
  }
  // Hidden before the code is checked, so a wrong code after a confirmed password asks only for
  // the code.
  ShowPassword(false);
  // An empty list means the code was refused; the page keeps showing the same key for another try.
  std::vector<std::string> codes = factor->CompleteEnrolment(cmp::Trim(code));
  if (codes.empty()) {
    lbMessage->SetCaption(kWrongCode);
    FocusNext(edCode);
    return;
  }
  // The key is no longer shown; the recovery codes are, this once.
  imQrCode->SetURL("");
  lbKey->SetCaption("");
  lbMessage->SetCaption("");
  IWRegion1->SetVisible(false);
  rgCodes->SetVisible(true);
  txCodes->GetLines()->Clear();
  for (const std::string& c : codes) txCodes->GetLines()->Add(c);
  FocusNext(btDone);
}

void TIWTotpEnrolForm::btCancelClick(cmp::TObject*) {
  if (sec::TvixTotpFactor* factor = FFactor) {
    factor->CancelEnrolment();
    // A login held until the user enrols ends here: he is not let in without it.
    if (factor->GetMustEnrol() && factor->GetSecurityManager())
      factor->GetSecurityManager()->Logout();
  }
  Close();
}

void TIWTotpEnrolForm::btDoneClick(cmp::TObject*) {
  txCodes->GetLines()->Clear();
  Close();
}

void TIWTotpEnrolForm::SetOnClosed(cmp::TComponent* Watcher, std::function<void()> Closed) {
  FWatcher = Watcher;
  FOnClosed = std::move(Closed);
}

void TIWTotpEnrolForm::Close() {
  Release();
  // Moved to a local and then set to null, because a moved-from std::function has no specified
  // content; a second Close thus finds nothing to run.
  std::function<void()> closed = std::move(FOnClosed);
  FOnClosed = nullptr;
  // The watcher reference is tested first because the callback may hold a bare pointer to that
  // component.
  if (closed && FWatcher.Get()) closed();
}

}  // namespace secweb
