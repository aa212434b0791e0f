// SPDX-License-Identifier: MIT
#pragma once
// TvixIWTotpDlg: a non-visual component a host drops on one of its web forms. Execute opens a
// TIWTotpEnrolForm in the current session, on which the logged-in user (or the one whose login
// waits until he enrols) turns on one-time codes of SecondFactor. The host form owns the
// dialog; the session owns the forms it opens.
#include "core/uTotpFactor.h"
#include "platform/components/ComponentRef.h"

namespace secweb {

// Opens the enrolment page for the user of its second factor's security manager.
class TvixIWTotpDlg : public cmp::TComponent {
  CMP_CLASS(TvixIWTotpDlg, cmp::TComponent)
 public:
  explicit TvixIWTotpDlg(cmp::TComponent* AOwner);
  ~TvixIWTotpDlg() override;

  // Opens the form and returns at once. Raises cmp::Exception without a second factor,
  // outside a web session, or with nobody to enrol.
  virtual void Execute();

  sec::TvixTotpFactor* GetSecondFactor() const { return FSecondFactor; }
  void SetSecondFactor(sec::TvixTotpFactor* Value) { FSecondFactor = Value; }
  // After the form went (enrolled or not): the host shows the login as it now stands.
  const cmp::TNotifyEvent& GetOnClose() const { return FOnClose; }
  void SetOnClose(cmp::TNotifyEvent Value) { FOnClose = std::move(Value); }

 private:
  cmp::TComponentRef<sec::TvixTotpFactor> FSecondFactor{this};  // the host's
  cmp::TNotifyEvent FOnClose;
};

// The second factor on the same form as Manager, pointed at it; null when there is none.
sec::TvixTotpFactor* FindSecondFactor(const sec::TvixSecurityManager* Manager);

}  // namespace secweb
