// SPDX-License-Identifier: MIT
#include "webui/uIWSecDlg.h"

#include "platform/web/Application.h"
#include "webui/uIWSecDlgForm.h"

namespace secweb {

namespace {
// Defines a non-visual dialog component that opens the user and group administration form and
// relays what happens there to the host. Execute checks the manager, its six tables and the web
// session first, then opens the tables, configures a new form and shows it without waiting. Later
// events from that form come back through the functions Forwarders binds, which replace the form
// by the dialog as sender. The captions, rights and group visibility are handed over at Execute,
// so later changes to them reach only forms opened afterwards.
constexpr const char* kFormCaption = "Security Settings";
constexpr const char* kUsersCaption = "Users";
constexpr const char* kGroupsCaption = "Groups";
constexpr const char* kMembershipCaption = "Membership";

// The six tables in the order Execute opens them, each with its binding's name for the message
// that refuses a binding without one.
std::vector<std::pair<db::TDataSet*, const char*>> Tables(sec::TvixSecurityManager& m) {
  // The permission tables hang off the user and group bindings and membership off the group
  // binding, so the manager must supply all these bindings. A DataSet pointer may still be null
  // here: the list keeps it and Execute refuses it by name.
  sec::TvixUserBindary& users = *m.GetUserBindary();
  sec::TvixGroupBindary& groups = *m.GetGroupBindary();
  return {{users.DataSet(), "user"},
          {users.GetUserPermissions()->DataSet(), "user permission"},
          {m.GetPermissionBindary()->DataSet(), "permission"},
          {groups.DataSet(), "group"},
          {groups.GetGroupPermissions()->DataSet(), "group permission"},
          {groups.GetGroupMembershipBindary()->DataSet(), "membership"}};
}

// An event the host left unassigned is an empty function, and calling one would throw
// std::bad_function_call, hence the test before each call.
template <class E, class... Names>
void Fire(const E& Event, cmp::TObject* Sender, const Names&... names) {
  if (Event) Event(Sender, names...);
}
}  // namespace

using D = TvixIWSecurityDlg;

// Publishes the properties and events by name. The caption defaults are the same constants the
// constructor assigns, so a change to one of them must reach both places, which the shared
// constant ensures.
CMP_REGISTER_CLASS(TvixIWSecurityDlg, b) {
  b.Boolean("CanAddUser", &D::GetCanAddUser, &D::SetCanAddUser, true);
  b.Boolean("CanDeleteUser", &D::GetCanDeleteUser, &D::SetCanDeleteUser, true);
  b.Boolean("CanEditUser", &D::GetCanEditUser, &D::SetCanEditUser, true);
  b.Boolean("CanAddGroup", &D::GetCanAddGroup, &D::SetCanAddGroup, true);
  b.Boolean("CanDeleteGroup", &D::GetCanDeleteGroup, &D::SetCanDeleteGroup, true);
  b.Boolean("CanEditGroup", &D::GetCanEditGroup, &D::SetCanEditGroup, true);
  b.Text("SessionsPermission", &D::GetSessionsPermission, &D::SetSessionsPermission, "");
  b.Text("FormCaption", &D::GetFormCaption, &D::SetFormCaption, kFormCaption);
  b.Text("UsersCaption", &D::GetUsersCaption, &D::SetUsersCaption, kUsersCaption);
  b.Text("GroupsCaption", &D::GetGroupsCaption, &D::SetGroupsCaption, kGroupsCaption);
  b.Text("MembershipCaption", &D::GetMembershipCaption, &D::SetMembershipCaption,
         kMembershipCaption);
  b.Boolean("ShowGroups", &D::GetShowGroups, &D::SetShowGroups, true);
  b.Component<sec::TvixSecurityManager>("SecurityManager", &D::GetSecurityManager,
                                        &D::SetSecurityManager);
  b.Event<TvixUserEvent>("OnUserAdded", &D::GetOnUserAdded, &D::SetOnUserAdded);
  b.Event<TvixUserEvent>("OnUserDeleted", &D::GetOnUserDeleted, &D::SetOnUserDeleted);
  b.Event<TvixUserEvent>("OnUserEdited", &D::GetOnUserEdited, &D::SetOnUserEdited);
  b.Event<TvixGroupEvent>("OnGroupAdded", &D::GetOnGroupAdded, &D::SetOnGroupAdded);
  b.Event<TvixGroupEvent>("OnGroupDeleted", &D::GetOnGroupDeleted, &D::SetOnGroupDeleted);
  b.Event<TvixGroupEvent>("OnGroupEdited", &D::GetOnGroupEdited, &D::SetOnGroupEdited);
  b.Event<TvixPermissionEvent>("OnUserPermissionAdded", &D::GetOnUserPermissionAdded,
                               &D::SetOnUserPermissionAdded);
  b.Event<TvixPermissionEvent>("OnUserPermissionRemoved", &D::GetOnUserPermissionRemoved,
                               &D::SetOnUserPermissionRemoved);
  b.Event<TvixPermissionEvent>("OnGroupPermissionAdded", &D::GetOnGroupPermissionAdded,
                               &D::SetOnGroupPermissionAdded);
  b.Event<TvixPermissionEvent>("OnGroupPermissionRemoved", &D::GetOnGroupPermissionRemoved,
                               &D::SetOnGroupPermissionRemoved);
  b.Event<TvixMembershipEvent>("OnMemberAdded", &D::GetOnMemberAdded, &D::SetOnMemberAdded);
  b.Event<TvixMembershipEvent>("OnMemberRemoved", &D::GetOnMemberRemoved, &D::SetOnMemberRemoved);
  b.Event<TvixAccountEvent>("OnSessionEnded", &D::GetOnSessionEnded, &D::SetOnSessionEnded);
  b.Event<TvixAccountEvent>("OnThrottleReleased", &D::GetOnThrottleReleased,
                            &D::SetOnThrottleReleased);
}

TvixIWSecurityDlg::TvixIWSecurityDlg(cmp::TComponent* AOwner)
    : cmp::TComponent(AOwner),
      FFormCaption(kFormCaption),
      FUsersCaption(kUsersCaption),
      FGroupsCaption(kGroupsCaption),
      FMembershipCaption(kMembershipCaption) {}

TvixIWSecurityDlg::~TvixIWSecurityDlg() = default;

void TvixIWSecurityDlg::Loaded() { cmp::TComponent::Loaded(); }

// Null is accepted here; it is Execute that refuses to run without a manager.
void TvixIWSecurityDlg::SetSecurityManager(sec::TvixSecurityManager* Value) {
  FSecurityManager = Value;
}

// The unnamed first argument is whoever raised the event, normally the form, and is dropped. When
// user "ann" is added, the form calls its event with itself and "ann", the bound function lands
// here, and the host receives the dialog and "ann".
void D::TriggerUserAdded(cmp::TObject*, const std::string& UserName) {
  Fire(FEvents.OnUserAdded, this, UserName);
}
void D::TriggerUserDeleted(cmp::TObject*, const std::string& UserName) {
  Fire(FEvents.OnUserDeleted, this, UserName);
}
void D::TriggerUserEdited(cmp::TObject*, const std::string& UserName) {
  Fire(FEvents.OnUserEdited, this, UserName);
}
void D::TriggerGroupAdded(cmp::TObject*, const std::string& GroupName) {
  Fire(FEvents.OnGroupAdded, this, GroupName);
}
void D::TriggerGroupDeleted(cmp::TObject*, const std::string& GroupName) {
  Fire(FEvents.OnGroupDeleted, this, GroupName);
}
void D::TriggerGroupEdited(cmp::TObject*, const std::string& GroupName) {
  Fire(FEvents.OnGroupEdited, this, GroupName);
}

// The owner comes first and the permission second, for users and groups alike. Both are strings,
// so the compiler would not notice a swap.
void D::TriggerUserPermissionAdded(cmp::TObject*, const std::string& UserName,
                                   const std::string& Permission) {
  Fire(FEvents.OnUserPermissionAdded, this, UserName, Permission);
}
void D::TriggerUserPermissionRemoved(cmp::TObject*, const std::string& UserName,
                                     const std::string& Permission) {
  Fire(FEvents.OnUserPermissionRemoved, this, UserName, Permission);
}
void D::TriggerGroupPermissionAdded(cmp::TObject*, const std::string& GroupName,
                                    const std::string& Permission) {
  Fire(FEvents.OnGroupPermissionAdded, this, GroupName, Permission);
}
void D::TriggerGroupPermissionRemoved(cmp::TObject*, const std::string& GroupName,
                                      const std::string& Permission) {
  Fire(FEvents.OnGroupPermissionRemoved, this, GroupName, Permission);
}
// Both membership events carry the user first and the group second, the same order the form uses
// when it raises them.
void D::TriggerMemberAdded(cmp::TObject*, const std::string& UserName,
                           const std::string& GroupName) {
  Fire(FEvents.OnMemberAdded, this, UserName, GroupName);
}
void D::TriggerMemberRemoved(cmp::TObject*, const std::string& UserName,
                             const std::string& GroupName) {
  Fire(FEvents.OnMemberRemoved, this, UserName, GroupName);
}

// Bound to the Trigger operations, so the host's events are read when they fire.
TSecDlgEvents D::Forwarders() {
  using namespace std::placeholders;
  // The entries are matched to the members of TSecDlgEvents by position. Many share one signature,
  // so two swapped lines would still compile and send, say, a deletion to the added event. Each
  // binding holds this dialog's plain pointer, which is why Execute also gives the form its event
  // source.
  return {std::bind(&D::TriggerUserAdded, this, _1, _2),
          std::bind(&D::TriggerUserDeleted, this, _1, _2),
          std::bind(&D::TriggerUserEdited, this, _1, _2),
          std::bind(&D::TriggerGroupAdded, this, _1, _2),
          std::bind(&D::TriggerGroupDeleted, this, _1, _2),
          std::bind(&D::TriggerGroupEdited, this, _1, _2),
          std::bind(&D::TriggerUserPermissionAdded, this, _1, _2, _3),
          std::bind(&D::TriggerUserPermissionRemoved, this, _1, _2, _3),
          std::bind(&D::TriggerGroupPermissionAdded, this, _1, _2, _3),
          std::bind(&D::TriggerGroupPermissionRemoved, this, _1, _2, _3),
          std::bind(&D::TriggerMemberAdded, this, _1, _2, _3),
          std::bind(&D::TriggerMemberRemoved, this, _1, _2, _3),
          [this](cmp::TObject*, const std::string& Name, const std::string& Detail) {
            // The last two events have no Trigger operation, so lambdas do the same work here:
            // drop the form as sender, pass the dialog, and read the host's event at the moment of
            // the call.
            Fire(FEvents.OnSessionEnded, this, Name, Detail);
          },
          [this](cmp::TObject*, const std::string& Name, const std::string& Detail) {
            Fire(FEvents.OnThrottleReleased, this, Name, Detail);
          }};
}

// Every check comes before the first Open, so a refused call leaves the tables as they were and
// creates no form.
bool TvixIWSecurityDlg::Execute() {
  if (!FSecurityManager) throw cmp::Exception("You must specify a Security Controller");
  const auto tables = Tables(*FSecurityManager);
  // Stops at the first missing table in list order. If the group and membership tables are both
  // missing, the message names the "group" binding.
  for (const auto& [table, what] : tables)
    if (!table)
      throw cmp::Exception(std::string("The security manager's ") + what +
                           " binding has no data source");
  // A form made outside a session would belong to nobody.
  if (!web::WebApplication())
    throw cmp::Exception("The dialog can only be opened in a web session");
  // The form's fills walk these tables when it is first rendered, so they must be open by then.
  // Should one Open throw, the tables before it stay open and no form has been made.
  for (const auto& [table, what] : tables) table->Open();

  auto* form = new TIWSecDlgForm(nullptr);
  // Only stores the manager; the trees are filled at the first render, after all the settings
  // below are in place.
  form->SetSecurityManager(FSecurityManager);
  form->SetEvents(Forwarders());
  // The form may outlive the dialog; the events then go with it.
  form->SetEventSource(this);
  // ShowGroups governs two pages together, groups and membership; the users page is not affected
  // by it.
  form->IWTabControl1Page1->SetTabVisible(FShowGroups);
  form->IWTabControl1Page2->SetTabVisible(FShowGroups);
  form->IWTabControl1Page0->SetTitle(FUsersCaption);
  form->IWTabControl1Page1->SetTitle(FGroupsCaption);
  form->IWTabControl1Page2->SetTitle(FMembershipCaption);
  form->SetTitle(FFormCaption);
  // Sets the enabled state of buttons at once, which works because the form's constructor has
  // already loaded its controls.
  form->SetRights(FRights);
  form->Show();
  return false;
}

}  // namespace secweb
