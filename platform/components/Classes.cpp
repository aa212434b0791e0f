// SPDX-License-Identifier: MIT
#include "platform/components/Classes.h"

#include <algorithm>

#include "platform/components/TextUtils.h"

namespace cmp {

const TClassInfo& TObject::StaticClass() {
  // Built on the first call, so registrars that run during static initialization find it ready
  // whatever their order.
  static const TClassInfo info = [] {
    TClassInfo i;
    i.Name = "TObject";
    return i;
  }();
  return info;
}
static const TClassRegistrar cmp_registrar_TObject(TObject::StaticClass());

CMP_REGISTER_CLASS(TPersistent, b) {}

void TPersistent::Assign(const TPersistent* Source) {
  if (Source) {
    // The source does the copying, so a class can support a pair of types by overriding Assign on
    // the target or AssignTo on the source; the base AssignTo raises.
    Source->AssignTo(this);
    return;
  }
  throw EConvertError("Cannot assign nil to a " + ClassName());
}

void TPersistent::AssignTo(TPersistent* Dest) const {
  throw EConvertError("Cannot assign a " + ClassName() + " to a " + Dest->ClassName());
}

void TPersistent::SetEventHandlerName(std::string_view prop, std::string_view handler) {
  if (handler.empty()) {
    if (!FEventHandlers) return;
    auto it = FEventHandlers->find(prop);
    if (it != FEventHandlers->end()) FEventHandlers->erase(it);
  } else {
    if (!FEventHandlers) FEventHandlers = std::make_unique<THandlerNames>();
    (*FEventHandlers)[std::string(prop)] = std::string(handler);
  }
}

std::string TPersistent::EventHandlerName(std::string_view prop) const {
  if (!FEventHandlers) return {};
  auto it = FEventHandlers->find(prop);
  return it == FEventHandlers->end() ? std::string() : it->second;
}

CMP_REGISTER_CLASS(TComponent, b) {
  b.Integer("Tag", &TComponent::GetTag, &TComponent::SetTag, 0);
}

bool IsValidIdent(std::string_view s) {
  if (s.empty()) return false;
  // Compares ASCII ranges, so the locale has no say: Button1 passes, 1Button does not.
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(),
                     [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

namespace {

// Names are identifiers, so ASCII: hashed and compared ignoring case without folding a copy.
uint64_t NameHash(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    h = (h ^ c) * 1099511628211ull;
  }
  return h ^ (h >> 32);
}

bool SameAsciiText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Owners of a few components search them in place; past that, in an open-addressed table of
// the components themselves (linear probing, at most half full): no node or folded copy per
// name, so a large form's components are not interleaved with index nodes in memory.
struct TComponent::TNameIndex {
  static constexpr size_t kFrom = 16;
  std::vector<TComponent*> Slots;  // a power of two long; null: free
  size_t Count = 0;

  size_t Home(std::string_view Name) const { return NameHash(Name) & (Slots.size() - 1); }

  TComponent* Find(std::string_view Name) const {
    for (size_t i = Home(Name);; i = (i + 1) & (Slots.size() - 1)) {
      TComponent* c = Slots[i];
      if (!c || SameAsciiText(c->FName, Name)) return c;
    }
  }

  void Insert(TComponent* C) {
    if ((Count + 1) * 2 > Slots.size()) {
      std::vector<TComponent*> old(std::max<size_t>(64, Slots.size() * 2), nullptr);
      old.swap(Slots);
      Count = 0;
      for (TComponent* c : old)
        if (c) Place(c);
    }
    Place(C);
  }

  void Erase(TComponent* C) {
    const size_t mask = Slots.size() - 1;
    size_t i = Home(C->FName);
    while (Slots[i] != C) {
      if (!Slots[i]) return;
      i = (i + 1) & mask;
    }
    // Shift back the entries after it that would otherwise no longer be found from home.
    for (size_t j = (i + 1) & mask; Slots[j]; j = (j + 1) & mask) {
      const size_t k = Home(Slots[j]->FName);
      const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
      if (stays) continue;
      Slots[i] = Slots[j];
      i = j;
    }
    Slots[i] = nullptr;
    --Count;
  }

 private:
  void Place(TComponent* C) {
    size_t i = Home(C->FName);
    while (Slots[i]) i = (i + 1) & (Slots.size() - 1);
    Slots[i] = C;
    ++Count;
  }
};

TComponent::TComponent(TComponent* AOwner) {
  // The object is still a plain TComponent without a name here, so overrides in derived classes do
  // not run for this insertion.
  if (AOwner) AOwner->InsertComponent(this);
}

void* TComponent::operator new(std::size_t n) { return ::operator new(n); }
void TComponent::operator delete(void* p) { ::operator delete(p); }

void TComponent::operator delete(TComponent* p, std::destroying_delete_t) {
  p->BeforeDestruction();
  void* whole = dynamic_cast<void*>(p);
  p->~TComponent();
  ::operator delete(whole);
}

void TComponent::BeforeDestruction() {
  if (FComponentState & kRemovalSent) return;
  FComponentState |= kRemovalSent;
  Destroying();
  // Those that reference this one hear of it now, while all of it is still alive; a sibling
  // hears it from the owner, unless the owner is going too.
  const bool throughOwner = FOwner && !FOwner->IsDestroying();
  for (size_t i = FFreeNotifies.size(); i-- > 0;) {
    if (i >= FFreeNotifies.size()) continue;  // a handler freed some
    TComponent* c = FFreeNotifies[i];
    if (c == FOwner || (throughOwner && c->FOwner == FOwner) || !c->HasReferenceTo(this))
      continue;
    c->Notification(this, opRemove);
  }
  if (FOwner) FOwner->Notification(this, opRemove);
}

TComponent::~TComponent() {
  BeforeDestruction();
  RemoveFreeNotifications();
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(int Index) const {
  if (Index < 0 || Index >= ComponentCount())
    throw EListError("List index out of bounds (" + IntToStr(Index) + ")");
  return FComponents[Index];
}

int TComponent::ComponentIndex() const {
  if (!FOwner) return -1;
  auto& v = FOwner->FComponents;
  auto it = std::find(v.rbegin(), v.rend(), this);
  return it == v.rend() ? -1 : static_cast<int>(v.rend() - it) - 1;
}

TComponent* TComponent::FindComponent(std::string_view Name) const {
  if (Name.empty()) return nullptr;
  if (FNameIndex) {
    const bool ascii = std::all_of(Name.begin(), Name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return FNameIndex->Find(Name);
    // Folding may make it ASCII (the Kelvin sign is a K); else it names no identifier.
    const std::string folded = FoldCase(Name);
    const bool foldedAscii = std::all_of(folded.begin(), folded.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x80;
    });
    return foldedAscii ? FNameIndex->Find(folded) : nullptr;
  }
  for (TComponent* c : FComponents)
    if (SameText(c->FName, Name)) return c;
  return nullptr;
}

void TComponent::IndexName(TComponent* AComponent) {
  if (!FNameIndex) {
    if (FComponentState & kNoIndex) return;
    if (FComponents.size() < TNameIndex::kFrom) return;
    FNameIndex = std::make_unique<TNameIndex>();
    for (TComponent* c : FComponents)
      if (c != AComponent && !c->FName.empty()) FNameIndex->Insert(c);
  }
  if (!AComponent->FName.empty()) FNameIndex->Insert(AComponent);
}

void TComponent::UnindexName(TComponent* AComponent) {
  if (!FNameIndex || AComponent->FName.empty()) return;
  FNameIndex->Erase(AComponent);
}

void TComponent::ValidateName(const std::string& NewName) const {
  if (NewName.empty()) return;
  if (!IsValidIdent(NewName))
    throw EComponentError("\"" + NewName + "\" is not a valid component name");
  if (FOwner) {
    TComponent* other = FOwner->FindComponent(NewName);
    // Finding itself is allowed, so a name can change in case only, from button1 to Button1.
    if (other && other != this)
      throw EComponentError("A component named " + NewName + " already exists");
  }
}

void TComponent::SetName(const std::string& NewName) {
  if (FName == NewName) return;
  ValidateName(NewName);
  if (FOwner) FOwner->UnindexName(this);
  FName = NewName;
  if (FOwner) FOwner->IndexName(this);
}

void TComponent::InsertComponent(TComponent* AComponent) {
  AComponent->ValidateName(AComponent->FName);  // owner not yet set: check against ours
  if (!AComponent->FName.empty() && FindComponent(AComponent->FName))
    throw EComponentError("A component named " + AComponent->FName + " already exists");
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  FComponents.push_back(AComponent);
  IndexName(AComponent);
  AComponent->FOwner = this;
  if (FComponentState & csDesigning) AComponent->SetDesigning(true);
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  // From the back: components usually go newest first.
  auto at = [&] { return std::find(FComponents.rbegin(), FComponents.rend(), AComponent); };
  if (at() == FComponents.rend()) return;
  // A dying component told us in its destroying step already.
  if (!(AComponent->FComponentState & kRemovalSent)) Notification(AComponent, opRemove);
  auto it = at();
  if (it != FComponents.rend()) {
    UnindexName(AComponent);
    FComponents.erase(std::next(it).base());
  }
  AComponent->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
  // Going all at once: no index kept up to date name by name on the way.
  FNameIndex.reset();
  FComponentState |= kNoIndex;
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    delete c;  // its destructor removes it from FComponents
  }
  FComponentState &= ~kNoIndex;
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
    FFreeNotifies.push_back(AComponent);
    AComponent->FreeNotification(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  auto it = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent);
  if (it == FFreeNotifies.end()) return;
  FFreeNotifies.erase(it);
  AComponent->RemoveFreeNotification(this);
}

void TComponent::RemoveFreeNotifications() {
  while (!FFreeNotifies.empty()) {
    TComponent* c = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    auto& theirs = c->FFreeNotifies;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
  }
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent) {
    // A component that only changes owner stays linked: references to it may be set again.
    if (AComponent->IsDestroying()) {
      auto it = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent);
      if (it != FFreeNotifies.end()) FFreeNotifies.erase(it);
    }
    ClearReferencesTo(AComponent);
    // While this owner is destroyed, its components go one by one; those that reference the
    // one going are linked to it and heard it from it, so telling every other is wasted.
    if (IsDestroying() && AComponent->FOwner == this) return;
  }
  // Nothing of a form being read hears of its new components one by one: each would tell all.
  if (Operation == opInsert && IsLoading()) return;
  // Index walk: a handler may free components while we pass the notification on.
  for (int i = ComponentCount() - 1; i >= 0; --i) {
    if (i >= ComponentCount()) continue;
    FComponents[i]->Notification(AComponent, Operation);
  }
}

void TComponent::SetDesigning(bool Value) {
  if (Value)
    FComponentState |= csDesigning;
  else
    FComponentState &= ~csDesigning;
  for (TComponent* c : FComponents) c->SetDesigning(Value);
}

void TComponent::BeginLoading() {
  FComponentState |= csLoading | csReading;
  for (TComponent* c : FComponents) c->BeginLoading();
}

// Unlike BeginLoading this does not descend, so it has to be called on each component that was
// loaded.
void TComponent::Loaded() { FComponentState &= ~(csLoading | csReading); }

void TComponent::Destroying() {
  // Owned components call this again from their own destructors; the early return spares a second
  // walk.
  if (FComponentState & csDestroying) return;
  FComponentState |= csDestroying;
  for (TComponent* c : FComponents) c->Destroying();
}

}  // namespace cmp
