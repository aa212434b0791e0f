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
};

// The host's notifications of changed users and groups; each carries the plain name.
struct TSecDlgEvents {
  TvixUserEvent OnUserAdded;
  TvixUserEvent OnUserDeleted;
  TvixUserEvent OnUserEdited;
  TvixGroupEvent OnGroupAdded;
  TvixGroupEvent OnGroupDeleted;
  TvixGroupEvent OnGroupEdited;
};

}  // namespace secweb
