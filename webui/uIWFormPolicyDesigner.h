// SPDX-License-Identifier: MIT
#pragma once
// TIWFormPolicyDesigner: the page on which a user composes the policies of one form: adds and
// deletes policies, chooses their actions and moves the form's components into them. OK writes
// the policies into the form policy's collection and the permission table. Its layout is the
// embedded form file "TIWFormPolicyDesigner"; the session owns the form, the form policy
// belongs to the host.
//
// Tree items keep their plain name as the first line of their user data; their captions are
// HTML, built from the escaped name. On tvPolicies a top-level item is a policy (its tag the
// action's ordinal, -1 while none was chosen) and a child one of its components (tag -1); on
// tvComponents a top-level item is a class and a child a component of the host form.
#include <functional>
#include <string>

#include "core/uBindary.h"
#include "core/uFormPolicy.h"
#include "platform/components/ComponentRef.h"
#include "platform/web/AppForm.h"
#include "platform/web/RadioGroup.h"
#include "platform/web/Region.h"
#include "platform/web/StdCtrls.h"
#include "platform/web/TreeView.h"

namespace secweb {

// A policy of a form written to or deleted from the permission table: the form's name as the
// table holds it, and the policy's.
using TvixPolicyEvent = std::function<void(cmp::TObject* Sender, const std::string& FormName,
                                           const std::string& PolicyName)>;

class TIWFormPolicyDesigner : public web::TIWAppForm {
  CMP_CLASS(TIWFormPolicyDesigner, web::TIWAppForm)
 public:
  explicit TIWFormPolicyDesigner(cmp::TComponent* AOwner);
  ~TIWFormPolicyDesigner() override;

  void IWAppFormCreate(cmp::TObject* Sender);
  void IWAppFormRender(cmp::TObject* Sender);
  void edAddPolicyAsyncKeyUp(cmp::TObject* Sender, cmp::TStringList* EventParams);
  void btAddPolicyClick(cmp::TObject* Sender);
  void btDelPolicyClick(cmp::TObject* Sender);
  void btAddCompClick(cmp::TObject* Sender);
  void btDelCompClick(cmp::TObject* Sender);
  void rgPolicyTypeClick(cmp::TObject* Sender);
  void tvPoliciesTreeItemClick(cmp::TObject* Sender, web::TIWTreeViewItem* ATreeViewItem);
  void tvComponentsTreeItemClick(cmp::TObject* Sender, web::TIWTreeViewItem* ATreeViewItem);
  void btOKClick(cmp::TObject* Sender);
  void btCancelClick(cmp::TObject* Sender);

  // Highlights Item and gives the item at FormerIndex of Tree (when not negative) its plain
  // caption back.
  void SelectTVItem(web::TIWTreeViewItem* Item, web::TIWTreeView* Tree, int FormerIndex);
  // Refills FVixPolicy from tvPolicies and writes every policy to the permission table;
  // OnPolicySaved hears of those whose row changed (or was added).
  void SavePolicies();

  sec::TvixFormPolicy* GetFormPolicy() const { return FFormPolicy; }
  void SetFormPolicy(sec::TvixFormPolicy* Value);
  const std::string& GetFormName() const { return FFormName; }
  void SetFormName(const std::string& Value) { FFormName = Value; }

  // Adds a policy item with the action's pictures, or a component item under Policy.
  web::TIWTreeViewItem* AddPolicyItem(const std::string& Name, int Action);
  web::TIWTreeViewItem* AddPolicyComponent(web::TIWTreeViewItem* Policy, const std::string& Name);
  // The picture of an action ordinal; empty for any other value.
  static std::string ActionImage(int Action);

  // Fired with the form as Sender: after SavePolicies changed a policy's row, and after
  // "Delete Policy" deleted one. Cleared when the event source (the dialog that bound them)
  // goes.
  TvixPolicyEvent OnPolicySaved;
  TvixPolicyEvent OnPolicyDeleted;
  void SetEventSource(cmp::TComponent* Value) { FEventSource = Value; }

  int GetPoliciesIndex() const { return PoliciesIndex; }
  int GetComponentsIndex() const { return ComponentsIndex; }

  // The collection OK writes back into: the form policy's Policies. Cleared with the form
  // policy.
  sec::TvixPolicy* FVixPolicy = nullptr;
  // The form under which OK writes the policies.
  std::string ParentFormName;

  web::TIWRegion* IWRegion1 = nullptr;
  web::TIWRegion* IWRegion2 = nullptr;
  web::TIWImageFile* IWImageFile1 = nullptr;
  web::TIWLabel* lbFormPolicy = nullptr;
  web::TIWEdit* edAddPolicy = nullptr;
  web::TIWButton* btAddPolicy = nullptr;
  web::TIWButton* btDelPolicy = nullptr;
  web::TIWLabel* lbWarning = nullptr;
  web::TIWLabel* lbPolicies = nullptr;
  web::TIWTreeView* tvPolicies = nullptr;
  web::TIWRadioGroup* rgPolicyType = nullptr;
  web::TIWButton* btAddComp = nullptr;
  web::TIWButton* btDelComp = nullptr;
  web::TIWLabel* lbComponents = nullptr;
  web::TIWTreeView* tvComponents = nullptr;
  web::TIWButton* btOK = nullptr;
  web::TIWButton* btCancel = nullptr;

  static constexpr const char* kDuplicatePolicy = "Policyname already exists.";

 private:
  void SetScrollTarget(web::TIWTreeView* Tree, web::TIWTreeViewItem* Item);
  // Whether the permission table holds this form's row of the policy.
  bool HasRowOfThisForm(sec::TvixPermissionBindary& Perms, const std::string& Name) const;
  // Whether the permission table holds the policy's row of ParentFormName with these values.
  bool RowHolds(sec::TvixPermissionBindary& Perms, const std::string& Name, const std::string& Items,
                int Action) const;

  // The collection dies with its form policy.
  void FormPolicyGone(sec::TvixFormPolicy* Gone);

  cmp::TComponentRef<sec::TvixFormPolicy> FFormPolicy{  // the host's
      this, [this](sec::TvixFormPolicy* Gone) { FormPolicyGone(Gone); }};
  cmp::TComponentRef<cmp::TComponent> FEventSource{this, [this](cmp::TComponent*) {
                                                      OnPolicySaved = nullptr;
                                                      OnPolicyDeleted = nullptr;
                                                    }};
  std::string FFormName;
  int PoliciesIndex = -1;
  int ComponentsIndex = -1;
};

}  // namespace secweb
