// SPDX-License-Identifier: MIT
#pragma once
// The component model: TObject (class information), TPersistent (assignment, owner query),
// TComponent (owner, name, owned components, notifications, state).
//
// An owner frees the components it owns, last created first. Every other reference is a
// TComponentRef (ComponentRef.h), which the removal notification clears.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/components/Exceptions.h"
#include "platform/components/TypeInfo.h"

namespace cmp {

class TComponentRefBase;

// The root of the component model: a class name and InheritsFrom; never copied.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  static const TClassInfo& StaticClass();
  virtual const TClassInfo& ClassInfo() const { return StaticClass(); }
  const std::string& ClassName() const { return ClassInfo().Name; }
  bool InheritsFrom(const TClassInfo& cls) const { return ClassInfo().InheritsFrom(cls); }
  bool InheritsFrom(std::string_view className) const {
    return ClassInfo().InheritsFrom(className);
  }
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// An object that can Assign another and be stored with forms by its published properties.
class TPersistent : public TObject {
  CMP_CLASS(TPersistent, TObject)

  // Copies Source into this object; raises EConvertError when this class cannot take it.
  virtual void Assign(const TPersistent* Source);
  // The object that stores this one (a collection's owner, an item's collection); may be null.
  virtual TPersistent* GetOwner() const { return nullptr; }

  // The handler name an event property was bound to by a form file, so it can be written back.
  void SetEventHandlerName(std::string_view prop, std::string_view handler);
  std::string EventHandlerName(std::string_view prop) const;

 protected:
  virtual void AssignTo(TPersistent* Dest) const;

 private:
  // Made at the first name: most objects (fonts, controls without events) never have one.
  using THandlerNames = std::map<std::string, std::string, std::less<>>;
  std::unique_ptr<THandlerNames> FEventHandlers;
};

enum TOperation { opInsert, opRemove };

enum TComponentStateFlag : unsigned {
  csLoading = 1u << 0,
  csReading = 1u << 1,
  csDesigning = 1u << 2,
  csDestroying = 1u << 3,
};
using TComponentState = unsigned;

// A named object with an owner that frees it, owned components, published properties and removal
// notifications.
class TComponent : public TPersistent {
  CMP_CLASS(TComponent, TPersistent)

  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  // `delete` on a component first runs its destroying step (see BeforeDestruction), then its
  // destructors, so whoever hears of its removal still sees every member of it alive.
  static void operator delete(TComponent* p, std::destroying_delete_t);
  // The plain pair, for a constructor that throws inside `new`.
  static void* operator new(std::size_t n);
  static void operator delete(void* p);

  TComponent* GetOwner() const override { return FOwner; }
  TComponent* Owner() const { return FOwner; }

  const std::string& GetName() const { return FName; }
  // Raises EComponentError for a name that is not an identifier or that another component of
  // the same owner already has (ignoring case). An empty name is always allowed.
  virtual void SetName(const std::string& NewName);
  int64_t GetTag() const { return FTag; }
  void SetTag(int64_t v) { FTag = v; }

  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int Index) const;
  int ComponentIndex() const;
  // The owned component of that name, ignoring case; nullptr when none or Name is empty.
  TComponent* FindComponent(std::string_view Name) const;

  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  // Frees every owned component, last created first.
  void DestroyComponents();

  // Links this component and AComponent, so that a reference of either to the other hears of
  // its destruction directly (TComponentRef links for itself). Siblings also hear of it through
  // their owner, except while the owner itself is being destroyed.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  TComponentState ComponentState() const { return FComponentState & ~kInternalState; }
  bool IsLoading() const { return FComponentState & csLoading; }
  bool IsDesigning() const { return FComponentState & csDesigning; }
  bool IsDestroying() const { return FComponentState & csDestroying; }
  // Sets or clears the designing state of this component and of every component it owns.
  void SetDesigning(bool Value);
  // Marks this component and its owned components as being loaded from a form file.
  void BeginLoading();
  // Runs after a form file has been read: clears the loading state.
  virtual void Loaded();
  // Sets the destroying state here and on every owned component.
  void Destroying();
  // The destroying step, run once before any destructor of the component: sets the destroying
  // state, tells the components that reference it and its owner of its removal (clearing their
  // references), and unlinks every free notification. `delete` runs it; the destructor runs it
  // for a component that lives on the stack or inside another object.
  void BeforeDestruction();

  // Runs on the owner for every insertion and removal among its components, and is passed on
  // to every component the owner holds, except insertions while the owner is loading and
  // removals while it is destroyed (those that reference the one going hear it from it). A
  // removal first clears this component's references to the removed one. Overrides call the
  // inherited version.
  virtual void Notification(TComponent* AComponent, TOperation Operation);

  // The component a control is placed in, for form files that nest children; default none.
  virtual TComponent* GetParentComponent() const { return nullptr; }
  virtual void SetParentComponent(TComponent* /*Parent*/) {}

 private:
  friend class TComponentRefBase;
  struct TNameIndex;
  static constexpr unsigned kRemovalSent = 1u << 31;  // the destroying step has run
  static constexpr unsigned kNoIndex = 1u << 30;      // freeing its components: no name index
  static constexpr unsigned kInternalState = kRemovalSent | kNoIndex;
  void ValidateName(const std::string& NewName) const;
  void IndexName(TComponent* AComponent);
  void UnindexName(TComponent* AComponent);
  void RemoveFreeNotifications();
  void ClearReferencesTo(TComponent* AComponent);
  bool HasReferenceTo(const TComponent* AComponent) const;

  TComponent* FOwner = nullptr;
  std::string FName;
  int64_t FTag = 0;
  std::vector<TComponent*> FComponents;   // owned
  std::unique_ptr<TNameIndex> FNameIndex;  // owned components by folded name, for many of them
  std::vector<TComponent*> FFreeNotifies;  // not owned; cleared both ways on destruction
  std::vector<TComponentRefBase*> FRefs;   // this holder's references; each removes itself
  TComponentState FComponentState = 0;
};

// Whether s is a valid component name: a letter or '_' then letters, digits or '_'.
bool IsValidIdent(std::string_view s);

}  // namespace cmp
