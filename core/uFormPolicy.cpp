// SPDX-License-Identifier: MIT
#include "core/uFormPolicy.h"

#include "core/uSecControl.h"
#include "platform/components/Version.h"
#include "platform/components/TabSheet.h"
#include "platform/components/TextUtils.h"

namespace sec {

namespace {

// Turns the permissions a security manager grants into the state of a form's controls. An item
// ties one permission to a list of component names and an action, and finds the components through
// the form that owns the policy. Loaded fills the items from the permission table, unless they are
// stored in the form, and then Apply secures all of them and releases those whose permission is
// held. The policy attaches itself to its manager and must detach before it is destroyed, or the
// manager would keep a dangling pointer.
constexpr const char* kVersion = cmp::kPackageVersion;
// A page class of a third-party tab control, matched by its exact name.
constexpr std::string_view kVelmPage = "TVelmPage";

// Sets an ordinal property to 0 or 1, when the component's class stores one of that name.
void SetFlag(cmp::TComponent& c, std::string_view prop, bool value) {
  const cmp::TPropInfo* p = cmp::FindPropInfo(c, prop);
  // A component without a usable property is passed over silently, so one action can be applied to
  // a list of mixed components.
  if (!p || !p->IsStored(c) || p->ReadOnly()) return;
  if (p->Kind != cmp::TPropKind::Boolean && p->Kind != cmp::TPropKind::Integer &&
      p->Kind != cmp::TPropKind::Enumeration)
    return;
  cmp::SetPropValue(c, *p, cmp::TValue(static_cast<int64_t>(value ? 1 : 0)));
}

}  // namespace

// --- TvixPolicyItem ---

CMP_REGISTER_CLASS(TvixPolicyItem, b) {
  b.Strings("Items", &TvixPolicyItem::GetItems);
  b.Text("PolicyName", &TvixPolicyItem::GetPolicyName, &TvixPolicyItem::SetPolicyName, "");
  b.Enum("PolicyAction", &TvixPolicyItem::GetPolicyAction, &TvixPolicyItem::SetPolicyAction,
         paDisable, {"paDisable", "paHide", "paCustom", "paReadOnly"});
}

TvixPolicyItem::TvixPolicyItem(cmp::TCollection* Collection)
    : cmp::TCollectionItem(Collection), FItems(std::make_unique<cmp::TStringList>()) {}

TvixPolicyItem::~TvixPolicyItem() = default;

// The item keeps its own list and fills it from the given one. The test keeps the list from being
// assigned to itself.
void TvixPolicyItem::SetItems(const cmp::TStringList* Value) {
  if (Value != FItems.get()) FItems->Assign(Value);
}

void TvixPolicyItem::SetPolicyName(const std::string& Value) {
  if (Value != FPolicyName) FPolicyName = Value;
}

// A source of another type goes to the base class, which decides what to do with it.
void TvixPolicyItem::Assign(const cmp::TPersistent* Source) {
  if (auto* src = dynamic_cast<const TvixPolicyItem*>(Source)) {
    if (src == this) return;
    SetPolicyName(src->GetPolicyName());
    FPolicyAction = src->FPolicyAction;
    FItems->Assign(src->FItems.get());
    return;
  }
  cmp::TCollectionItem::Assign(Source);
}

// Secure true takes the control away and false gives it back. The form is reached from the item
// through its collection and the form policy; if one of these links is missing, nothing happens.
void TvixPolicyItem::ApplyAction(bool Secure) {
  auto* policy = dynamic_cast<TvixPolicy*>(Collection());
  TvixFormPolicy* formPolicy = policy ? policy->GetFormPolicy() : nullptr;
  cmp::TComponent* form = formPolicy ? formPolicy->Owner() : nullptr;
  if (!form) return;
  // By index: a host callback may change the list.
  for (int i = 0; i < FItems->Count(); ++i) {
    cmp::TComponent* c = form->FindComponent((*FItems)[i]);
    // A name that no longer belongs to a component is skipped, and the names after it are still
    // handled.
    if (!c) continue;
    // Tests the exact class name, so a class derived from this page type is handled like an
    // ordinary component.
    const bool velm = c->ClassName() == kVelmPage;
    switch (FPolicyAction) {
      case paDisable:
        SetFlag(*c, velm ? "TabEnabled" : "Enabled", !Secure);
        break;
      case paHide:
        // The condition covers both kinds of page: each is hidden through its tab, other
        // components through Visible.
        SetFlag(*c, velm || c->InheritsFrom(cmp::TTabSheet::StaticClass()) ? "TabVisible" : "Visible",
                !Secure);
        break;
      // ReadOnly runs the other way round from Enabled: securing sets Enabled to 0 but ReadOnly to
      // 1, so Secure is passed without negation. The third-party page gets its tab disabled
      // instead.
      case paReadOnly:
        if (velm)
          SetFlag(*c, "TabEnabled", !Secure);
        else
          SetFlag(*c, "ReadOnly", Secure);
        break;
      case paCustom:
        formPolicy->DoCustomSecure(c, Secure);
        break;
      default:  // an unknown code read from the table does nothing
        break;
    }
  }
}

// --- TvixPolicy ---

CMP_REGISTER_CLASS(TvixPolicy, b) {}

// The pointer is a back reference and does not own the form policy. It stays valid because the
// form policy owns this collection.
TvixPolicy::TvixPolicy(TvixFormPolicy* AFormPolicy)
    : cmp::TCollection(TvixPolicyItem::StaticClass()), FFormPolicy(AFormPolicy) {}

cmp::TPersistent* TvixPolicy::GetOwner() const { return FFormPolicy; }

// --- TvixFormPolicy ---

CMP_REGISTER_CLASS(TvixFormPolicy, b) {
  b.Boolean("Active", &TvixFormPolicy::GetActive, &TvixFormPolicy::SetActive, true);
  b.Collection("Policies", &TvixFormPolicy::GetPolicies);
  b.Component<TvixSecurityManager>("SecurityManager", &TvixFormPolicy::GetSecurityManager,
                                   &TvixFormPolicy::SetSecurityManager);
  b.Text("Version", &TvixFormPolicy::GetVersion, &TvixFormPolicy::SetVersion, kVersion);
  b.Event<TCustomSecureEvent>("OnCustomSecure", &TvixFormPolicy::GetOnCustomSecure,
                              &TvixFormPolicy::SetOnCustomSecure);
}

TvixFormPolicy::TvixFormPolicy(cmp::TComponent* AOwner)
    : cmp::TComponent(AOwner),
      FPolicies(std::make_unique<TvixPolicy>(this)),
      // A manager being destroyed clears its own list; one that only left the form must not
      // keep this policy in its list, or it would apply a policy that may be freed later.
      FSecurityManager(this, [this](TvixSecurityManager* Gone) {
        if (!Gone->IsDestroying()) Gone->Detach(this);
      }) {}

// Detaching comes first, while the pointer is still set, so the manager does not go on to apply a
// destroyed policy.
TvixFormPolicy::~TvixFormPolicy() {
  if (FSecurityManager) FSecurityManager->Detach(this);
  FSecurityManager = nullptr;
}

void TvixFormPolicy::SetPolicies(const TvixPolicy* Value) {
  if (Value != FPolicies.get()) FPolicies->Assign(Value);
}

// Setting the same manager again does nothing, which avoids attaching twice. The old manager is
// left before the new one is joined; null just detaches.
void TvixFormPolicy::SetSecurityManager(TvixSecurityManager* Value) {
  if (Value == FSecurityManager) return;
  if (FSecurityManager) FSecurityManager->Detach(this);
  FSecurityManager = Value;
  if (Value) Value->Attach(this);
}

std::string TvixFormPolicy::GetVersion() const { return kVersion; }

// Without a handler, an item with the custom action changes nothing.
void TvixFormPolicy::DoCustomSecure(cmp::TComponent* AComponent, bool Secure) {
  if (FOnCustomSecure) FOnCustomSecure(this, AComponent, Secure);
}

void TvixFormPolicy::Apply() {
  if (IsDesigning()) return;
  for (int i = 0; i < FPolicies->Count(); ++i) FPolicies->Items(i)->Activate();
  // Everything is secured before anything is released, so a control named by two policies
  // of the same action is released by either permission.
  for (int i = 0; i < FPolicies->Count(); ++i) {
    TvixPolicyItem* item = FPolicies->Items(i);
    // Without a manager no permission counts as held, so all the items stay secured.
    if (FSecurityManager && FSecurityManager->HasPermission(item->GetPolicyName()))
      item->Deactivate();
  }
}

// Replaces the items with the rows of one form. The early returns come before Clear, so items
// stored in the form itself survive when there is no manager or table to read from.
void TvixFormPolicy::LoadFromDataBase(const std::string& AFormName) {
  if (!FSecurityManager) return;
  TvixPermissionBindary& perms = *FSecurityManager->GetPermissionBindary();
  if (perms.GetStorage() == psForm) return;
  db::TDataSet* ds = perms.DataSet();
  if (!ds) return;
  ds->Open();
  // The data layer binds the quoted text as a value; it never becomes SQL.
  ds->SetFilter(perms.GetFormNameField() + "=" + cmp::QuotedStr(AFormName));
  ds->SetFiltered(true);
  FPolicies->Clear();
  for (ds->First(); !ds->Eof(); ds->Next()) {
    TvixPolicyItem* item = FPolicies->Add();
    item->SetPolicyName(ds->FieldByName(perms.GetPermissionField())->AsString());
    item->GetItems()->SetCommaText(ds->FieldByName(perms.GetItemField())->AsString());
    // Keeps the low byte of the stored number: 258 becomes 2, and -1 becomes 255, a code for which
    // ApplyAction does nothing.
    item->SetPolicyAction(
        static_cast<TPolicyAction>(ds->FieldByName(perms.GetActionField())->AsInteger() & 0xFF));
  }
  // The dataset belongs to the manager's permission object and is used by others, who would
  // otherwise see only this form's rows.
  ds->SetFiltered(false);
  ds->SetFilter("");
}

// Deletes a row of the table and leaves the items already loaded here as they are. Unlike loading,
// it does not open a closed dataset but returns.
void TvixFormPolicy::RemoveFromDataBase(const std::string& AFormName,
                                        const std::string& APermission) {
  if (!FSecurityManager) return;
  TvixPermissionBindary& perms = *FSecurityManager->GetPermissionBindary();
  if (perms.GetStorage() == psForm) return;
  db::TDataSet* ds = perms.DataSet();
  if (!ds || !ds->GetActive()) return;
  // Both fields are needed to find the row, since the same permission can be used in several
  // forms.
  if (!ds->Locate(perms.GetPermissionField() + ";" + perms.GetFormNameField(),
                  {APermission, AFormName}, db::TLocateOptions{}))
    throw cmp::Exception("Unable to delete non-existing permission \"" + APermission +
                         "\" in the form \"" + AFormName + "\"");
  ds->Edit();
  ds->Delete();
}

// The items must be loaded before Apply, or the controls named in the table would stay unsecured.
// If the manager is not active yet, nothing is applied at this point.
void TvixFormPolicy::Loaded() {
  cmp::TComponent::Loaded();
  if (!IsDesigning()) LoadFromDataBase(Owner() ? Owner()->GetName() : std::string());
  if (FActive && FSecurityManager && FSecurityManager->GetActive()) Apply();
}

void TvixFormPolicy::Notification(cmp::TComponent* AComponent, cmp::TOperation Operation) {
  // Must be worked out before the inherited call, which clears the pointer it is compared with.
  const bool manager = AComponent && AComponent == FSecurityManager.Get();
  cmp::TComponent::Notification(AComponent, Operation);  // clears FSecurityManager
  if (Operation != cmp::opRemove || !AComponent || manager) return;
  // A component that leaves has its name taken out of the items, so a later Apply does not look
  // for it.
  for (int i = 0; i < FPolicies->Count(); ++i) {
    cmp::TStringList* names = FPolicies->Items(i)->GetItems();
    const int at = names->IndexOf(AComponent->GetName());
    if (at >= 0) names->Delete(at);
  }
}

}  // namespace sec
