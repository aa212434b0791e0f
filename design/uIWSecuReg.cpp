// SPDX-License-Identifier: MIT
#include "design/uIWSecuReg.h"

#include <memory>

#include "core/desktop/uSecDlgForm.h"
#include "core/uBindary.h"
#include "core/uFormPolicy.h"
#include "core/uSecControl.h"
#include "design/OpenState.h"
#include "design/uIWAboutVIXSecurity.h"
#include "design/uIWFormPolicyDesignerProp.h"
#include "design/uPolicyRows.h"
#include "platform/components/StringList.h"
#include "platform/components/TextUtils.h"
#include "platform/data/DataSource.h"
#include "platform/designer/Registry.h"
#include "webui/uIWChangePasswordDlg.h"
#include "webui/uIWFormPolicyDlg.h"
#include "webui/uIWSecDlg.h"

namespace secdesign {

namespace {

// Raises the message unless the binding has a data source with a data set.
void CheckBinding(const sec::TvixBindary& b, const std::string& path) {
  // The source is checked before its data set, because the second test goes through it. The path
  // names the exact binding in the message, nested ones as "GroupBindary.GroupPermissions".
  if (!b.GetDataSource())
    throw cmp::Exception("You must specify a DataSource for the SecurityManager's " + path + ".");
  if (!b.GetDataSource()->GetDataSet())
    throw cmp::Exception("You must specify a DataSet for the DataSource of the SecurityManager's " +
                         path + ".");
}

}  // namespace

// --- TvixFormPolicyEditor

int TvixFormPolicyEditor::GetVerbCount() { return 1; }

// An index beyond the only verb gives an empty text and no error.
std::string TvixFormPolicyEditor::GetVerb(int Index) {
  return Index == 0 ? "Edit Form Policy..." : std::string();
}

// Checks the setup first, so that a missing manager, source or data set is reported as a message
// before any dialog opens.
void TvixFormPolicyEditor::ExecuteVerb(int Index) {
  auto* fp = dynamic_cast<sec::TvixFormPolicy*>(Component());
  // One message covers both a component of another class and a form policy without a manager.
  if (!fp || !fp->GetSecurityManager()) throw cmp::Exception("You must specify a SecurityManager.");
  CheckBinding(*fp->GetSecurityManager()->GetPermissionBindary(), "PermissionBindary");
  TOpenState table(fp->GetSecurityManager()->GetPermissionBindary()->DataSet());
  // Kept open by this guard until the verb is done. The property editor run by Edit has a guard of
  // its own, which finds the table open and leaves it so.
  table.Open();
  if (Index == 0) {
    Edit();
    if (Designer()) Designer()->Modified();
  }
}

// Called with the component's properties in turn. Policies opens its own editor, and clearing
// Continue ends the search there. The comparison ignores case, so the name "Policies" matches.
void TvixFormPolicyEditor::EditProperty(dsgn::TPropertyEditor& Prop, bool& Continue) {
  if (cmp::SameText(Prop.GetName(), "POLICIES")) {
    Prop.Edit();
    Continue = false;
  }
}

// --- TvixSecManEditor

int TvixSecManEditor::GetVerbCount() { return 1; }

std::string TvixSecManEditor::GetVerb(int Index) {
  return Index == 0 ? "Edit Permissions..." : std::string();
}

// Raises at the first binding that is not complete, going from each outer binding to the ones
// nested in it. These are the same six whose tables Edit opens, so a binding added there needs its
// check here too. For a component of another class it returns without a message.
void TvixSecManEditor::CheckConfiguration() {
  auto* sm = dynamic_cast<sec::TvixSecurityManager*>(Component());
  if (!sm) return;
  CheckBinding(*sm->GetUserBindary(), "UserBindary");
  CheckBinding(*sm->GetUserBindary()->GetUserPermissions(), "UserBindary.UserPermissions");
  CheckBinding(*sm->GetGroupBindary(), "GroupBindary");
  CheckBinding(*sm->GetGroupBindary()->GetGroupPermissions(), "GroupBindary.GroupPermissions");
  CheckBinding(*sm->GetGroupBindary()->GetGroupMembershipBindary(),
               "GroupBindary.GroupMembershipBindary");
  CheckBinding(*sm->GetPermissionBindary(), "PermissionBindary");
}

void TvixSecManEditor::ExecuteVerb(int Index) {
  CheckConfiguration();
  if (Index == 0) {
    Edit();
    if (Designer()) Designer()->Modified();
  }
}

void TvixSecManEditor::Edit() {
  // Repeated here because Edit can also be called directly, not just through the verb. The lines
  // below go through all these bindings without further tests.
  CheckConfiguration();
  auto* sm = dynamic_cast<sec::TvixSecurityManager*>(Component());
  if (!sm) return;
  auto dlg = std::make_unique<secdesk::TfrmPermissionsDlg>(nullptr);
  // Declared after the dialog, so the tables close (in this order) before it is freed.
  TOpenState users(sm->GetUserBindary()->DataSet());
  TOpenState userPerms(sm->GetUserBindary()->GetUserPermissions()->DataSet());
  TOpenState groups(sm->GetGroupBindary()->DataSet());
  TOpenState groupPerms(sm->GetGroupBindary()->GetGroupPermissions()->DataSet());
  TOpenState members(sm->GetGroupBindary()->GetGroupMembershipBindary()->DataSet());
  TOpenState perms(sm->GetPermissionBindary()->DataSet());
  // Being declared last, this object is destroyed first. It releases the tables from users to
  // perms, and the guards' own destructors run only after that.
  struct TCloseInOrder {  // the guards above would close in reverse order
    // The array's order is both the order of opening and that of closing.
    TOpenState* s[6];
    ~TCloseInOrder() {
      for (TOpenState* g : s) g->Release();
    }
  } order{{&users, &userPerms, &groups, &groupPerms, &members, &perms}};
  // Opening starts only when the closing object exists, so if one table fails to open, those
  // opened before it are still closed in the same order.
  for (TOpenState* g : order.s) g->Open();
  // The dialog gets the manager once all the tables are open.
  dlg->SetSecurityManager(sm);
  dlg->ShowModal();
}

// --- TvixDataFieldProperty

dsgn::TPropertyAttributes TvixDataFieldProperty::GetAttributes() {
  // The names come as a sorted drop-down list, and the property can be set for several bindings at
  // once.
  return {dsgn::paValueList, dsgn::paMultiSelect, dsgn::paSortList};
}

void TvixDataFieldProperty::GetValueList(cmp::TStringList& List) {
  // With several bindings selected, the list comes from the data set of the first one.
  auto* b = dynamic_cast<sec::TvixBindary*>(GetComponent(0));
  // An incomplete binding leaves the list as it was and raises nothing, so the field name can
  // still be typed.
  if (!b || !b->GetDataSource() || !b->GetDataSource()->GetDataSet()) return;
  cmp::TStringList names;
  b->GetDataSource()->GetDataSet()->GetFieldNames(names);
  // Assign replaces what the caller's list held, so old names do not stay beside the new ones.
  List.Assign(&names);
}

// Passes the same names on one at a time, and makes no call when the binding has no data set.
void TvixDataFieldProperty::GetValues(const dsgn::TGetStrProc& Proc) {
  cmp::TStringList list;
  GetValueList(list);
  for (const std::string& s : list.Items()) Proc(s);
}

// Drops a table name in front of the field, up to the first dot: "Users.UserName" is stored as
// "UserName" and "a.b.c" as "b.c". A text without a dot is stored as it is.
void TvixDataFieldProperty::SetValue(const std::string& Value) {
  size_t dot = Value.find('.');
  SetStrValue(dot == std::string::npos ? Value : Value.substr(dot + 1));
}

// --- Register

void Register() {
  using dsgn::PropertyEditorOf;
  // One editor factory serves all the field name properties below. Each is registered by class and
  // property name, so a new field property gets its drop-down list only after a line is added for
  // it here.
  auto field = PropertyEditorOf<TvixDataFieldProperty>();
  auto str = dsgn::StringType();
  dsgn::RegisterComponentEditor(sec::TvixFormPolicy::StaticClass(),
                                dsgn::EditorOf<TvixFormPolicyEditor>());
  dsgn::RegisterComponentEditor(sec::TvixSecurityManager::StaticClass(),
                                dsgn::EditorOf<TvixSecManEditor>());
  // Tied to the collection type, the owning class and the property name together, so other
  // collections keep their usual editor.
  dsgn::RegisterPropertyEditor({cmp::TPropKind::Collection, &sec::TvixPolicy::StaticClass()},
                               &sec::TvixFormPolicy::StaticClass(), "Policies",
                               PropertyEditorOf<TvixIWFormPolicyProperty>());
  // Registered once for each of the two classes that have a Version, both with the same editor and
  // about box.
  dsgn::RegisterPropertyEditor(str, &sec::TvixSecurityManager::StaticClass(), "Version",
                               PropertyEditorOf<TVersionEditor>());
  dsgn::RegisterPropertyEditor(str, &sec::TvixFormPolicy::StaticClass(), "Version",
                               PropertyEditorOf<TVersionEditor>());
  dsgn::RegisterPropertyEditor(str, &sec::TvixAccessBindary::StaticClass(), "PermissionField",
                               field);
  // These names have to match the published property names of the binding class, as they are plain
  // strings that the compiler cannot check.
  for (const char* p : {"ItemField", "ActionField", "FormNameField"})
    dsgn::RegisterPropertyEditor(str, &sec::TvixPermissionBindary::StaticClass(), p, field);
  dsgn::RegisterPropertyEditor(str, &sec::TvixUserAccessBindary::StaticClass(), "UserNameField",
                               field);
  dsgn::RegisterPropertyEditor(str, &sec::TvixGroupAccessBindary::StaticClass(), "GroupNameField",
                               field);
  for (const char* p : {"UserNameField", "GroupNameField"})
    dsgn::RegisterPropertyEditor(str, &sec::TvixGroupMembershipBindary::StaticClass(), p, field);
  for (const char* p :
       {"UserNameField", "FullNameField", "PasswordField", "AccessCountField", "CreatedDateField",
        "EnabledField", "LastAccessField", "LastAccessTimeField", "CreatedTimeField"})
    dsgn::RegisterPropertyEditor(str, &sec::TvixUserBindary::StaticClass(), p, field);
  for (const char* p : {"GroupNameField", "GroupDescriptionField"})
    dsgn::RegisterPropertyEditor(str, &sec::TvixGroupBindary::StaticClass(), p, field);
  // Policies refer to components by name. This handler is told of renames so that a policy goes on
  // naming its control, as when a label hidden by a policy becomes "lbNotice".
  dsgn::RegisterRenameHandler(RenameInPolicies);
  // The three dialogs are registered under the same page name, so they appear together on one
  // palette page.
  dsgn::RegisterComponents("Korvel IW Security", {&secweb::TvixIWSecurityDlg::StaticClass()});
  dsgn::RegisterComponents("Korvel IW Security", {&secweb::TvixIWFormPolicyDlg::StaticClass()});
  dsgn::RegisterComponents("Korvel IW Security", {&secweb::TvixIWChangePasswordDlg::StaticClass()});
}

}  // namespace secdesign
