// SPDX-License-Identifier: MIT
#include "platform/components/ComponentRef.h"

#include <algorithm>

namespace cmp {

TComponentRefBase::TComponentRefBase(TComponent* Holder) : FHolder(Holder) {
  if (!FHolder) throw EComponentError("A component reference needs a holder");
  FHolder->FRefs.push_back(this);
}

TComponentRefBase::~TComponentRefBase() {
  auto& refs = FHolder->FRefs;
  refs.erase(std::remove(refs.begin(), refs.end(), this), refs.end());
  if (FTarget) Unlink(FTarget);
}

void TComponentRefBase::Point(TComponent* Target) {
  if (Target == FTarget) return;
  TComponent* old = FTarget;
  FTarget = Target;
  if (old) Unlink(old);
  if (Target) Target->FreeNotification(FHolder);
}

void TComponentRefBase::Unlink(TComponent* Old) {
  // Another reference of the holder may still need to hear of Old's removal.
  for (const TComponentRefBase* r : FHolder->FRefs)
    if (r->FTarget == Old) return;
  FHolder->RemoveFreeNotification(Old);
}

bool TComponent::HasReferenceTo(const TComponent* AComponent) const {
  for (const TComponentRefBase* r : FRefs)
    if (r->FTarget == AComponent) return true;
  return false;
}

void TComponent::ClearReferencesTo(TComponent* AComponent) {
  // Rescan after every callback: it may assign, create or destroy references of this holder.
  for (bool again = true; again;) {
    again = false;
    for (TComponentRefBase* r : FRefs) {
      if (r->FTarget != AComponent) continue;
      r->FTarget = nullptr;
      r->Cleared(AComponent);
      again = true;
      break;
    }
  }
}

}  // namespace cmp
