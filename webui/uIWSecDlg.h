// SPDX-License-Identifier: MIT
#pragma once
// TvixIWSecurityDlg: a non-visual component a host drops on one of its web forms beside its
// security manager. Execute opens a TIWSecDlgForm in the current session, where an
// administrator maintains users, groups, membership and permissions. The host form owns the
// dialog; the session owns the forms it opens.
#include <string>

#include "core/uSecControl.h"
#include "platform/components/ComponentRef.h"
#include "webui/SecDlgTypes.h"

namespace secweb {

class TvixIWSecurityDlg : public cmp::TComponent {
  CMP_CLASS(TvixIWSecurityDlg, cmp::TComponent)
 public:
  explicit TvixIWSecurityDlg(cmp::TComponent* AOwner);
  ~TvixIWSecurityDlg() override;

  // Opens the six tables and the form, and returns at once (always false): the form works on
  // in later requests. Raises cmp::Exception, opening nothing, without a security manager,
  // when one of its bindings has no data set, or outside a web session.
  bool Execute();

  void Loaded() override;

  // Call the host's event of the same name, when assigned, with the dialog as Sender.
  void TriggerUserAdded(cmp::TObject* Sender, const std::string& UserName);
  void TriggerUserDeleted(cmp::TObject* Sender, const std::string& UserName);
  void TriggerUserEdited(cmp::TObject* Sender, const std::string& UserName);
  void TriggerGroupAdded(cmp::TObject* Sender, const std::string& GroupName);
  void TriggerGroupDeleted(cmp::TObject* Sender, const std::string& GroupName);
  void TriggerGroupEdited(cmp::TObject* Sender, const std::string& GroupName);
  void TriggerUserPermissionAdded(cmp::TObject* Sender, const std::string& UserName,
                                  const std::string& Permission);
  void TriggerUserPermissionRemoved(cmp::TObject* Sender, const std::string& UserName,
                                    const std::string& Permission);
  void TriggerGroupPermissionAdded(cmp::TObject* Sender, const std::string& GroupName,
                                   const std::string& Permission);
  void TriggerGroupPermissionRemoved(cmp::TObject* Sender, const std::string& GroupName,
                                     const std::string& Permission);
  void TriggerMemberAdded(cmp::TObject* Sender, const std::string& UserName,
                          const std::string& GroupName);
  void TriggerMemberRemoved(cmp::TObject* Sender, const std::string& UserName,
                            const std::string& GroupName);

  sec::TvixSecurityManager* GetSecurityManager() const { return FSecurityManager; }
  void SetSecurityManager(sec::TvixSecurityManager* Value);
  bool GetCanAddUser() const { return FRights.CanAddUser; }
  void SetCanAddUser(bool Value) { FRights.CanAddUser = Value; }
  bool GetCanDeleteUser() const { return FRights.CanDeleteUser; }
  void SetCanDeleteUser(bool Value) { FRights.CanDeleteUser = Value; }
  bool GetCanEditUser() const { return FRights.CanEditUser; }
  void SetCanEditUser(bool Value) { FRights.CanEditUser = Value; }
  bool GetCanAddGroup() const { return FRights.CanAddGroup; }
  void SetCanAddGroup(bool Value) { FRights.CanAddGroup = Value; }
  bool GetCanDeleteGroup() const { return FRights.CanDeleteGroup; }
  void SetCanDeleteGroup(bool Value) { FRights.CanDeleteGroup = Value; }
  bool GetCanEditGroup() const { return FRights.CanEditGroup; }
  void SetCanEditGroup(bool Value) { FRights.CanEditGroup = Value; }
  // The permission needed to end sessions and release accounts (TSecDlgRights).
  const std::string& GetSessionsPermission() const { return FRights.SessionsPermission; }
  void SetSessionsPermission(const std::string& Value) { FRights.SessionsPermission = Value; }
  // The six Can properties at once.
  const TSecDlgRights& GetRights() const { return FRights; }
  const std::string& GetFormCaption() const { return FFormCaption; }
  void SetFormCaption(const std::string& Value) { FFormCaption = Value; }
  const std::string& GetUsersCaption() const { return FUsersCaption; }
  void SetUsersCaption(const std::string& Value) { FUsersCaption = Value; }
  const std::string& GetGroupsCaption() const { return FGroupsCaption; }
  void SetGroupsCaption(const std::string& Value) { FGroupsCaption = Value; }
  const std::string& GetMembershipCaption() const { return FMembershipCaption; }
  void SetMembershipCaption(const std::string& Value) { FMembershipCaption = Value; }
  bool GetShowGroups() const { return FShowGroups; }
  void SetShowGroups(bool Value) { FShowGroups = Value; }

  const TvixUserEvent& GetOnUserAdded() const { return FEvents.OnUserAdded; }
  void SetOnUserAdded(TvixUserEvent Value) { FEvents.OnUserAdded = std::move(Value); }
  const TvixUserEvent& GetOnUserDeleted() const { return FEvents.OnUserDeleted; }
  void SetOnUserDeleted(TvixUserEvent Value) { FEvents.OnUserDeleted = std::move(Value); }
  const TvixUserEvent& GetOnUserEdited() const { return FEvents.OnUserEdited; }
  void SetOnUserEdited(TvixUserEvent Value) { FEvents.OnUserEdited = std::move(Value); }
  const TvixGroupEvent& GetOnGroupAdded() const { return FEvents.OnGroupAdded; }
  void SetOnGroupAdded(TvixGroupEvent Value) { FEvents.OnGroupAdded = std::move(Value); }
  const TvixGroupEvent& GetOnGroupDeleted() const { return FEvents.OnGroupDeleted; }
  void SetOnGroupDeleted(TvixGroupEvent Value) { FEvents.OnGroupDeleted = std::move(Value); }
  const TvixGroupEvent& GetOnGroupEdited() const { return FEvents.OnGroupEdited; }
  void SetOnGroupEdited(TvixGroupEvent Value) { FEvents.OnGroupEdited = std::move(Value); }
  // Grants, withdrawals and membership changes, each after its row was written or deleted.
  const TvixPermissionEvent& GetOnUserPermissionAdded() const {
    return FEvents.OnUserPermissionAdded;
  }
  void SetOnUserPermissionAdded(TvixPermissionEvent Value) {
    FEvents.OnUserPermissionAdded = std::move(Value);
  }
  const TvixPermissionEvent& GetOnUserPermissionRemoved() const {
    return FEvents.OnUserPermissionRemoved;
  }
  void SetOnUserPermissionRemoved(TvixPermissionEvent Value) {
    FEvents.OnUserPermissionRemoved = std::move(Value);
  }
  const TvixPermissionEvent& GetOnGroupPermissionAdded() const {
    return FEvents.OnGroupPermissionAdded;
  }
  void SetOnGroupPermissionAdded(TvixPermissionEvent Value) {
    FEvents.OnGroupPermissionAdded = std::move(Value);
  }
  const TvixPermissionEvent& GetOnGroupPermissionRemoved() const {
    return FEvents.OnGroupPermissionRemoved;
  }
  void SetOnGroupPermissionRemoved(TvixPermissionEvent Value) {
    FEvents.OnGroupPermissionRemoved = std::move(Value);
  }
  const TvixMembershipEvent& GetOnMemberAdded() const { return FEvents.OnMemberAdded; }
  void SetOnMemberAdded(TvixMembershipEvent Value) { FEvents.OnMemberAdded = std::move(Value); }
  const TvixMembershipEvent& GetOnMemberRemoved() const { return FEvents.OnMemberRemoved; }
  void SetOnMemberRemoved(TvixMembershipEvent Value) {
    FEvents.OnMemberRemoved = std::move(Value);
  }
  // An administrator ended a user's session, or released a throttled account or address.
  const TvixAccountEvent& GetOnSessionEnded() const { return FEvents.OnSessionEnded; }
  void SetOnSessionEnded(TvixAccountEvent Value) { FEvents.OnSessionEnded = std::move(Value); }
  const TvixAccountEvent& GetOnThrottleReleased() const { return FEvents.OnThrottleReleased; }
  void SetOnThrottleReleased(TvixAccountEvent Value) {
    FEvents.OnThrottleReleased = std::move(Value);
  }

 private:
  // Events that pass the form's notifications on through the Trigger operations.
  TSecDlgEvents Forwarders();

  cmp::TComponentRef<sec::TvixSecurityManager> FSecurityManager{this};  // the host's
  TSecDlgRights FRights;
  TSecDlgEvents FEvents;
  std::string FFormCaption;
  std::string FUsersCaption;
  std::string FGroupsCaption;
  std::string FMembershipCaption;
  bool FShowGroups = true;
};

}  // namespace secweb
