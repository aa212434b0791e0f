// SPDX-License-Identifier: MIT
#include "webui/uIWFormPolicyDesigner.h"

#include "core/uSecControl.h"
#include "platform/components/TextUtils.h"
#include "webui/TreeItems.h"

namespace secweb {

namespace {

constexpr const char* kComponentPicture = "/files/component.gif";

}  // namespace

using F = TIWFormPolicyDesigner;

CMP_REGISTER_CLASS(TIWFormPolicyDesigner, b) {
  b.Field("IWRegion1", &F::IWRegion1);
  b.Field("IWRegion2", &F::IWRegion2);
  b.Field("IWImageFile1", &F::IWImageFile1);
  b.Field("lbFormPolicy", &F::lbFormPolicy);
  b.Field("edAddPolicy", &F::edAddPolicy);
  b.Field("btAddPolicy", &F::btAddPolicy);
  b.Field("btDelPolicy", &F::btDelPolicy);
  b.Field("lbWarning", &F::lbWarning);
  b.Field("lbPolicies", &F::lbPolicies);
  b.Field("tvPolicies", &F::tvPolicies);
  b.Field("rgPolicyType", &F::rgPolicyType);
  b.Field("btAddComp", &F::btAddComp);
  b.Field("btDelComp", &F::btDelComp);
  b.Field("lbComponents", &F::lbComponents);
  b.Field("tvComponents", &F::tvComponents);
  b.Field("btOK", &F::btOK);
  b.Field("btCancel", &F::btCancel);
  b.Handler("IWAppFormCreate", &F::IWAppFormCreate);
  b.Handler("IWAppFormRender", &F::IWAppFormRender);
  b.Handler("edAddPolicyAsyncKeyUp", &F::edAddPolicyAsyncKeyUp);
  b.Handler("btAddPolicyClick", &F::btAddPolicyClick);
  b.Handler("btDelPolicyClick", &F::btDelPolicyClick);
  b.Handler("btAddCompClick", &F::btAddCompClick);
  b.Handler("btDelCompClick", &F::btDelCompClick);
  b.Handler("rgPolicyTypeClick", &F::rgPolicyTypeClick);
  b.Handler("tvPoliciesTreeItemClick", &F::tvPoliciesTreeItemClick);
  b.Handler("tvComponentsTreeItemClick", &F::tvComponentsTreeItemClick);
  b.Handler("btOKClick", &F::btOKClick);
  b.Handler("btCancelClick", &F::btCancelClick);
}

TIWFormPolicyDesigner::TIWFormPolicyDesigner(cmp::TComponent* AOwner) : TIWAppForm(AOwner) {
  LoadFromResource("TIWFormPolicyDesigner");
}

TIWFormPolicyDesigner::~TIWFormPolicyDesigner() = default;

void TIWFormPolicyDesigner::SetFormPolicy(sec::TvixFormPolicy* Value) { FFormPolicy = Value; }

void TIWFormPolicyDesigner::FormPolicyGone(sec::TvixFormPolicy* Gone) {
  // FVixPolicy is a plain public pointer and may belong to another form policy than the one going,
  // so the owner is compared first. Left set, it would dangle and SavePolicies would write through
  // it.
  if (FVixPolicy && FVixPolicy->GetFormPolicy() == Gone) FVixPolicy = nullptr;
}

// --- tree items ---

std::string TIWFormPolicyDesigner::ActionImage(int Action) {
  switch (Action) {
    case sec::paDisable:
      return "/files/disable.gif";
    case sec::paHide:
      return "/files/hide.gif";
    case sec::paCustom:
      return "/files/custom.gif";
    case sec::paReadOnly:
      return "/files/readonly.gif";
    default:
      return {};
  }
}

web::TIWTreeViewItem* TIWFormPolicyDesigner::AddPolicyItem(const std::string& Name, int Action) {
  web::TIWTreeViewItem* item = AddTreeItem(tvPolicies, nullptr, Name);
  // The tag is where the action lives until OK: a click on the item shows it in rgPolicyType, and
  // SavePolicies reads it back.
  item->SetTag(Action);
  const std::string picture = ActionImage(Action);
  item->SetImageOpenFolder(picture);
  item->SetImageClosedFolder(picture);
  item->SetImageDocument(picture);
  return item;
}

web::TIWTreeViewItem* TIWFormPolicyDesigner::AddPolicyComponent(web::TIWTreeViewItem* Policy,
                                                                const std::string& Name) {
  web::TIWTreeViewItem* item = AddTreeItem(tvPolicies, Policy, Name);
  item->SetTag(-1);
  item->SetImageDocument(kComponentPicture);
  return item;
}

// A null Item clears both the selection and the scroll target.
void TIWFormPolicyDesigner::SetScrollTarget(web::TIWTreeView* Tree, web::TIWTreeViewItem* Item) {
  Tree->SetSelected(Item);
  Tree->SetScrollToName(Item ? Item->GetName() : std::string());
}

void TIWFormPolicyDesigner::SelectTVItem(web::TIWTreeViewItem* Item, web::TIWTreeView* Tree,
                                         int FormerIndex) {
  // The former item is reset before the new one is highlighted, so clicking the same item again
  // first restores its plain caption and the markup is applied once. With FormerIndex 2 and a
  // click on item 5, item 2 turns plain and 5 is highlighted; storing 5 as the new index is left
  // to the caller.
  if (web::TIWTreeViewItem* former = TreeItemAt(Tree, FormerIndex)) UnhighlightItem(former);
  // The current caption: an item highlighted twice without a reset carries the markup twice.
  if (Item) HighlightItem(Item, Item->GetCaption());
}

// --- form events ---

void TIWFormPolicyDesigner::IWAppFormCreate(cmp::TObject*) {
  if (cmp::HasStoredProperty(*rgPolicyType, "RawText"))
    cmp::SetPropValue(*rgPolicyType, "RawText", cmp::TValue(true));
  PoliciesIndex = -1;
  ComponentsIndex = -1;
  rgPolicyType->SetItemIndex(-1);
  lbWarning->SetCaption("");
  // Stays off until edAddPolicyAsyncKeyUp finds text in the edit.
  btAddPolicy->SetEnabled(false);
}

void TIWFormPolicyDesigner::IWAppFormRender(cmp::TObject*) {
  web::TIWTreeViewItem* policy = TreeItemAt(tvPolicies, PoliciesIndex);
  if (!policy) {
    btDelPolicy->SetEnabled(false);
    rgPolicyType->SetEnabled(false);
    btDelComp->SetEnabled(false);
  } else {
    // This also selects the item in the tree, and the test for btAddComp below reads that
    // selection, so it has to come first.
    SetScrollTarget(tvPolicies, policy);
    const bool isPolicy = policy->GetParentItem() == nullptr;
    btDelPolicy->SetEnabled(isPolicy);
    rgPolicyType->SetEditable(isPolicy);
    btDelComp->SetEnabled(!isPolicy);
  }
  web::TIWTreeViewItem* policySel = tvPolicies->GetSelected();
  web::TIWTreeViewItem* componentSel = tvComponents->GetSelected();
  // A component can be added only from a child of tvComponents to a top-level item of tvPolicies;
  // a selected class or a selected policy component keeps the button off. The indexes are tested
  // too because the tree's selection is not cleared when PoliciesIndex falls back to -1.
  btAddComp->SetEnabled(PoliciesIndex >= 0 && ComponentsIndex >= 0 && policySel &&
                        !policySel->GetParentItem() && componentSel &&
                        componentSel->GetParentItem());
}

void TIWFormPolicyDesigner::edAddPolicyAsyncKeyUp(cmp::TObject*, cmp::TStringList*) {
  btAddPolicy->SetEnabled(!edAddPolicy->GetText().empty());
}

void TIWFormPolicyDesigner::btAddPolicyClick(cmp::TObject*) {
  const std::string name = edAddPolicy->GetText();
  if (name.empty()) return;
  const std::string folded = cmp::LowerCaseAscii(name);
  bool duplicate = false;
  web::TIWTreeViewItems* items = &tvPolicies->Items();
  for (int i = 0; i < items->Count(); ++i) {
    web::TIWTreeViewItem* item = items->Items(i);
    if (item->GetParentItem() || cmp::LowerCaseAscii(TreeItemName(item)) != folded) continue;
    duplicate = true;
    tvPolicies->SetScrollToName(item->GetName());
  }
  if (duplicate) {
    lbWarning->SetCaption(kDuplicatePolicy);
    FocusNext(edAddPolicy);
    return;
  }
  web::TIWTreeViewItem* item = AddTreeItem(tvPolicies, nullptr, name);
  item->SetTag(-1);
  SelectTVItem(item, tvPolicies, PoliciesIndex);
  PoliciesIndex = item->Index();
  // Shown selected, the new policy takes its action at once, as a clicked one does.
  rgPolicyType->SetEnabled(true);
  rgPolicyType->SetItemIndex(-1);
  SetScrollTarget(tvPolicies, item);
  lbWarning->SetCaption("");
  SetModified(true);
}

void TIWFormPolicyDesigner::btDelPolicyClick(cmp::TObject*) {
  web::TIWTreeViewItem* item = TreeItemAt(tvPolicies, PoliciesIndex);
  if (!item) return;
  // The render made this item the tree's selected one.
  const std::string name = TreeItemName(item);
  sec::TvixFormPolicy* owner = FVixPolicy ? FVixPolicy->GetFormPolicy() : nullptr;
  sec::TvixSecurityManager* manager = owner ? owner->GetSecurityManager() : nullptr;
  sec::TvixPermissionBindary* perms = manager ? manager->GetPermissionBindary() : nullptr;
  if (perms && perms->DataSet() && perms->Locate(name) && FFormPolicy &&
      HasRowOfThisForm(*perms, name)) {
    FFormPolicy->RemoveFromDataBase(FFormName, name);
    if (OnPolicyDeleted) OnPolicyDeleted(this, FFormName, name);
  }
  tvPolicies->Items().Delete(item);
  PoliciesIndex = -1;
  SetModified(true);
}

// A policy added here and never saved has no row of this form, though the table may list its
// permission or another form's policy of that name; deleting it must not fail.
bool TIWFormPolicyDesigner::HasRowOfThisForm(sec::TvixPermissionBindary& Perms,
                                             const std::string& Name) const {
  db::TDataSet* ds = Perms.DataSet();
  // Otherwise RemoveFromDataBase does nothing, and is left to say so.
  if (Perms.GetStorage() != sec::psTable || !ds || !ds->GetActive()) return true;
  // Both columns have to match in one row. If "Edit" is stored for another form only, this returns
  // false and the delete leaves that form's row alone.
  return ds->Locate(Perms.GetPermissionField() + ";" + Perms.GetFormNameField(), {Name, FFormName},
                    db::TLocateOptions{});
}

bool TIWFormPolicyDesigner::RowHolds(sec::TvixPermissionBindary& Perms, const std::string& Name,
                                     const std::string& Items, int Action) const {
  Perms.SetFormName(ParentFormName);
  if (!Perms.HasAccess(Name)) return false;
  db::TDataSet* ds = Perms.DataSet();
  if (!Perms.GetItemField().empty() && ds->FieldByName(Perms.GetItemField())->AsString() != Items)
    return false;
  if (!Perms.GetActionField().empty()) {
    const db::TField* f = ds->FieldByName(Perms.GetActionField());
    if (f->IsNull() || f->AsInteger() != Action) return false;
  }
  return true;
}

void TIWFormPolicyDesigner::btAddCompClick(cmp::TObject*) {
  web::TIWTreeViewItem* policy = TreeItemAt(tvPolicies, PoliciesIndex);
  web::TIWTreeViewItem* component = TreeItemAt(tvComponents, ComponentsIndex);
  if (!policy || !component) return;
  web::TIWTreeViewItem* item = tvPolicies->Items().Add(policy);
  // The caption as shown, highlight included; it stays until the item is selected and left.
  item->SetCaption(component->GetCaption());
  item->SetUserData(new cmp::TStringList());
  item->GetUserData()->Add(TreeItemName(component));
  item->SetTag(-1);
  item->SetImageDocument(kComponentPicture);
  SelectTVItem(item, tvPolicies, PoliciesIndex);
  SetModified(true);
}

void TIWFormPolicyDesigner::btDelCompClick(cmp::TObject*) {
  web::TIWTreeViewItem* item = TreeItemAt(tvPolicies, PoliciesIndex);
  if (!item) return;
  tvPolicies->Items().Delete(item);
  PoliciesIndex = -1;
  SetModified(true);
}

void TIWFormPolicyDesigner::tvPoliciesTreeItemClick(cmp::TObject*,
                                                    web::TIWTreeViewItem* ATreeViewItem) {
  if (!ATreeViewItem) return;
  SelectTVItem(ATreeViewItem, tvPolicies, PoliciesIndex);
  PoliciesIndex = ATreeViewItem->Index();
  if (!ATreeViewItem->GetParentItem()) {
    rgPolicyType->SetEnabled(true);
    const int64_t tag = ATreeViewItem->GetTag();
    // A tag outside the known actions, such as the -1 of a policy without a choice, shows no radio
    // button as chosen.
    rgPolicyType->SetItemIndex(tag >= 0 && tag <= sec::paReadOnly ? static_cast<int>(tag) : -1);
  } else {
    // Actions belong to policies, so a component offers no choice.
    rgPolicyType->SetEnabled(false);
    rgPolicyType->SetItemIndex(-1);
  }
}

void TIWFormPolicyDesigner::tvComponentsTreeItemClick(cmp::TObject*,
                                                      web::TIWTreeViewItem* ATreeViewItem) {
  if (!ATreeViewItem) return;
  SelectTVItem(ATreeViewItem, tvComponents, ComponentsIndex);
  ComponentsIndex = ATreeViewItem->Index();
  if (ComponentsIndex >= 0) SetScrollTarget(tvComponents, ATreeViewItem);
}

void TIWFormPolicyDesigner::rgPolicyTypeClick(cmp::TObject*) {
  web::TIWTreeViewItem* item = TreeItemAt(tvPolicies, PoliciesIndex);
  if (!item) return;
  const int action = static_cast<int>(rgPolicyType->GetItemIndex());
  item->SetTag(action);
  const std::string picture = ActionImage(action);
  if (!picture.empty()) item->SetImageOpenFolder(picture);
  item->SetImageClosedFolder(item->GetImageOpenFolder());
  item->SetImageDocument(item->GetImageOpenFolder());
  SetModified(true);
}

// --- saving ---

void TIWFormPolicyDesigner::SavePolicies() {
  if (!FVixPolicy) return;
  sec::TvixFormPolicy* owner = FVixPolicy->GetFormPolicy();
  sec::TvixSecurityManager* manager = owner ? owner->GetSecurityManager() : nullptr;
  sec::TvixPermissionBindary* perms = manager ? manager->GetPermissionBindary() : nullptr;
  db::TDataSet* ds = perms ? perms->DataSet() : nullptr;
  const bool wasOpen = ds && ds->GetActive();
  if (ds && !wasOpen) ds->Open();
  // Closes the table again however the writing ends.
  struct TRestore {
    db::TDataSet* ds;
    bool close;
    ~TRestore() {
      if (close && ds->GetActive()) {
        try {
          ds->Close();
        } catch (...) {
        }
      }
    }
  } restore{ds, ds && !wasOpen};

  FVixPolicy->Clear();
  web::TIWTreeViewItems* items = &tvPolicies->Items();
  for (int i = 0; i < items->Count(); ++i) {
    web::TIWTreeViewItem* item = items->Items(i);
    if (item->GetParentItem()) continue;
    sec::TvixPolicyItem* policy = FVixPolicy->Add();
    const std::string name = TreeItemName(item);
    policy->SetPolicyName(name);
    const int action = static_cast<int>(item->GetTag() & 0xFF);
    policy->SetPolicyAction(static_cast<sec::TPolicyAction>(action));
    std::string text;
    for (int j = i; j < items->Count(); ++j) {
      web::TIWTreeViewItem* child = items->Items(j);
      if (child->GetParentItem() != item) continue;
      const std::string component = TreeItemName(child);
      if (policy->GetItems()->Count() > 0) text += ",";
      policy->GetItems()->Add(component);
      text += component;
    }
    if (!ds) continue;
    // The row is written either way; only a change is news for the host (its audit log).
    const bool unchanged = RowHolds(*perms, name, text, action);
    perms->AddPermission(name, text, ParentFormName, action);
    if (!unchanged && OnPolicySaved) OnPolicySaved(this, ParentFormName, name);
  }
}

void TIWFormPolicyDesigner::btOKClick(cmp::TObject*) {
  // If saving throws, Release is not reached and the page stays open with its tree intact.
  SavePolicies();
  Release();
}

void TIWFormPolicyDesigner::btCancelClick(cmp::TObject*) { Release(); }

}  // namespace secweb
