// SPDX-License-Identifier: MIT
#include "webui/PasswordMeter.h"

#include <algorithm>

namespace secweb {

namespace {
// Dark enough for 3:1 against the white page (colours are blue-green-red, as TColor stores).
constexpr web::TColor kWeak = 0x2000B0;    // #B00020
constexpr web::TColor kFair = 0x005A8A;    // #8A5A00
constexpr web::TColor kStrong = 0x206E1B;  // #1B6E20
}  // namespace

std::string StrengthText(const sec::TPasswordVerdict& Verdict) {
  return std::string("Strength: ") + sec::TvixPasswordPolicy::StrengthWord(Verdict.Score) + ".";
}

void TPasswordMeter::SetShown(bool Shown) const {
  Track->SetVisible(Shown);
  Text->SetVisible(Shown);
}

void TPasswordMeter::Show(const std::string& Password, const sec::TPasswordVerdict& Verdict) const {
  if (Password.empty()) {
    Bar->SetWidth(0);
    Text->SetCaption("");
    Message->SetCaption("");
    return;
  }
  const int score = std::clamp(Verdict.Score, 0, 4);
  // A fifth of the track per step, so even "very weak" shows a stub.
  const int64_t inner = std::max<int64_t>(Track->GetWidth() - 2, 0);
  Bar->SetWidth(inner * (score + 1) / 5);
  Bar->SetColor(!Verdict.Accepted || score <= 1 ? kWeak : score == 2 ? kFair : kStrong);
  Text->SetCaption(StrengthText(Verdict));
  Message->SetCaption(Verdict.Accepted ? std::string() : Verdict.Reason);
}

}  // namespace secweb
