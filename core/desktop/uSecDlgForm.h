#pragma once
// TfrmPermissionsDlg: the desktop view of a security manager's tables: users with their own
// permissions, groups with their members and permissions, and the known permissions. Created
// with no owner, given the manager, shown modally while the six tables are open, then freed.
#include <QTreeWidget>

#include "platform/desktop/Forms.h"

namespace sec {
class TvixSecurityManager;
}

namespace secdesk {

class TfrmPermissionsDlg : public dsk::TDesktopForm {
 public:
  explicit TfrmPermissionsDlg(QWidget* AOwner = nullptr);

  // Reads the manager's open tables into the trees.
  void SetSecurityManager(sec::TvixSecurityManager* Manager);

  QTreeWidget* tvUsers;
  QTreeWidget* tvGroups;
  QTreeWidget* tvPermissions;

 private:
  sec::TvixSecurityManager* FManager = nullptr;  // not owned; outlives the modal call
};

}  // namespace secdesk
