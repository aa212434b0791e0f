// SPDX-License-Identifier: MIT
#pragma once
// How recent a user's proof of who he is must be before he changes how he logs in (adds a
// passkey, enrols a second factor): someone at a session left open must not give himself a
// lasting way into the account. A login counts, and so does typing the password again
// (TvixSecurityManager::CheckCurrentPassword).
//
//   if (!ProvedWithin(*manager, kFreshProofMs) && !manager->CheckCurrentPassword(typed)) ...
#include <chrono>
#include <cstdint>

#include "core/uSecControl.h"

namespace sec {

// The default window: a login or a typed password this recent needs no password again.
inline constexpr int64_t kFreshProofMs = 5 * 60 * 1000;
// Shown where the password is asked for again.
inline constexpr const char* kPasswordAgain = "Type your password again to go on.";

// Whether Manager's user is logged in and proved who he is within the last WithinMs.
inline bool ProvedWithin(const TvixSecurityManager& Manager, int64_t WithinMs) {
  if (!Manager.GetLoggedIn() || Manager.GetProvedAt() == std::chrono::steady_clock::time_point{})
    return false;
  return std::chrono::steady_clock::now() - Manager.GetProvedAt() <
         std::chrono::milliseconds(WithinMs);
}

}  // namespace sec
