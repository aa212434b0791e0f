// SPDX-License-Identifier: MIT
#pragma once
// TIWSecDlgForm: the security settings page. Three tab pages ("Users", "Groups", "Membership")
// each hold a tree of users or groups with their permissions or members beside a tree of what
// can be given to them. Every button writes its change to the table at once. The layout is the
// embedded form file "TIWSecDlgForm"; the session owns the form, the host the security manager.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/uSecControl.h"
#include "platform/components/ComponentRef.h"
#include "platform/web/AppForm.h"
#include "platform/web/Region.h"
#include "platform/web/StdCtrls.h"
#include "platform/web/TabControl.h"
#include "platform/web/TreeView.h"
#include "webui/SecDlgTypes.h"
#include "webui/TreeItems.h"

namespace secweb {

class TUserSessionsPanel;

enum TUserState { userEdit, userAdd };
enum TGroupState { groupEdit, groupAdd };

class TIWSecDlgForm : public web::TIWAppForm {
  CMP_CLASS(TIWSecDlgForm, web::TIWAppForm)
 public:
  explicit TIWSecDlgForm(cmp::TComponent* AOwner);
  ~TIWSecDlgForm() override;

  // Refill trees from the tables; each clears the selections of the trees it fills.
  // RefreshUsers: tvUsers (with permissions) and tvUserMembers. RefreshGroups: tvGroups (with
  // permissions) and tvGroupMembers, then RefreshMembership. RefreshPermissions: tvPermissions
  // and tvPermGroups. RefreshMembership adds the members under the group items already there.
  void RefreshUsers();
  void RefreshGroups();
  void RefreshPermissions();
  void RefreshMembership();

  void IWAppFormCreate(cmp::TObject* Sender);
  void IWAppFormRender(cmp::TObject* Sender);

  void tvUsersTreeItemClick(cmp::TObject* Sender, web::TIWTreeViewItem* AItem);
  void tvPermissionsTreeItemClick(cmp::TObject* Sender, web::TIWTreeViewItem* AItem);
  void tvPermGroupsTreeItemClick(cmp::TObject* Sender, web::TIWTreeViewItem* AItem);
  void tvGroupsTreeItemClick(cmp::TObject* Sender, web::TIWTreeViewItem* AItem);
  void tvGroupMembersTreeItemClick(cmp::TObject* Sender, web::TIWTreeViewItem* AItem);
  void tvUserMembersTreeItemClick(cmp::TObject* Sender, web::TIWTreeViewItem* AItem);

  void btAddPermissonClick(cmp::TObject* Sender);
  void btRemovePermissionClick(cmp::TObject* Sender);
  void btRemoveClick(cmp::TObject* Sender);
  void btAddPermGroupClick(cmp::TObject* Sender);
  void btRemovePermGroupClick(cmp::TObject* Sender);
  void btAddPermMembersClick(cmp::TObject* Sender);
  void btRemovePermMembersClick(cmp::TObject* Sender);
  void btRemoveMembersClick(cmp::TObject* Sender);
  void btCloseClick(cmp::TObject* Sender);
  // Open the user and group edit forms.
  void btAddUserClick(cmp::TObject* Sender);
  void btEditUserClick(cmp::TObject* Sender);
  void btAddGroupClick(cmp::TObject* Sender);
  void btEditGroupClick(cmp::TObject* Sender);
  // The edit forms report a posted row here: the trees are refilled and the host told.
  void RefreshFromUserSubForm(cmp::TObject* Sender, const std::string& UserName);
  void RefreshFromGroupSubForm(cmp::TObject* Sender, const std::string& GroupName);

  sec::TvixSecurityManager* GetSecurityManager() const { return FSecurityManager; }
  void SetSecurityManager(sec::TvixSecurityManager* Value);
  // The component whose end clears the form's events (the dialog that bound them to itself);
  // null when they were set otherwise.
  void SetEventSource(cmp::TComponent* Value);
  // Stores what the dialog allows and enables the add, edit and remove buttons by it; every
  // rendering then narrows the edit and remove buttons to the selections.
  void SetRights(const TSecDlgRights& Value);

  // The form's own notifications (OnUserAdded and the others), fired with the form as Sender.
  const TSecDlgEvents& GetEvents() const { return FEvents; }
  void SetEvents(TSecDlgEvents Value) { FEvents = std::move(Value); }

  // The item itself when it has no parent, else its top-most ancestor.
  static web::TIWTreeViewItem* RootOf(web::TIWTreeViewItem* Item);

  TUserState FUserState = userEdit;
  TGroupState FGroupState = groupEdit;
  bool IsPostBack = false;
  // Index in each tree's Items of its selected item; -1 for none.
  int tvUsersIndex = -1;
  int tvPermissionsIndex = -1;
  int tvPermGroupsIndex = -1;
  int tvGroupsIndex = -1;
  int tvGroupMembersIndex = -1;
  int tvUserMembersIndex = -1;
  // What the dialog allows; all true unless Execute says otherwise.
  TSecDlgRights Rights;

  web::TIWRegion* IWRegion1 = nullptr;
  web::TIWRegion* IWRegion2 = nullptr;
  web::TIWImageFile* IWImageFile1 = nullptr;
  web::TIWLabel* lbFormPolicy = nullptr;
  web::TIWTabControl* tabPermissions = nullptr;
  web::TIWTabPage* IWTabControl1Page0 = nullptr;
  web::TIWTabPage* IWTabControl1Page1 = nullptr;
  web::TIWTabPage* IWTabControl1Page2 = nullptr;
  // Users page
  web::TIWLabel* lbUsers = nullptr;
  web::TIWLabel* lbPermissions = nullptr;
  web::TIWTreeView* tvUsers = nullptr;
  web::TIWTreeView* tvPermissions = nullptr;
  web::TIWButton* btAddPermisson = nullptr;
  web::TIWButton* btRemovePermission = nullptr;
  web::TIWButton* btAddUser = nullptr;
  web::TIWButton* btEditUser = nullptr;
  web::TIWButton* btRemove = nullptr;
  web::TIWButton* btClose = nullptr;
  // Groups page
  web::TIWLabel* lbGroups = nullptr;
  web::TIWLabel* IWLabel2 = nullptr;
  web::TIWTreeView* tvGroups = nullptr;
  web::TIWTreeView* tvPermGroups = nullptr;
  web::TIWButton* btAddPermGroup = nullptr;
  web::TIWButton* btRemovePermGroup = nullptr;
  web::TIWButton* btAddGroup = nullptr;
  web::TIWButton* btEditGroup = nullptr;
  web::TIWButton* btRemoveGroup = nullptr;
  web::TIWButton* btCloseGroup = nullptr;
  // Membership page
  web::TIWLabel* IWLabel1 = nullptr;
  web::TIWLabel* IWLabel3 = nullptr;
  web::TIWTreeView* tvGroupMembers = nullptr;
  web::TIWTreeView* tvUserMembers = nullptr;
  web::TIWButton* btAddPermMembers = nullptr;
  web::TIWButton* btRemovePermMembers = nullptr;
  web::TIWButton* btRemoveMembers = nullptr;
  web::TIWButton* btCloseMembers = nullptr;

 protected:
  // Adds an item showing Name (escaped) under Parent, or at the top when Parent is null, with
  // Name in its user data and a name unique in the tree. Picture is its document picture, and
  // also its two folder pictures when Folder is set (the user and group items).
  web::TIWTreeViewItem* AddItem(web::TIWTreeView* Tree, web::TIWTreeViewItem* Parent,
                                const std::string& Name, const char* Picture, bool Folder);

  // Each tree with its index field above.
  TTreeSelection FUsers{tvUsers, tvUsersIndex};
  TTreeSelection FPermissions{tvPermissions, tvPermissionsIndex};
  TTreeSelection FPermGroups{tvPermGroups, tvPermGroupsIndex};
  TTreeSelection FGroups{tvGroups, tvGroupsIndex};
  TTreeSelection FGroupMembers{tvGroupMembers, tvGroupMembersIndex};
  TTreeSelection FUserMembers{tvUserMembers, tvUserMembersIndex};

 private:
  void SetButtons();
  // A search box over each tree, with its count of matches: a large directory is found by
  // typing, and its trees send a window of items.
  struct TTreeSearch {
    web::TIWTreeView* Tree;
    web::TIWEdit* Box;
    web::TIWLabel* Count;
    const char* Noun;  // what the tree lists
  };
  void AddSearchBoxes();
  void ShowSearchCount(const TTreeSearch& s);
  std::vector<TTreeSearch> FSearches;
  // The events go with their source.
  void EventSourceGone();

  cmp::TComponentRef<sec::TvixSecurityManager> FSecurityManager{this};  // the host's
  cmp::TComponentRef<cmp::TComponent> FEventSource{this,
                                                   [this](cmp::TComponent*) { EventSourceGone(); }};
  // Per tree: the number given to its next item's name. It never goes back, so a deleted
  // item's name is never reused and a click from an older page cannot reach another item.
  std::map<const web::TIWTreeView*, int64_t> FNextItemNumber;
  TSecDlgEvents FEvents;
  std::unique_ptr<TUserSessionsPanel> FSessionsPanel;  // the selected user's sessions
};

}  // namespace secweb
