// SPDX-License-Identifier: MIT
#include "webui/uIWFormPolicyDlg.h"

#include <exception>
#include <vector>

#include "platform/web/Application.h"
#include "platform/web/InternalFiles.h"
#include "webui/TreeItems.h"
#include "webui/uIWFormPolicyDesigner.h"

namespace secweb {

namespace {

struct TPicture {
  const char* Resource;
  const char* Address;
};

// Pairs of resource name and address; the constructor registers them one by one, so a picture
// address used in the trees needs its entry here.
constexpr TPicture kPictures[] = {
    {"IW_GFX_user", "/files/user.gif"},           {"IW_GFX_disable", "/files/disable.gif"},
    {"IW_GFX_hide", "/files/hide.gif"},           {"IW_GFX_custom", "/files/custom.gif"},
    {"IW_GFX_readonly", "/files/readonly.gif"},   {"IW_GFX_component", "/files/component.gif"},
    {"IW_GFX_comptype", "/files/comptype.gif"},   {"IW_GFX_policy", "/files/policy.gif"},
};

// Both addresses repeat an entry of kPictures and have to change together with it.
constexpr const char* kComponentPicture = "/files/component.gif";
constexpr const char* kClassPicture = "/files/comptype.gif";

}  // namespace

// --- TControlItem ---

CMP_REGISTER_CLASS(TControlItem, b) {
  b.Component<cmp::TComponent>("Component", &TControlItem::GetComponent,
                               &TControlItem::SetComponent);
}

TControlItem::TControlItem(cmp::TCollection* Collection) : cmp::TCollectionItem(Collection) {}

// A null Source fails the cast as well and raises the same error. Only the reference is copied, so
// afterwards both items point at one component.
void TControlItem::Assign(const cmp::TPersistent* Source) {
  auto* src = dynamic_cast<const TControlItem*>(Source);
  if (!src) throw cmp::EInvalidCast("Invalid class typecast");
  FComponent = src->FComponent;
}

std::string TControlItem::GetDisplayName() const {
  if (FComponent) return FComponent->GetName();
  return "Item " + std::to_string(GetIndex());
}

// --- TControlCollection ---

CMP_REGISTER_CLASS(TControlCollection, b) {}

// Passing the item class makes the base collection create TControlItem objects, which the static
// casts in Add, Insert and Items rely on.
TControlCollection::TControlCollection(TvixIWFormPolicyDlg* AOwner)
    : cmp::TCollection(TControlItem::StaticClass()), FOwner(AOwner) {}

cmp::TPersistent* TControlCollection::GetOwner() const { return FOwner; }

// A linear scan over pointers. An item with no component set holds null and so matches only a null
// argument.
bool TControlCollection::IsIgnored(const cmp::TComponent* Component) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->GetComponent() == Component) return true;
  return false;
}

// --- TvixIWFormPolicyDlg ---

using D = TvixIWFormPolicyDlg;

CMP_REGISTER_CLASS(TvixIWFormPolicyDlg, b) {
  b.Component<sec::TvixFormPolicy>("FormPolicy", &D::GetFormPolicy, &D::SetFormPolicy);
  b.Text("FormName", &D::GetFormName, &D::SetFormName, "");
  b.Collection("IgnoreList", &D::GetIgnoreList);
  b.Event<TvixFilterComponentEvent>("OnFilterComponent", &D::GetOnFilterComponent,
                                    &D::SetOnFilterComponent);
  b.Event<TvixPolicyEvent>("OnPolicySaved", &D::GetOnPolicySaved, &D::SetOnPolicySaved);
  b.Event<TvixPolicyEvent>("OnPolicyDeleted", &D::GetOnPolicyDeleted, &D::SetOnPolicyDeleted);
}

TvixIWFormPolicyDlg::TvixIWFormPolicyDlg(cmp::TComponent* AOwner)
    : cmp::TComponent(AOwner), FIgnoreList(std::make_unique<TControlCollection>(this)) {
  for (const TPicture& p : kPictures) web::gInternalFiles.Add(p.Resource, p.Address);
}

TvixIWFormPolicyDlg::~TvixIWFormPolicyDlg() = default;

void TvixIWFormPolicyDlg::SetFormPolicy(sec::TvixFormPolicy* Value) { FVixFormPolicy = Value; }

// The incoming sender is dropped and the dialog put in its place. The test is needed because
// calling an empty std::function throws.
void TvixIWFormPolicyDlg::TriggerPolicySaved(cmp::TObject*, const std::string& FormName,
                                             const std::string& PolicyName) {
  if (FOnPolicySaved) FOnPolicySaved(this, FormName, PolicyName);
}

void TvixIWFormPolicyDlg::TriggerPolicyDeleted(cmp::TObject*, const std::string& FormName,
                                               const std::string& PolicyName) {
  if (FOnPolicyDeleted) FOnPolicyDeleted(this, FormName, PolicyName);
}

void TvixIWFormPolicyDlg::Execute() {
  if (!FVixFormPolicy) return;
  // A form made outside a session would belong to nobody.
  if (!web::WebApplication())
    throw cmp::Exception("The dialog can only be opened in a web session");
  auto* designer = new TIWFormPolicyDesigner(nullptr);
  FForm = designer;
  // A form policy without an owner gives an empty name. This name selects what is loaded from the
  // database, while ParentFormName below comes from the dialog's own owner; the two agree only
  // when both components' owners have the same name.
  const std::string formName =
      FVixFormPolicy->Owner() ? FVixFormPolicy->Owner()->GetName() : std::string();
  designer->SetFormPolicy(FVixFormPolicy);
  designer->SetFormName(formName);
  // The host's events are read when they fire; the designer may outlive the dialog.
  designer->OnPolicySaved = [this](cmp::TObject* s, const std::string& f, const std::string& p) {
    TriggerPolicySaved(s, f, p);
  };
  designer->OnPolicyDeleted = [this](cmp::TObject* s, const std::string& f, const std::string& p) {
    TriggerPolicyDeleted(s, f, p);
  };
  designer->SetEventSource(this);
  sec::TvixPolicy* policies = FVixFormPolicy->GetPolicies();
  // Holds an error from the filling until the designer has been shown. The steps after the failing
  // one are skipped: if the load fails, the components are already in their tree but no policy is
  // added.
  std::exception_ptr failure;
  try {
    auto* host = dynamic_cast<web::TIWAppForm*>(Owner());
    if (!host) throw cmp::EInvalidCast("Invalid class typecast");
    AddComponents(host, designer);
    // The policies pointer was fetched before this load, and AddPolicies walks that same
    // collection, so the load has to come first.
    FVixFormPolicy->LoadFromDataBase(formName);
    AddPolicies(host, designer, policies);
    designer->FVixPolicy = policies;
    designer->ParentFormName = host->GetName();
  } catch (...) {
    failure = std::current_exception();
  }
  designer->Show();
  if (failure) std::rethrow_exception(failure);
}

void TvixIWFormPolicyDlg::AddComponents(cmp::TComponent* AForm, TIWFormPolicyDesigner* ADesigner) {
  // By index: a host's filter may create or free components of the form.
  for (int i = 0; i < AForm->ComponentCount(); ++i) {
    cmp::TComponent* c = AForm->Components(i);
    if (FIgnoreList->IsIgnored(c)) continue;
    // One stored property of the three is enough to be listed; a component with none of them is
    // skipped before the filter is asked.
    if (!cmp::HasStoredProperty(*c, "Enabled") && !cmp::HasStoredProperty(*c, "Visible") &&
        !cmp::HasStoredProperty(*c, "ReadOnly"))
      continue;
    // Reset for each component, so a refusal by the host doesn't carry over to the next one.
    bool allow = true;
    if (FVixFilterComponent) FVixFilterComponent(this, c, allow);
    if (allow) AddToList(ADesigner, c->GetName(), c->ClassName());
  }
}

// Files a component under the item of its class and creates that item on first need. With an empty
// tree, "btOk" of class "TButton" adds a "TButton" item with "btOk" below it; a later "btCancel"
// of the same class only adds a second child. An empty name or class adds nothing.
void TvixIWFormPolicyDlg::AddToList(TIWFormPolicyDesigner* ADesigner,
                                    const std::string& AComponentName,
                                    const std::string& AClassName) {
  if (AComponentName.empty() || AClassName.empty()) return;
  web::TIWTreeView* tree = ADesigner->tvComponents;
  web::TIWTreeViewItems* items = &tree->Items();
  auto addClass = [&] {
    web::TIWTreeViewItem* cls = AddTreeItem(tree, nullptr, AClassName);
    cls->SetImageOpenFolder(kClassPicture);
    cls->SetImageClosedFolder(kClassPicture);
    cls->SetImageDocument(kClassPicture);
    return cls;
  };
  auto addComponent = [&](web::TIWTreeViewItem* parent) {
    AddTreeItem(tree, parent, AComponentName)->SetImageDocument(kComponentPicture);
  };
  if (items->Count() == 0) {
    addComponent(addClass());
  } else {
    // Only the items present now are matched, so an added component is never a parent.
    std::vector<web::TIWTreeViewItem*> present;
    for (int i = 0; i < items->Count(); ++i) present.push_back(items->Items(i));
    bool found = false;
    for (web::TIWTreeViewItem* item : present) {
      if (TreeItemName(item) != AClassName) continue;
      addComponent(item);
      found = true;
    }
    if (!found) addComponent(addClass());
  }
  // Names follow the position in the list, so the whole list is renumbered after each addition:
  // four items become li0 to li3.
  for (int i = 0; i < items->Count(); ++i) items->Items(i)->SetName("li" + std::to_string(i));
}

void TvixIWFormPolicyDlg::AddPolicies(cmp::TComponent*, TIWFormPolicyDesigner* ADesigner,
                                      sec::TvixPolicy* APolicies) {
  // Each policy becomes one item with its component names below it. An empty collection leaves the
  // tree as it is.
  for (int i = 0; i < APolicies->Count(); ++i) {
    sec::TvixPolicyItem* policy = APolicies->Items(i);
    web::TIWTreeViewItem* item =
        ADesigner->AddPolicyItem(policy->GetPolicyName(), policy->GetPolicyAction());
    const cmp::TStringList* names = policy->GetItems();
    for (int j = 0; j < names->Count(); ++j) ADesigner->AddPolicyComponent(item, (*names)[j]);
  }
}

}  // namespace secweb
