// SPDX-License-Identifier: MIT
#pragma once
// TComponentRef: a reference from one component (its holder) to another that the holder does not
// own, which clears itself when the target is removed, so no class clears it by hand:
//
//   class TMyControl : public cmp::TComponent {
//     ...
//     void SetDataSource(TDataSource* v) { FDataSource = v; }
//    private:
//     cmp::TComponentRef<TDataSource> FDataSource{this};
//     cmp::TComponentRef<TLayout> FLayout{this, [this](TLayout*) { Relayout(); }};
//   };
//
// Assigning asks the holder to hear of the new target's removal (FreeNotification) and lets go of
// the old target; a component already being destroyed is taken as null. The holder's removal
// notification clears the reference, then runs the optional callback with the target that went.
// Destroying the reference lets go of its target.
//
// A reference belongs to its holder, so it cannot be copied or moved; to point at the same target
// write `a = b.Get()`. T may be incomplete where the reference is declared and read; assigning
// needs T complete.
#include <functional>
#include <type_traits>

#include "platform/components/Classes.h"

namespace cmp {

// The untyped part: registration with the holder and the free-notification link.
class TComponentRefBase {
 public:
  TComponentRefBase(const TComponentRefBase&) = delete;
  TComponentRefBase& operator=(const TComponentRefBase&) = delete;

  TComponent* Holder() const { return FHolder; }

 protected:
  // Requires: Holder outlives this reference (a member of the holder, or of something the
  // holder owns). Raises EComponentError when Holder is null.
  explicit TComponentRefBase(TComponent* Holder);
  ~TComponentRefBase();

  // Points at Target (may be null): links the holder to it and unlinks the old target, unless
  // another reference of the same holder still points there.
  void Point(TComponent* Target);
  TComponent* Target() const { return FTarget; }

 private:
  friend class TComponent;
  // The holder heard that the target went; FTarget is already null.
  virtual void Cleared(TComponent* Gone) = 0;
  void Unlink(TComponent* Old);

  TComponent* FHolder;
  TComponent* FTarget = nullptr;  // not owned; cleared by the holder's removal notification
};

template <class T>
class TComponentRef final : public TComponentRefBase {
 public:
  // Runs after the reference is cleared by the target's removal (never on assignment).
  using TClearEvent = std::function<void(T* Gone)>;

  explicit TComponentRef(TComponent* Holder, TClearEvent OnClear = {})
      : TComponentRefBase(Holder), FOnClear(std::move(OnClear)) {}
  ~TComponentRef() = default;

  TComponentRef& operator=(T* Value) {
    Set(Value);
    return *this;
  }
  void Set(T* Value) {
    static_assert(std::is_base_of_v<TComponent, T>, "TComponentRef needs a TComponent class");
    if (Value && Value->IsDestroying()) Value = nullptr;  // it would dangle: nobody tells us
    if (Value == FValue) return;
    Point(Value);
    FValue = Value;
  }

  T* Get() const { return FValue; }
  operator T*() const { return FValue; }
  T* operator->() const { return FValue; }

 private:
  void Cleared(TComponent*) override {
    T* gone = FValue;
    FValue = nullptr;
    if (FOnClear) FOnClear(gone);
  }

  T* FValue = nullptr;  // the typed view of Target()
  TClearEvent FOnClear;
};

}  // namespace cmp
