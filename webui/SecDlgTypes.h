// SPDX-License-Identifier: MIT
#pragma once
// What the security dialog hands to the form it opens, each as one value passed whole.
#include "webui/uIWEditGroupForm.h"
#include "webui/uIWEditUserForm.h"

namespace secweb {

// What an administrator may do in the security settings form.
struct TSecDlgRights {
  bool CanAddUser = true;
  bool CanDeleteUser = true;
  bool CanEditUser = true;
  bool CanAddGroup = true;
  bool CanDeleteGroup = true;
  bool CanEditGroup = true;
  // Who may end sessions and release throttled accounts and addresses: empty, whoever may
  // open the form; otherwise only a user who holds this permission.
  std::string SessionsPermission;
};

// A permission given to or taken from a user or group: its plain name and the permission's.
using TvixPermissionEvent = std::function<void(cmp::TObject* Sender, const std::string& Name,
                                               const std::string& Permission)>;
// A user put into or taken out of a group.
using TvixMembershipEvent = std::function<void(cmp::TObject* Sender, const std::string& UserName,
                                               const std::string& GroupName)>;

// An administrator's action on a user's sessions or on the login throttle: the user's name, an
// account or an address, and what was done ("session on srv:8888 from 10.0.0.7").
using TvixAccountEvent = std::function<void(cmp::TObject* Sender, const std::string& Name,
                                            const std::string& Detail)>;

// The host's notifications of changed users, groups, grants and membership, each fired after
// the change was written; each carries the plain names.
struct TSecDlgEvents {
  TvixUserEvent OnUserAdded;
  TvixUserEvent OnUserDeleted;
  TvixUserEvent OnUserEdited;
  TvixGroupEvent OnGroupAdded;
  TvixGroupEvent OnGroupDeleted;
  TvixGroupEvent OnGroupEdited;
  TvixPermissionEvent OnUserPermissionAdded;
  TvixPermissionEvent OnUserPermissionRemoved;
  TvixPermissionEvent OnGroupPermissionAdded;
  TvixPermissionEvent OnGroupPermissionRemoved;
  TvixMembershipEvent OnMemberAdded;
  TvixMembershipEvent OnMemberRemoved;
  TvixAccountEvent OnSessionEnded;      // Name: the user; Detail: which session
  TvixAccountEvent OnThrottleReleased;  // Name: the account or address; Detail: which it is
};

}  // namespace secweb
