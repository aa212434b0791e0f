// SPDX-License-Identifier: MIT
#include "design/uIWFormPolicyDesignerProp.h"

#include <memory>

#include "core/desktop/uFormPolicyDesigner.h"
#include "core/uFormPolicy.h"
#include "core/uSecControl.h"
#include "design/OpenState.h"
#include "design/uPolicyRows.h"
#include "platform/components/TextUtils.h"

namespace secdesign {

// There is nothing to compare, since GetValue gives the same text for any collection.
bool TvixIWFormPolicyProperty::AllEqual() { return true; }

// Built on the inherited attributes: the dialog button is added, and sub-properties are taken out
// so that the collection is edited through the dialog and not expanded in place.
dsgn::TPropertyAttributes TvixIWFormPolicyProperty::GetAttributes() {
  return TPropertyEditor::GetAttributes() + dsgn::paDialog + dsgn::paRevertable -
         dsgn::paSubProperties;
}

std::string TvixIWFormPolicyProperty::GetValue() { return "(TvixPolicy)"; }

void TvixIWFormPolicyProperty::SetValue(const std::string&) {}

// One pass runs in a fixed order: fill the component tree, reload the policies from the table,
// show them, and on OK save them and record the change for undo. The tree is what gets saved, so
// anything that should survive has to be in it before the dialog opens.
void TvixIWFormPolicyProperty::Edit() {
  auto form = std::make_unique<secdesk::TfrmFormPolicy>(nullptr);  // freed on every path
  auto* policies = dynamic_cast<sec::TvixPolicy*>(GetObjectValue());
  // Also the way out when the property holds no collection or one of another type.
  if (!policies) return;
  sec::TvixFormPolicy* fp = policies->GetFormPolicy();
  // Whatever this pass opens it closes again, as the component editor does.
  TOpenState table(fp && fp->GetSecurityManager()
                       ? fp->GetSecurityManager()->GetPermissionBindary()->DataSet()
                       : nullptr);
  AddComponents(*form);
  // Comes before AddPolicies, so the dialog shows what the permission table holds for this form.
  // The form is known there by its owner's name.
  if (fp) fp->LoadFromDataBase(fp->Owner() ? fp->Owner()->GetName() : std::string());
  AddPolicies(*form, *policies);
  if (form->ShowModal() == dsk::mrOk) {
    // The rows written are part of the undo step: undo writes them back as they were.
    std::unique_ptr<TPolicyRowsChange> rows;
    sec::TvixSecurityManager* sm = fp ? fp->GetSecurityManager() : nullptr;
    cmp::TComponent* root = Designer() ? Designer()->GetRoot() : nullptr;
    if (Designer() && sm && sm->GetPermissionBindary()->DataSet()) {
      // Takes the names from before and after the edit. With policies A and B edited into B and C
      // the list is A, B, B, C, so undo can deal with the rows of A as well as C.
      std::vector<std::string> names;
      for (int i = 0; i < policies->Count(); ++i) names.push_back(policies->Items(i)->GetPolicyName());
      QTreeWidget* tv = form->tvPolicies;
      for (int i = 0; i < tv->topLevelItemCount(); ++i)
        names.push_back(tv->topLevelItem(i)->text(0).toStdString());
      // Has to be made before SavePolicies, while the rows still have their old content. TakeAfter
      // then reads the new content, and the two together make the change that undo and redo apply.
      rows = std::make_unique<TPolicyRowsChange>(*Designer(), *sm, root ? root->GetName() : "",
                                                 names, "Edit Form Policy");
    }
    SavePolicies(*form, *policies);
    if (rows) {
      rows->TakeAfter();
      // Ownership goes to the designer here, and rows must not be used afterwards.
      Designer()->RecordWith(std::move(rows));
    }
    if (Designer()) Designer()->Modified();
  }
}

void TvixIWFormPolicyProperty::AddComponents(secdesk::TfrmFormPolicy& AForm) {
  // Without a designer there is no form to list, and the tree stays empty.
  cmp::TComponent* root = Designer() ? Designer()->GetRoot() : nullptr;
  if (!root) return;
  for (int i = 0; i < root->ComponentCount(); ++i) {
    cmp::TComponent* c = root->Components(i);
    // One of the three properties is enough, because a policy can only act on a control that can
    // be enabled or shown.
    if (cmp::HasStoredProperty(*c, "Enabled") || cmp::HasStoredProperty(*c, "Visible") ||
        cmp::HasStoredProperty(*c, "TabVisible"))
      AddToList(AForm, c->GetName(), c->ClassName());
  }
  QTreeWidget* tv = AForm.tvComponents;
  tv->expandAll();
  // Chosen before the sort and moved along with it, so the selected class need not end up at the
  // top.
  if (tv->topLevelItemCount() > 0) tv->setCurrentItem(tv->topLevelItem(0));
  tv->sortItems(0, Qt::AscendingOrder);  // every level
}

void TvixIWFormPolicyProperty::AddToList(secdesk::TfrmFormPolicy& AForm,
                                         const std::string& CompName,
                                         const std::string& ClassName) {
  // A component without a name could not be referred to by a policy, so it is left out.
  if (CompName.empty() || ClassName.empty()) return;
  QTreeWidget* tv = AForm.tvComponents;
  QString cls = QString::fromStdString(ClassName);
  QTreeWidgetItem* node = nullptr;
  // Looks for an existing node of the class, so that two labels of one class share a parent. The
  // loop ends as soon as node is set.
  for (int i = 0; i < tv->topLevelItemCount() && !node; ++i)
    if (tv->topLevelItem(i)->text(0) == cls) node = tv->topLevelItem(i);
  if (!node) {
    // Giving the tree as parent both appends the item and hands it over to the tree, which deletes
    // it.
    node = new QTreeWidgetItem(tv, {cls});
    secdesk::SetImageIndex(node, GetClassImage(ClassName));
  }
  new QTreeWidgetItem(node, {QString::fromStdString(CompName)});
}

void TvixIWFormPolicyProperty::AddPolicies(secdesk::TfrmFormPolicy& AForm,
                                           sec::TvixPolicy& APolicy) {
  cmp::TComponent* root = Designer() ? Designer()->GetRoot() : nullptr;
  for (int i = 0; i < APolicy.Count(); ++i) {
    sec::TvixPolicyItem* item = APolicy.Items(i);
    auto* node =
        new QTreeWidgetItem(AForm.tvPolicies, {QString::fromStdString(item->GetPolicyName())});
    // The image is more than decoration: it carries the policy's action through the dialog, and
    // SavePolicies reads it back from there.
    secdesk::SetImageIndex(node, item->GetPolicyAction());
    for (const std::string& name : item->GetItems()->Items()) {
      // A name skipped here is also missing from the collection and from the row after OK, since
      // both are rebuilt from the tree.
      if (!root || !root->FindComponent(name)) continue;  // a component since deleted
      auto* child = new QTreeWidgetItem(node, {QString::fromStdString(name)});
      secdesk::SetImageIndex(child, 4);
    }
  }
  AForm.tvPolicies->expandAll();
}

void TvixIWFormPolicyProperty::SavePolicies(secdesk::TfrmFormPolicy& AForm,
                                            sec::TvixPolicy& Policies) {
  sec::TvixFormPolicy* fp = Policies.GetFormPolicy();
  sec::TvixPermissionBindary* perms =
      fp && fp->GetSecurityManager() ? fp->GetSecurityManager()->GetPermissionBindary() : nullptr;
  TOpenState table(perms ? perms->DataSet() : nullptr);
  // The table has to be open before the AddPermission calls below. The guard closes it at the end
  // only if it was opened here.
  table.Open();
  // From here on the tree is the only source. Edit collects the old policy names before this call
  // because they are lost now, and item pointers taken earlier are no longer valid.
  Policies.Clear();
  std::string formName =
      Designer() && Designer()->GetRoot() ? Designer()->GetRoot()->GetName() : "";
  QTreeWidget* tv = AForm.tvPolicies;
  for (int i = 0; i < tv->topLevelItemCount(); ++i) {
    QTreeWidgetItem* node = tv->topLevelItem(i);
    sec::TvixPolicyItem* item = Policies.Add();
    item->SetPolicyName(node->text(0).toStdString());
    // Only the low byte of the image index is the action: 0x101 gives 1.
    int action = secdesk::ImageIndex(node) & 0xFF;
    item->SetPolicyAction(static_cast<sec::TPolicyAction>(action));
    std::string text;
    for (int k = 0; k < node->childCount(); ++k) {
      std::string name = node->child(k)->text(0).toStdString();
      item->GetItems()->Add(name);
      // Joins the names with commas and no blanks: lbHelp and btLogin become "lbHelp,btLogin". A
      // policy without components gives an empty text.
      text += (k == 0 ? "" : ",") + name;
    }
    // Without a security manager the collection is still rebuilt, and just the table is left
    // alone.
    if (perms) perms->AddPermission(item->GetPolicyName(), text, formName, action);
  }
}

}  // namespace secdesign

namespace secdesign {

int TvixIWFormPolicyProperty::GetClassImage(const std::string& AClassName) {
  struct TRow {
    const char* a;
    const char* b;
    int image;
  };
  static const TRow kRows[] = {{"TLABEL", "TDBTEXT", 1},      {"TBUTTON", "TBITBTN", 3},
                               {"TEDIT", "TDBEDIT", 2},       {"TCHECKBOX", "TDBCHECKBOX", 4},
                               {"TRADIOBUTTON", nullptr, 5},  {"TMENUITEM", nullptr, 6},
                               {"TLISTBOX", "TDBLISTBOX", 7}, {"TMEMO", "TDBMEMO", 8}};
  // Case does not matter, but the whole name has to match: TDBEdit gives 2, while TIWLabel is in
  // no row and gives 9.
  std::string upper = cmp::UpperCaseAscii(AClassName);
  // The second name is null in some rows and has to be tested first, as a std::string must not be
  // compared with a null pointer.
  for (const TRow& r : kRows)
    if (upper == r.a || (r.b && upper == r.b)) return r.image;
  return 9;
}

}  // namespace secdesign
