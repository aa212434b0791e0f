// SPDX-License-Identifier: MIT
#include "webui/uIWTotpDlg.h"

#include "platform/web/Application.h"
#include "webui/uIWTotpEnrolForm.h"

namespace secweb {

// Checks that an enrolment can start, builds the page, and passes its end on to the host through
// OnClose.
CMP_REGISTER_CLASS(TvixIWTotpDlg, b) {
  b.Component<sec::TvixTotpFactor>("SecondFactor", &TvixIWTotpDlg::GetSecondFactor,
                                   &TvixIWTotpDlg::SetSecondFactor);
  b.Event<cmp::TNotifyEvent>("OnClose", &TvixIWTotpDlg::GetOnClose, &TvixIWTotpDlg::SetOnClose);
}

TvixIWTotpDlg::TvixIWTotpDlg(cmp::TComponent* AOwner) : cmp::TComponent(AOwner) {}
TvixIWTotpDlg::~TvixIWTotpDlg() = default;

void TvixIWTotpDlg::Execute() {
  if (!FSecondFactor) throw cmp::Exception("You must specify a second factor");
  if (!web::WebApplication())
    throw cmp::Exception("The dialog can only be opened in a web session");
  // Held here until Start has succeeded, so an exception from it frees the form; release then
  // leaves the form to the session.
  auto form = std::make_unique<TIWTotpEnrolForm>(nullptr);
  form->Start(FSecondFactor);  // raises before anything is shown
  // The callback captures this, so the dialog is also the watcher: once it is destroyed, the form
  // closes without calling it.
  form->SetOnClosed(this, [this] {
    if (FOnClose) FOnClose(this);
  });
  form.release()->Show();
}

sec::TvixTotpFactor* FindSecondFactor(const sec::TvixSecurityManager* Manager) {
  return sec::TvixTotpFactor::Of(Manager);
}

}  // namespace secweb
