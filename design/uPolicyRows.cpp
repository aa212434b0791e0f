// SPDX-License-Identifier: MIT
#include "design/uPolicyRows.h"

#include <algorithm>
#include <memory>

#include "core/uFormPolicy.h"
#include "core/uSecControl.h"
#include "design/OpenState.h"
#include "platform/components/StringList.h"
#include "platform/components/TextUtils.h"
#include "platform/data/Connection.h"

namespace secdesign {

namespace {

// Keeps the permission table's rows in step with a form's policies at design time, and makes each
// change a step that can be undone. RenameInPolicies drives both paths: renaming the root moves
// rows to the new form name, while renaming another component rewrites the item lists that name
// it, in the table first and then in the form. TPolicyRowsChange restores whole rows from two
// snapshots, and TFormRowsRename repeats the move with the names swapped. Both steps keep the
// manager's name and look it up on each use. Perms returns null without a manager or data set.
sec::TvixPermissionBindary* Perms(sec::TvixSecurityManager* sm) {
  if (!sm || !sm->GetPermissionBindary()->DataSet()) return nullptr;
  return sm->GetPermissionBindary();
}

// Joins the names with commas and no spaces: {"btA", "btB"} gives "btA,btB", and an empty list
// gives an empty string.
std::string ItemsText(const std::vector<std::string>& items) {
  std::string text;
  for (size_t k = 0; k < items.size(); ++k) text += (k == 0 ? "" : ",") + items[k];
  return text;
}

}  // namespace

TPolicyRowsChange::TPolicyRowsChange(dsgn::IDesigner& Designer, sec::TvixSecurityManager& Manager,
                                     std::string FormName, std::vector<std::string> Policies,
                                     const std::string& Text)
    : TDesignCommand(Text),
      FDesigner(Designer),
      FManager(Manager.GetName()),
      FFormName(std::move(FormName)),
      FPolicies(std::move(Policies)) {
  // Must come after the members are set, because Read uses the manager name, the form name and the
  // policy list. If the table cannot be reached this throws, so no step comes into being.
  FBefore = Read();
}

// Call this once the change is written. Until then FAfter is empty, and Redo would loop over no
// rows and restore nothing.
void TPolicyRowsChange::TakeAfter() { FAfter = Read(); }

// A name that finds nothing, or a component of another class, ends as null in the cast and raises
// here. Read and Write can therefore use the result of Perms without testing it.
sec::TvixSecurityManager* TPolicyRowsChange::Manager() const {
  auto* sm = dynamic_cast<sec::TvixSecurityManager*>(FDesigner.GetComponent(FManager));
  if (!Perms(sm))
    throw cmp::Exception("The permission table of " + FManager +
                         " cannot be reached; its policy rows stay as they are.");
  return sm;
}

// Returns one entry per policy, in the order of FPolicies. A policy without a row keeps Exists
// false, which later tells Write to delete whatever row has appeared since.
std::vector<TPolicyRowsChange::TRow> TPolicyRowsChange::Read() {
  sec::TvixPermissionBindary* perms = Perms(Manager());
  TOpenState table(perms->DataSet(), true);
  db::TDataSet* ds = perms->DataSet();
  std::vector<TRow> rows;
  for (const std::string& name : FPolicies) {
    TRow r;
    r.Permission = name;
    // HasAccess takes only the policy name, so the form name has to be set on the binding first.
    // The field reads below rely on HasAccess leaving the data set on the row it found.
    perms->SetFormName(FFormName);
    if (perms->HasAccess(name)) {
      r.Exists = true;
      // An empty field name means the binding has no such column; the entry then keeps its
      // default, an empty string here or 0 for the action.
      if (!perms->GetItemField().empty())
        r.Items = ds->FieldByName(perms->GetItemField())->AsString();
      if (!perms->GetActionField().empty())
        r.Action = static_cast<int>(ds->FieldByName(perms->GetActionField())->AsInteger());
    }
    rows.push_back(r);
  }
  return rows;
}

// Brings the table to one snapshot. For a policy that had no row before the change and has one
// after it, Undo finds the row and deletes it, and Redo adds it again with the stored items and
// action.
void TPolicyRowsChange::Write(const std::vector<TRow>& Rows) {
  sec::TvixPermissionBindary* perms = Perms(Manager());
  TOpenState table(perms->DataSet(), true);
  db::TDataSet* ds = perms->DataSet();
  // Stays null when the data set has no connection, and the rows are then written without a
  // transaction. Being declared after table, it is destroyed first, so the transaction ends before
  // the open state is put back.
  std::unique_ptr<db::TTransaction> tx;
  if (db::TConnection* conn = ds->GetConnection()) tx = std::make_unique<db::TTransaction>(*conn);
  for (const TRow& r : Rows) {
    perms->SetFormName(FFormName);
    if (r.Exists)
      perms->AddPermission(r.Permission, r.Items, FFormName, r.Action);
    else if (perms->HasAccess(r.Permission))
      ds->Delete();
  }
  if (tx) tx->Commit();
}

namespace {

// Moves the form's policy rows from one form name to another, in one transaction.
void MoveFormRows(sec::TvixPermissionBindary& perms, const std::string& From,
                  const std::string& To) {
  // Without a form-name column the rows do not say which form they belong to, so there is nothing
  // to move.
  if (perms.GetFormNameField().empty()) return;
  db::TDataSet* ds = perms.DataSet();
  TOpenState table(ds, true);
  std::unique_ptr<db::TTransaction> tx;
  if (db::TConnection* conn = ds->GetConnection()) tx = std::make_unique<db::TTransaction>(*conn);
  for (ds->First(); !ds->Eof(); ds->Next()) {
    db::TField* f = ds->FieldByName(perms.GetFormNameField());
    if (f->AsString() != From) continue;
    ds->Edit();
    f->SetAsString(To);
    ds->Post();
  }
  if (tx) tx->Commit();
}

// A form renamed: its rows follow the name, back and forth with undo and redo.
class TFormRowsRename : public dsgn::TDesignCommand {
 public:
  // D is kept by reference and must outlive the step.
  TFormRowsRename(dsgn::IDesigner& D, std::string Manager, std::string From, std::string To)
      : TDesignCommand("Rename " + From), FDesigner(D), FManager(std::move(Manager)),
        FFrom(std::move(From)), FTo(std::move(To)) {}
  void Undo() override { MoveFormRows(Perms(), FTo, FFrom); }
  void Redo() override { MoveFormRows(Perms(), FFrom, FTo); }

 private:
  sec::TvixPermissionBindary& Perms() {
    auto* sm = dynamic_cast<sec::TvixSecurityManager*>(FDesigner.GetComponent(FManager));
    // The qualification is needed: inside the class, plain Perms would find this member function
    // instead of the helper at the top.
    sec::TvixPermissionBindary* p = secdesign::Perms(sm);
    if (!p)
      throw cmp::Exception("The permission table of " + FManager +
                           " cannot be reached; its policy rows stay as they are.");
    return *p;
  }
  dsgn::IDesigner& FDesigner;
  std::string FManager, FFrom, FTo;
};

}  // namespace

void RenameInPolicies(dsgn::IDesigner& Designer, cmp::TComponent& Component,
                      const std::string& OldName) {
  // The component already carries its new name when this runs: the new name is read from the
  // component itself, and only the old one is passed in.
  cmp::TComponent* root = Designer.GetRoot();
  if (!root) return;
  if (&Component == root) {
    // The rows of the form's policies are keyed by the form's name: they follow it, once per
    // table however many form policies share it.
    std::vector<sec::TvixPermissionBindary*> done;
    for (cmp::TComponent* c : Designer.GetComponents(sec::TvixFormPolicy::StaticClass())) {
      sec::TvixSecurityManager* sm = static_cast<sec::TvixFormPolicy*>(c)->GetSecurityManager();
      sec::TvixPermissionBindary* perms = Perms(sm);
      if (!perms || std::find(done.begin(), done.end(), perms) != done.end()) continue;
      done.push_back(perms);
      // The rows are moved before the step is recorded. If the move throws, no step is left behind
      // that would undo something that never happened.
      MoveFormRows(*perms, OldName, root->GetName());
      Designer.RecordWith(
          std::make_unique<TFormRowsRename>(Designer, sm->GetName(), OldName, root->GetName()));
    }
    return;
  }
  const std::string formName = root->GetName();
  for (cmp::TComponent* c : Designer.GetComponents(sec::TvixFormPolicy::StaticClass())) {
    auto* fp = static_cast<sec::TvixFormPolicy*>(c);
    sec::TvixPolicy* policies = fp->GetPolicies();
    // What each policy that names the component will hold.
    std::vector<std::pair<sec::TvixPolicyItem*, std::vector<std::string>>> renamed;
    for (int i = 0; i < policies->Count(); ++i) {
      sec::TvixPolicyItem* item = policies->Items(i);
      std::vector<std::string> now;
      bool named = false;
      for (const std::string& n : item->GetItems()->Items()) {
        bool same = cmp::SameText(n, OldName);
        named = named || same;
        // Names that do not match are copied too, so the new list is complete and keeps its order:
        // with btA renamed to btX, {"btA", "btB"} becomes {"btX", "btB"}.
        now.push_back(same ? Component.GetName() : n);
      }
      if (named) renamed.emplace_back(item, std::move(now));
    }
    if (renamed.empty()) continue;
    // The table first, in one transaction: if it fails, nothing changed.
    if (Perms(fp->GetSecurityManager())) {
      std::vector<std::string> names;
      for (auto& [item, _] : renamed) names.push_back(item->GetPolicyName());
      // Constructing the step reads the rows as they are now, so it has to happen before the
      // updates below.
      auto step = std::make_unique<TPolicyRowsChange>(Designer, *fp->GetSecurityManager(),
                                                      formName, names,
                                                      "Rename " + OldName + " in policy rows");
      sec::TvixPermissionBindary* perms = fp->GetSecurityManager()->GetPermissionBindary();
      {
        // The inner block ends the transaction and the open state before TakeAfter reads the rows
        // again.
        TOpenState table(perms->DataSet(), true);
        std::unique_ptr<db::TTransaction> tx;
        if (db::TConnection* conn = perms->DataSet()->GetConnection())
          tx = std::make_unique<db::TTransaction>(*conn);
        for (auto& [item, now] : renamed) {
          perms->SetFormName(formName);
          // Items come from the collected list, since the form's item still holds the old name
          // here. The action is taken from the form's policy, not from the row.
          perms->UpdatePermission(item->GetPolicyName(), ItemsText(now), formName,
                                  item->GetPolicyAction());
        }
        if (tx) tx->Commit();
      }
      step->TakeAfter();
      Designer.RecordWith(std::move(step));
    }
    // Also reached when the form policy has no reachable table; the form's own lists are then all
    // there is to rename.
    for (auto& [item, now] : renamed) {
      item->GetItems()->Clear();
      for (const std::string& n : now) item->GetItems()->Add(n);
    }
  }
}

}  // namespace secdesign
