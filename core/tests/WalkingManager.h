// SPDX-License-Identifier: MIT
#pragma once
// A security manager that loads permissions the plain way: every row of the four tables, in
// order, one membership look-up per group row. The reference the indexed loading is checked
// and measured against.
#include <string>
#include <vector>

#include "core/uSecControl.h"
#include "platform/components/TextUtils.h"
#include "platform/data/DB.h"

namespace sectest {

class TWalkingManager : public sec::TvixSecurityManager {
 public:
  using sec::TvixSecurityManager::TvixSecurityManager;
  void LoadPermissions() override {
    ClearPermissions();
    const bool exact = GetUserBindary()->GetCaseSensitiveUsername();
    auto same = [&](const std::string& a, const std::string& b) {
      return exact ? a == b : cmp::UpperCaseAscii(a) == cmp::UpperCaseAscii(b);
    };
    sec::TvixUserAccessBindary& ua = *GetUserBindary()->GetUserPermissions();
    db::TDataSet* ds = ua.DataSet();
    for (ds->First(); !ds->Eof(); ds->Next())
      if (same(ds->FieldByName(ua.GetUserNameField())->AsString(), GetCurrentUser()))
        AddPermission(ds->FieldByName(ua.GetPermissionField())->AsString());
    sec::TvixGroupBindary& g = *GetGroupBindary();
    sec::TvixGroupMembershipBindary& gm = *g.GetGroupMembershipBindary();
    sec::TvixGroupAccessBindary& ga = *g.GetGroupPermissions();
    db::TDataSet* groups = g.DataSet();
    db::TDataSet* access = ga.DataSet();
    for (groups->First(); !groups->Eof(); groups->Next()) {
      std::string name = groups->FieldByName(g.GetGroupNameField())->AsString();
      if (!gm.Locate(std::vector<db::TVariant>{GetCurrentUser(), name})) continue;
      std::string member = gm.FieldByName(gm.GetGroupNameField())->AsString();
      for (access->First(); !access->Eof(); access->Next())
        if (access->FieldByName(ga.GetGroupNameField())->AsString() == member)
          AddPermission(access->FieldByName(ga.GetPermissionField())->AsString());
    }
  }
};

}  // namespace sectest
