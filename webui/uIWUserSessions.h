// SPDX-License-Identifier: MIT
#pragma once
// The user page's sessions and lockouts: the selected user's logged-in sessions (on every
// server that shares the table of live sessions) with End Session and End All Sessions, and
// what the login throttle holds on his account and on client addresses, with their release.
#include <string>
#include <vector>

#include "platform/web/LiveSessions.h"

namespace web {
class TIWButton;
class TIWLabel;
class TIWRadioGroup;
class TIWRegion;
}  // namespace web

namespace secweb {

class TIWSecDlgForm;

// The panel's controls belong to the form and sit below its tab control; the form owns the
// panel and shows it on its user page.
class TUserSessionsPanel {
 public:
  explicit TUserSessionsPanel(TIWSecDlgForm& Form);
  // Reads and shows User's sessions and throttle counts; empty: no user is selected. Visible:
  // the user page is the one shown.
  void Show(const std::string& User, bool Visible);

  static constexpr size_t kShownSessions = 4;  // End All ends the others too
  static constexpr size_t kShownAddresses = 8;

 private:
  void EndClick(bool All);
  void ReleaseAccountClick();
  void ReleaseAddressClick();
  void Notify(bool Session, const std::string& Name, const std::string& Detail);
  // Whether the logged-in user may end sessions and release accounts (the form's rights).
  bool Allowed() const;

  TIWSecDlgForm& FForm;
  web::TIWRegion* FRegion;
  web::TIWLabel* FTitle;
  web::TIWRadioGroup* FList;
  web::TIWButton* FEnd;
  web::TIWButton* FEndAll;
  web::TIWLabel* FAccount;
  web::TIWButton* FReleaseAccount;
  web::TIWLabel* FAddressTitle;
  web::TIWRadioGroup* FAddresses;
  web::TIWButton* FReleaseAddress;
  std::string FUser;
  std::vector<web::TLiveSession> FShown;  // FList's items, in order
  std::vector<std::string> FShownAddresses;
};

}  // namespace secweb
