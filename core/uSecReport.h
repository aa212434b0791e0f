// SPDX-License-Identifier: MIT
#pragma once
// TvixSecurityReport: who can do what, and why, over a security manager's tables. It reads
// the six tables once through the manager's bindings (so any host's column names work) and
// answers from that snapshot with the rules a login applies; Refresh reads them again.
// It neither logs anybody in nor changes the manager; only RemoveOrphans writes.
#include <string>
#include <unordered_set>
#include <vector>

#include "core/uSecControl.h"

namespace sec {

// One policy as a form would apply it.
struct TReportPolicy {
  std::string FormName;
  std::string PolicyName;  // the permission that releases it
  int Action = 0;          // TPolicyAction ordinal (255: never chosen)
  std::vector<std::string> Items;
  bool FromTable = false;  // a row of the permission table; else stored with its form
};

// How a user comes to hold one permission.
struct TPermissionSource {
  std::string Permission;
  bool Direct = false;              // a row of the user-permission table
  std::vector<std::string> Groups;  // groups that give it, in the group table's order
};

// Whether a user holds a permission after his login, through which grants, and why (not).
struct TPermissionAnswer {
  bool Held = false;         // what HasPermission would answer after his login
  TPermissionSource Source;  // the grants that reach him (also when the account is disabled)
  std::vector<std::string> Reasons;  // sentences for an administrator
};

enum class TReportTable { UserAccess, GroupAccess, Membership };

// A row naming a user or group that does not exist (left behind by a delete).
struct TOrphanRow {
  TReportTable Table = TReportTable::UserAccess;
  std::string User;        // user-permission and membership rows
  std::string Group;       // group-permission and membership rows
  std::string Permission;  // user- and group-permission rows
  std::string Reason;
};

// A grant of a permission that the permission table does not list.
struct TUnlistedGrant {
  bool ToGroup = false;
  std::string Name;  // the user or group
  std::string Permission;
};

// A policy that names controls its form lacks.
struct TMissingControls {
  TReportPolicy Policy;
  std::vector<std::string> Controls;  // named by the policy, absent from the form
};

enum class TPasswordIssue { NoPassword, Legacy };

// An account with no password or one that is not yet a hash.
struct TPasswordFinding {
  std::string User;
  TPasswordIssue Issue = TPasswordIssue::NoPassword;
};

// A disabled account that is still a member of groups.
struct TDisabledMember {
  std::string User;
  std::vector<std::string> Groups;
};

class TvixSecurityReport {
 public:
  // Reads the tables now. Raises cmp::Exception when the user binding has no data set, and
  // cmp::EDatabaseError naming the table and column when a configured column is missing. A
  // binding without a data set counts as an empty table, and one with a row in edit or insert
  // state raises cmp::Exception (nothing is posted). Data sets found closed are closed again;
  // open ones are left open (at an undefined row).
  explicit TvixSecurityReport(TvixSecurityManager& Manager);
  void Refresh();

  // Login names in the user table's order.
  std::vector<std::string> Users() const;
  bool UserExists(const std::string& User) const;
  bool UserEnabled(const std::string& User) const;  // false for a missing user
  // The user's groups: the group rows his membership rows reach, in the group table's order.
  std::vector<std::string> GroupsOf(const std::string& User) const;
  // What a login of User loads, in the order the login finds it, with every source of each
  // (the grants, whether or not the account may log in). Empty for a user that does not exist.
  std::vector<TPermissionSource> EffectivePermissions(const std::string& User) const;
  // Whether User holds Permission after his login, and why (not).
  TPermissionAnswer Explain(const std::string& User, const std::string& Permission) const;

  // Whether the permission table was read (its binding has a data set).
  bool HasPermissionTable() const { return FHavePermissionTable; }
  // The permission table's policy rows; empty unless policies live in the table.
  std::vector<TReportPolicy> TablePolicies() const;
  // Grants whose permission the permission table does not list (ignoring case); empty
  // without a permission table.
  std::vector<TUnlistedGrant> UnlistedGrants() const;
  // Of Policies, those whose permission no enabled user holds: they are always in force.
  std::vector<TReportPolicy> UnreachablePolicies(const std::vector<TReportPolicy>& Policies) const;
  // The policies that take effect on the form FormName (the table's rows for it when policies
  // live in the table, else StoredPolicies) that name controls missing from Components.
  // Names compare ignoring case, as a form finds its components.
  std::vector<TMissingControls> MissingControls(
      const std::string& FormName, const std::vector<std::string>& Components,
      const std::vector<TReportPolicy>& StoredPolicies) const;
  // Rows naming a user or group that does not exist, compared as a login compares them.
  std::vector<TOrphanRow> OrphanRows() const;
  // Accounts with no password or one stored in a form older than a hash. With a host
  // transform (OnEncrypt) only empty passwords are reported. Verifies one hash per account.
  std::vector<TPasswordFinding> PasswordFindings() const;
  // Accounts that cannot log in but still have membership rows.
  std::vector<TDisabledMember> DisabledMembers() const;

  // What a removal of orphaned rows did.
  struct TRemoval {
    int Removed = 0;
    int Transactions = 0;  // one per database the tables live in
  };
  // Deletes the rows OrphanRows lists through the bindings' data sets (exact match on the
  // row's values), in one transaction per database, then reads the tables again. A failure
  // raises and rolls back; only when the tables live in several databases can a later
  // database's commit fail after an earlier one's succeeded.
  TRemoval RemoveOrphans();

 private:
  struct TUserRow {
    std::string Name;
    std::string Password;
    bool Enabled = true;
  };
  struct TPairRow {              // user access (Name: user), group access (Name: group), membership
    db::TVariant First, Second;  // the row's stored values, for finding it again
    std::string A, B;            // as text: permission/user first, name/group second
  };
  const TUserRow* FindUser(const std::string& User) const;
  bool UserNameMatches(const std::string& RowName, const std::string& User) const;
  bool GroupExists(const std::string& Group) const;
  // Membership rows of User, as group names in membership order.
  std::vector<std::string> MemberRowsOf(const std::string& User) const;
  struct TOrphan {
    TOrphanRow Row;
    const TPairRow* Stored;
  };
  std::vector<TOrphan> FindOrphans() const;

  TvixSecurityManager& FManager;
  std::vector<TUserRow> FUsers;
  std::vector<std::string> FGroups;
  std::vector<TPairRow> FUserAccess;   // A permission, B user
  std::vector<TPairRow> FGroupAccess;  // A permission, B group
  std::vector<TPairRow> FMembers;      // A user, B group
  std::vector<TReportPolicy> FTablePolicies;
  std::unordered_set<std::string> FListed;  // folded names of the permission table's rows
  bool FHavePermissionTable = false;
};

// Sentence-style name of a policy action ("hide", "disable", "read-only", "custom", "none").
std::string PolicyActionName(int Action);

}  // namespace sec
