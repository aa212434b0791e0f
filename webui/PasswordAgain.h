// SPDX-License-Identifier: MIT
#pragma once
// The row of a page that asks the logged-in user for his password again before he changes how
// he logs in (sec::ProvedWithin, uFreshProof.h): a label and a password edit, hidden while his
// login is fresh. The page owns the controls; these functions only move and read them.
//
//   if (factor->NeedsPassword() && !PasswordConfirmed(manager, *edPassword, *lbMessage)) {
//     ShowPasswordRow(*lbPassword, *edPassword, {btOK, btCancel, lbMessage}, IWRegion1, true);
//     FocusNext(edPassword);
//     return;
//   }
#include <initializer_list>

#include "core/uSecControl.h"
#include "platform/web/StdCtrls.h"

namespace secweb {

// The height the row takes, in pixels: what the controls below it move down while it shows.
inline constexpr int64_t kPasswordRowPx = 28;
// Shown when the typed password is not the user's.
inline constexpr const char* kPasswordAgainWrong = "The password is not correct.";

// Shows or hides the row; while it shows, the controls of Below sit kPasswordRowPx lower and
// Container (may be null) is as much taller. Showing it twice moves nothing further.
void ShowPasswordRow(web::TIWLabel& Label, web::TIWEdit& Edit,
                     std::initializer_list<web::TIWControl*> Below, web::TIWControl* Container,
                     bool Shown);
// Whether the password typed into Edit is the logged-in user's (checked and throttled as a
// login; an account without a password takes an empty one); the edit is cleared either way.
// When not, Message says why: asked for while the row was hidden, wrong, or the throttle's wait.
bool PasswordConfirmed(sec::TvixSecurityManager* Manager, web::TIWEdit& Edit,
                       web::TIWLabel& Message);

}  // namespace secweb
