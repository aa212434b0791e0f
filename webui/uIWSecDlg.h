#pragma once
// TvixIWSecurityDlg: a non-visual component a host drops on one of its web forms beside its
// security manager. Execute opens a TIWSecDlgForm in the current session, where an
// administrator maintains users, groups, membership and permissions. The host form owns the
// dialog; the session owns the forms it opens.
#include <string>

#include "core/uSecControl.h"
#include "platform/components/ComponentRef.h"
#include "webui/uIWEditGroupForm.h"
#include "webui/uIWEditUserForm.h"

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

  sec::TvixSecurityManager* GetSecurityManager() const { return FSecurityManager; }
  void SetSecurityManager(sec::TvixSecurityManager* Value);
  bool GetCanAddUser() const { return FCanAddUser; }
  void SetCanAddUser(bool Value) { FCanAddUser = Value; }
  bool GetCanDeleteUser() const { return FCanDeleteUser; }
  void SetCanDeleteUser(bool Value) { FCanDeleteUser = Value; }
  bool GetCanEditUser() const { return FCanEditUser; }
  void SetCanEditUser(bool Value) { FCanEditUser = Value; }
  bool GetCanAddGroup() const { return FCanAddGroup; }
  void SetCanAddGroup(bool Value) { FCanAddGroup = Value; }
  bool GetCanDeleteGroup() const { return FCanDeleteGroup; }
  void SetCanDeleteGroup(bool Value) { FCanDeleteGroup = Value; }
  bool GetCanEditGroup() const { return FCanEditGroup; }
  void SetCanEditGroup(bool Value) { FCanEditGroup = Value; }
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

  const TvixUserEvent& GetOnUserAdded() const { return FOnUserAdded; }
  void SetOnUserAdded(TvixUserEvent Value) { FOnUserAdded = std::move(Value); }
  const TvixUserEvent& GetOnUserDeleted() const { return FOnUserDeleted; }
  void SetOnUserDeleted(TvixUserEvent Value) { FOnUserDeleted = std::move(Value); }
  const TvixUserEvent& GetOnUserEdited() const { return FOnUserEdited; }
  void SetOnUserEdited(TvixUserEvent Value) { FOnUserEdited = std::move(Value); }
  const TvixGroupEvent& GetOnGroupAdded() const { return FOnGroupAdded; }
  void SetOnGroupAdded(TvixGroupEvent Value) { FOnGroupAdded = std::move(Value); }
  const TvixGroupEvent& GetOnGroupDeleted() const { return FOnGroupDeleted; }
  void SetOnGroupDeleted(TvixGroupEvent Value) { FOnGroupDeleted = std::move(Value); }
  const TvixGroupEvent& GetOnGroupEdited() const { return FOnGroupEdited; }
  void SetOnGroupEdited(TvixGroupEvent Value) { FOnGroupEdited = std::move(Value); }

 private:
  cmp::TComponentRef<sec::TvixSecurityManager> FSecurityManager{this};  // the host's
  bool FCanAddUser = true;
  bool FCanDeleteUser = true;
  bool FCanEditUser = true;
  bool FCanAddGroup = true;
  bool FCanDeleteGroup = true;
  bool FCanEditGroup = true;
  std::string FFormCaption;
  std::string FUsersCaption;
  std::string FGroupsCaption;
  std::string FMembershipCaption;
  bool FShowGroups = true;
  TvixUserEvent FOnUserAdded;
  TvixUserEvent FOnUserDeleted;
  TvixUserEvent FOnUserEdited;
  TvixGroupEvent FOnGroupAdded;
  TvixGroupEvent FOnGroupDeleted;
  TvixGroupEvent FOnGroupEdited;
};

}  // namespace secweb
