// SPDX-License-Identifier: MIT
#pragma once
// Form policies: named lists of a form's controls that are disabled, hidden, made read-only or
// handed to a host callback while the current user lacks the permission of the policy's name.
// The host form owns the TvixFormPolicy; the policy owns its collection; controls are named,
// never referenced, and resolved against the form policy's owner when applied.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/components/Classes.h"
#include "platform/components/Collections.h"
#include "platform/components/ComponentRef.h"
#include "platform/components/StringList.h"

namespace sec {

class TvixSecurityManager;
class TvixFormPolicy;

// The ordinal is what the permission table stores.
enum TPolicyAction : uint8_t { paDisable = 0, paHide = 1, paCustom = 2, paReadOnly = 3 };

// Secure is true when the component is to be secured, false when it is released.
using TCustomSecureEvent =
    std::function<void(cmp::TObject* Sender, cmp::TComponent* AComponent, bool Secure)>;

// One policy: a permission, an action (hide, disable, read-only) and the controls it acts on.
class TvixPolicyItem : public cmp::TCollectionItem {
  CMP_CLASS(TvixPolicyItem, cmp::TCollectionItem)

  explicit TvixPolicyItem(cmp::TCollection* Collection);
  ~TvixPolicyItem() override;

  // Component names; duplicates kept, look-ups ignore case. Never replaced.
  cmp::TStringList* GetItems() const { return FItems.get(); }
  void SetItems(const cmp::TStringList* Value);  // copies the list
  virtual std::string GetPolicyName() const { return FPolicyName; }
  virtual void SetPolicyName(const std::string& Value);
  TPolicyAction GetPolicyAction() const { return FPolicyAction; }
  void SetPolicyAction(TPolicyAction Value) { FPolicyAction = Value; }

  // Secures (Secure true) or releases the named components of the form policy's owner.
  virtual void ApplyAction(bool Secure);
  void Activate() { ApplyAction(true); }
  void Deactivate() { ApplyAction(false); }

  std::string GetDisplayName() const override { return GetPolicyName(); }
  // Copies name, action and component names from another policy item.
  void Assign(const cmp::TPersistent* Source) override;

 private:
  std::unique_ptr<cmp::TStringList> FItems;
  std::string FPolicyName;
  TPolicyAction FPolicyAction = paDisable;
};

// The collection of a form policy's items.
class TvixPolicy : public cmp::TCollection {
  CMP_CLASS(TvixPolicy, cmp::TCollection)

  explicit TvixPolicy(TvixFormPolicy* AFormPolicy);

  TvixFormPolicy* GetFormPolicy() const { return FFormPolicy; }
  cmp::TPersistent* GetOwner() const override;
  TvixPolicyItem* Add() { return static_cast<TvixPolicyItem*>(cmp::TCollection::Add()); }
  TvixPolicyItem* Insert(int Index) {
    return static_cast<TvixPolicyItem*>(cmp::TCollection::Insert(Index));
  }
  TvixPolicyItem* Items(int Index) const {
    return static_cast<TvixPolicyItem*>(cmp::TCollection::Items(Index));
  }
  // Copies Value into the item at Index.
  void SetItems(int Index, const TvixPolicyItem* Value) { Items(Index)->Assign(Value); }

 private:
  TvixFormPolicy* FFormPolicy;  // owns this collection
};

// The policies of one form: which controls are hidden, disabled or locked for whom; attached to a
// security manager and applied at every login and logout.
class TvixFormPolicy : public cmp::TComponent {
  CMP_CLASS(TvixFormPolicy, cmp::TComponent)

  explicit TvixFormPolicy(cmp::TComponent* AOwner);
  ~TvixFormPolicy() override;

  bool GetActive() const { return FActive; }
  void SetActive(bool Value) { FActive = Value; }
  virtual TvixPolicy* GetPolicies() const { return FPolicies.get(); }
  // Copies the items of Value into the owned collection.
  void SetPolicies(const TvixPolicy* Value);
  TvixSecurityManager* GetSecurityManager() const { return FSecurityManager; }
  // Detaches from the old manager and attaches to the new one.
  void SetSecurityManager(TvixSecurityManager* Value);
  virtual std::string GetVersion() const;
  void SetVersion(const std::string&) {}
  const TCustomSecureEvent& GetOnCustomSecure() const { return FOnCustomSecure; }
  void SetOnCustomSecure(TCustomSecureEvent Value) { FOnCustomSecure = std::move(Value); }

  virtual void DoCustomSecure(cmp::TComponent* AComponent, bool Secure);
  // Secures every policy, then releases those whose permission the current user holds.
  virtual void Apply();
  // Replaces the policies by the permission table's rows for the form, when they live there.
  virtual void LoadFromDataBase(const std::string& AFormName);
  // Deletes the row of that policy and form; raises when there is none. Requires an open
  // permission table (otherwise does nothing).
  virtual void RemoveFromDataBase(const std::string& AFormName, const std::string& APermission);

  void Loaded() override;
  void Notification(cmp::TComponent* AComponent, cmp::TOperation Operation) override;

 private:
  std::unique_ptr<TvixPolicy> FPolicies;
  cmp::TComponentRef<TvixSecurityManager> FSecurityManager;  // attached to; not owned
  TCustomSecureEvent FOnCustomSecure;
  bool FActive = true;
};

}  // namespace sec
