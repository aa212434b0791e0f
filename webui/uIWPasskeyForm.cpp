// SPDX-License-Identifier: MIT
#include "webui/uIWPasskeyForm.h"

#include <ctime>

#include "platform/web/InternalFiles.h"
#include "webui/PasswordAgain.h"

namespace secweb {

using F = TIWPasskeyForm;

// Lets a person list, add and remove passkeys. Adding takes two requests: the click checks the
// password if the service asks for it and starts a registration in pkCeremony, and the ceremony's
// result later finishes or cancels it. Removing turns the chosen row into a credential id by its
// position, so the visible items and FIds are rebuilt together in Fill.
CMP_REGISTER_CLASS(TIWPasskeyForm, b) {
  b.Field("IWRegion1", &F::IWRegion1);
  b.Field("IWRegion2", &F::IWRegion2);
  b.Field("IWImageFile1", &F::IWImageFile1);
  b.Field("lbTitle", &F::lbTitle);
  b.Field("lbList", &F::lbList);
  b.Field("rgPasskeys", &F::rgPasskeys);
  b.Field("btRemove", &F::btRemove);
  b.Field("lbName", &F::lbName);
  b.Field("edName", &F::edName);
  b.Field("lbPassword", &F::lbPassword);
  b.Field("edPassword", &F::edPassword);
  b.Field("btAdd", &F::btAdd);
  b.Field("btClose", &F::btClose);
  b.Field("lbMessage", &F::lbMessage);
  b.Field("pkCeremony", &F::pkCeremony);
  b.Handler("IWAppFormCreate", &F::IWAppFormCreate);
  b.Handler("btAddAsyncClick", &F::btAddAsyncClick);
  b.Handler("btRemoveClick", &F::btRemoveClick);
  b.Handler("btCloseClick", &F::btCloseClick);
  b.Handler("pkCeremonyResult", &F::pkCeremonyResult);
}

TIWPasskeyForm::TIWPasskeyForm(cmp::TComponent* AOwner) : TIWAppForm(AOwner) {
  LoadFromResource("TIWPasskeyForm");
}

TIWPasskeyForm::~TIWPasskeyForm() = default;

void TIWPasskeyForm::IWAppFormCreate(cmp::TObject*) {
  web::gInternalFiles.Add("IW_GFX_permission", "/files/permission.gif");
}

// Null is accepted: Fill then shows an empty list, and the add, remove and result handlers return
// without acting.
void TIWPasskeyForm::SetPasskeys(sec::TvixPasskeys* Value) {
  FPasskeys = Value;
  Fill();
}

namespace {
std::string Day(int64_t ms) {
  // Zero or less stands for no date, so an unused passkey reads "last used never". Other values
  // are shown as UTC days: 86,400,000 gives 1970-01-02.
  if (ms <= 0) return "never";
  const time_t t = static_cast<time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}
}  // namespace

void TIWPasskeyForm::Fill() {
  cmp::TStringList* items = rgPasskeys->GetItems();
  items->Clear();
  FIds.clear();
  sec::TvixPasskeys* p = FPasskeys;
  if (p)
    for (const sec::TvixPasskeyRecord& r : p->List()) {
      items->Add(r.Name + " (added " + Day(r.CreatedAt) + ", last used " + Day(r.LastUsedAt) + ")");
      // Pushed in step with the item above: row i of the list is FIds[i].
      FIds.push_back(r.CredentialId);
    }
  // No row is chosen in advance, so btRemove needs a deliberate choice; btRemoveClick treats -1 as
  // none.
  rgPasskeys->SetItemIndex(-1);
  rgPasskeys->SetVisible(!FIds.empty());
  btRemove->SetEnabled(!FIds.empty());
  lbList->SetCaption(FIds.empty() ? kNone : "Your passkeys");
  ShowPassword(p && p->NeedsPassword());
}

void TIWPasskeyForm::ShowPassword(bool Shown) {
  ShowPasswordRow(*lbPassword, *edPassword, {btAdd, btClose, lbMessage}, IWRegion1, Shown);
}

void TIWPasskeyForm::btAddAsyncClick(cmp::TObject*, cmp::TStringList*) {
  sec::TvixPasskeys* p = FPasskeys;
  if (!p) return;
  lbMessage->SetCaption("");
  // A session left open must not give a passer-by a lasting way in: an old login types the
  // password again first.
  if (p->NeedsPassword() && !PasswordConfirmed(p->GetSecurityManager(), *edPassword, *lbMessage)) {
    // The row may still be hidden, since NeedsPassword can have become true after the last Fill.
    ShowPassword(true);
    FocusNext(edPassword);
    return;
  }
  ShowPassword(false);
  // Raises (shown as an alert) when nobody is logged in any more.
  pkCeremony->Start(TIWPasskeyCeremony::kCreate, p->BeginRegistration(PasskeySite()));
  // Comes after BeginRegistration, so the button stays usable if that raises; pkCeremonyResult
  // enables it again.
  btAdd->SetEnabled(false);
}

void TIWPasskeyForm::pkCeremonyResult(cmp::TObject*, const std::string& Answer,
                                      const std::string& Error) {
  // Done before the early returns, so a cancelled or failed ceremony also gives the button back.
  btAdd->SetEnabled(true);
  sec::TvixPasskeys* p = FPasskeys;
  if (!p) return;
  if (!Error.empty()) {
    p->Cancel();
    const std::string address = TIWPasskeyCeremony::AddressProblem(Error);
    lbMessage->SetCaption(!address.empty() ? address
                          : Error == "InvalidStateError"
                              ? "This authenticator holds one of your passkeys already."
                              : kCancelled);
    return;
  }
  // On failure the typed name stays in edName for another try.
  if (!p->FinishRegistration(Answer, edName->GetText())) {
    lbMessage->SetCaption(p->GetLastError());
    return;
  }
  edName->SetText("");
  Fill();
  lbMessage->SetCaption(kAdded);
}

void TIWPasskeyForm::btRemoveClick(cmp::TObject*) {
  sec::TvixPasskeys* p = FPasskeys;
  const int64_t i = rgPasskeys->GetItemIndex();
  if (!p) return;
  // Checks the index against the ids of the last Fill, which also covers -1 and an empty list.
  if (i < 0 || i >= static_cast<int64_t>(FIds.size())) {
    lbMessage->SetCaption(kChooseOne);
    return;
  }
  const bool removed = p->Remove(FIds[static_cast<size_t>(i)]);
  // Refills after a failed removal too, so the list shows what the service holds now.
  Fill();
  lbMessage->SetCaption(removed ? kRemoved : p->GetLastError());
}

void TIWPasskeyForm::btCloseClick(cmp::TObject*) { Release(); }

}  // namespace secweb
