// SPDX-License-Identifier: MIT
#pragma once
// TvixIWFormPolicyDlg: a non-visual component a host drops on a web form next to a form policy.
// Execute opens a TIWFormPolicyDesigner in the current session on that form policy's
// collection, with the host form's components and the current policies in its two trees. The
// host form owns the dialog; the session owns the designer.
#include <functional>
#include <memory>
#include <string>

#include "core/uFormPolicy.h"
#include "platform/components/Collections.h"
#include "platform/components/ComponentRef.h"
#include "webui/uIWFormPolicyDesigner.h"

namespace secweb {

class TvixIWFormPolicyDlg;

// Allow is true on entry; a host sets it to false to keep AComponent out of the designer.
using TvixFilterComponentEvent =
    std::function<void(cmp::TObject* Sender, cmp::TComponent* AComponent, bool& Allow)>;

// One component never offered in the designer. The reference is only compared, never used,
// so it is not watched.
class TControlItem : public cmp::TCollectionItem {
  CMP_CLASS(TControlItem, cmp::TCollectionItem)

  explicit TControlItem(cmp::TCollection* Collection);

  cmp::TComponent* GetComponent() const { return FComponent; }
  void SetComponent(cmp::TComponent* Value) { FComponent = Value; }

  // Raises EInvalidCast unless Source is a TControlItem.
  void Assign(const cmp::TPersistent* Source) override;
  // The component's name, or "Item " and the index when none is set.
  std::string GetDisplayName() const override;

 private:
  cmp::TComponent* FComponent = nullptr;  // not owned, not watched
};

// The controls a form policy dialog lists, as a collection.
class TControlCollection : public cmp::TCollection {
  CMP_CLASS(TControlCollection, cmp::TCollection)

  explicit TControlCollection(TvixIWFormPolicyDlg* AOwner);

  // The dialog, so that designers show the items under it.
  cmp::TPersistent* GetOwner() const override;
  TControlItem* Add() { return static_cast<TControlItem*>(cmp::TCollection::Add()); }
  TControlItem* Insert(int Index) {
    return static_cast<TControlItem*>(cmp::TCollection::Insert(Index));
  }
  TControlItem* Items(int Index) const {
    return static_cast<TControlItem*>(cmp::TCollection::Items(Index));
  }
  void SetItems(int Index, const TControlItem* Value) { Items(Index)->Assign(Value); }

  // Whether some item holds that very component (identity, not name).
  bool IsIgnored(const cmp::TComponent* Component) const;

 private:
  TvixIWFormPolicyDlg* FOwner;  // owns this collection
};

class TvixIWFormPolicyDlg : public cmp::TComponent {
  CMP_CLASS(TvixIWFormPolicyDlg, cmp::TComponent)

  // Registers the designer's pictures with the internal-files registry.
  explicit TvixIWFormPolicyDlg(cmp::TComponent* AOwner);
  ~TvixIWFormPolicyDlg() override;

  // Opens the designer and returns at once; does nothing without a form policy. An error while
  // filling it (the owner is not a web form, a table error) propagates after the designer has
  // been shown with what was filled. Raises cmp::Exception outside a web session.
  void Execute();

  sec::TvixFormPolicy* GetFormPolicy() const { return FVixFormPolicy; }
  void SetFormPolicy(sec::TvixFormPolicy* Value);
  // Stored only; the designer takes the form name from the form policy's owner.
  const std::string& GetFormName() const { return FFormName; }
  void SetFormName(const std::string& Value) { FFormName = Value; }
  TControlCollection* GetIgnoreList() const { return FIgnoreList.get(); }
  const TvixFilterComponentEvent& GetOnFilterComponent() const { return FVixFilterComponent; }
  void SetOnFilterComponent(TvixFilterComponentEvent Value) {
    FVixFilterComponent = std::move(Value);
  }

  // Fired with the dialog as Sender after the designer changed or added a policy's row (OK; a
  // policy written unchanged is not reported) or deleted one ("Delete Policy").
  const TvixPolicyEvent& GetOnPolicySaved() const { return FOnPolicySaved; }
  void SetOnPolicySaved(TvixPolicyEvent Value) { FOnPolicySaved = std::move(Value); }
  const TvixPolicyEvent& GetOnPolicyDeleted() const { return FOnPolicyDeleted; }
  void SetOnPolicyDeleted(TvixPolicyEvent Value) { FOnPolicyDeleted = std::move(Value); }
  // Call the event of the same name, when assigned, with the dialog as Sender.
  void TriggerPolicySaved(cmp::TObject* Sender, const std::string& FormName,
                          const std::string& PolicyName);
  void TriggerPolicyDeleted(cmp::TObject* Sender, const std::string& FormName,
                            const std::string& PolicyName);

  // The designer the last Execute opened; the session may have freed it since, so it is only
  // compared, never used.
  const TIWFormPolicyDesigner* LastForm() const { return FForm; }

 private:
  void AddComponents(cmp::TComponent* AForm, TIWFormPolicyDesigner* ADesigner);
  void AddToList(TIWFormPolicyDesigner* ADesigner, const std::string& AComponentName,
                 const std::string& AClassName);
  void AddPolicies(cmp::TComponent* AForm, TIWFormPolicyDesigner* ADesigner,
                   sec::TvixPolicy* APolicies);

  cmp::TComponentRef<sec::TvixFormPolicy> FVixFormPolicy{this};  // the host's
  std::unique_ptr<TControlCollection> FIgnoreList;
  std::string FFormName;
  TvixFilterComponentEvent FVixFilterComponent;
  TvixPolicyEvent FOnPolicySaved;
  TvixPolicyEvent FOnPolicyDeleted;
  TIWFormPolicyDesigner* FForm = nullptr;  // the session's; never dereferenced
};

}  // namespace secweb
