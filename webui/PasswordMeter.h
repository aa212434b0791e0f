// SPDX-License-Identifier: MIT
#pragma once
// The strength meter the password dialogs show under a new password while it is typed: a bar
// and a text in a live region, so the verdict is read out and never told by colour alone. The
// controls are the form's; the meter only writes them.
#include <string>

#include "core/uPasswordPolicy.h"
#include "platform/web/Region.h"
#include "platform/web/StdCtrls.h"

namespace secweb {

// The meter's controls on one form: Track a bordered region with Bar inside, Text a live label,
// and the form's message label, which says why the policy would refuse what is typed.
struct TPasswordMeter {
  web::TIWRegion* Track = nullptr;
  web::TIWRegion* Bar = nullptr;
  web::TIWLabel* Text = nullptr;
  web::TIWLabel* Message = nullptr;

  // Shown only with an active policy: a host without rules sees the form as designed.
  void SetShown(bool Shown) const;
  // Shows the verdict on a typed password; an empty one empties the meter.
  void Show(const std::string& Password, const sec::TPasswordVerdict& Verdict) const;
};

// "Strength: weak."
std::string StrengthText(const sec::TPasswordVerdict& Verdict);

}  // namespace secweb
