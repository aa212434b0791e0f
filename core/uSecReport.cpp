// SPDX-License-Identifier: MIT
#include "core/uSecReport.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "core/uPasswordHash.h"
#include "platform/components/StringList.h"
#include "platform/components/TextUtils.h"
#include "platform/data/OpenState.h"

namespace sec {

namespace {

// Opens a data set for reading; closes it again when it was closed. A row being edited is
// refused: moving would post it.
// Refuses a table with a row being edited: opening it for the walk would post or lose the row.
db::TDataSet* Readable(db::TDataSet* ds) {
  if (ds->State() == db::dsEdit || ds->State() == db::dsInsert)
    throw cmp::Exception("The table " + ds->GetName() +
                         " has a row being edited; post or cancel it first");
  // Returned unchanged so that the check can sit inside the base initializer of TReadGuard.
  return ds;
}

// The check runs while the base's argument is evaluated, before TOpenState gets the data set. A
// refused table is therefore neither opened nor closed by the guard.
struct TReadGuard : db::TOpenState {
  explicit TReadGuard(db::TDataSet* ds) : TOpenState(Readable(ds), true) {}
};

// Raises instead of returning null, so callers use the result unchecked. An empty name takes the
// same path as an unknown one, and the message names the property to correct, such as
// UserBindary.UserNameField.
db::TField* Column(db::TDataSet& ds, const std::string& name, const std::string& table,
                   const char* property) {
  db::TField* f = name.empty() ? nullptr : ds.FindField(name);
  if (!f)
    throw cmp::EDatabaseError("The " + table + " has no column \"" + name + "\" (" + property +
                              ")");
  return f;
}

// An optional column: empty name means not used.
db::TField* OptionalColumn(db::TDataSet& ds, const std::string& name, const std::string& table,
                           const char* property) {
  // Trim serves only this test: a name of blanks counts as not used, while any other name goes to
  // Column as configured and still raises when the table lacks it.
  if (cmp::Trim(name).empty()) return nullptr;
  return Column(ds, name, table, property);
}

// Folds both sides, so neither argument needs preparing. User-permission rows do not use this
// comparison; they go through UserNameMatches.
bool SameFolded(const std::string& a, const std::string& b) {
  return cmp::FoldCase(a) == cmp::FoldCase(b);
}

// Keeps the order of first appearance and compares exactly, so "Sales" and "sales" both stay in
// the list. The linear search suits the short lists built here.
void AddUnique(std::vector<std::string>& list, const std::string& s) {
  if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Expects the two-column form "first;second" that RemoveOrphans builds. For "Perm;User" the
// semicolon is at 4, giving "Perm" and "User". Without a semicolon npos + 1 wraps to 0 and both
// halves are the whole text.
std::pair<std::string, std::string> SplitKeys(const std::string& keys) {
  const size_t semi = keys.find(';');
  return {keys.substr(0, semi), keys.substr(semi + 1)};
}

}  // namespace

// Ordinals outside 0 to 3 fall to the default, so 255, a policy whose action was never chosen,
// reads "none".
std::string PolicyActionName(int Action) {
  switch (Action) {
    case 0:
      return "disable";
    case 1:
      return "hide";
    case 2:
      return "custom";
    case 3:
      return "read-only";
    default:
      return "none";
  }
}

// Keeps a reference, so the manager must outlive the report. Rows come from the snapshot, but
// settings such as case sensitivity, storage and the password transform are asked of the manager
// at each call.
TvixSecurityReport::TvixSecurityReport(TvixSecurityManager& Manager) : FManager(Manager) {
  Refresh();
}

// Empties everything before reading, so rows never mix with those of an earlier read. When a table
// raises midway, those read before it stay filled and the later ones stay empty. Clearing also
// invalidates every pointer into the row vectors, such as the results of FindUser and FindOrphans.
void TvixSecurityReport::Refresh() {
  FUsers.clear();
  FGroups.clear();
  FUserAccess.clear();
  FGroupAccess.clear();
  FMembers.clear();
  FTablePolicies.clear();
  FListed.clear();
  FHavePermissionTable = false;

  TvixUserBindary& users = *FManager.GetUserBindary();
  db::TDataSet* ds = users.DataSet();
  if (!ds) throw cmp::Exception("The user binding of the security manager has no data source");
  {
    TReadGuard guard(ds);
    const std::string t = "user table";
    db::TField* name = Column(*ds, users.GetUserNameField(), t, "UserBindary.UserNameField");
    db::TField* password = Column(*ds, users.GetPasswordField(), t, "UserBindary.PasswordField");
    db::TField* enabled = Column(*ds, users.GetEnabledField(), t, "UserBindary.EnabledField");
    for (ds->First(); !ds->Eof(); ds->Next())
      FUsers.push_back({name->AsString(), password->AsString(), AccountEnabled(*enabled)});
  }

  // Reads the two name columns of every row of a pair table.
  auto readPairs = [](TvixBindary& b, const std::string& first, const char* firstProp,
                      const std::string& second, const char* secondProp, const std::string& table,
                      std::vector<TPairRow>& out) {
    // Returning with the output untouched is what makes an unbound table count as an empty one.
    db::TDataSet* d = b.DataSet();
    if (!d) return;
    TReadGuard guard(d);
    db::TField* f1 = Column(*d, first, table, firstProp);
    db::TField* f2 = Column(*d, second, table, secondProp);
    // Each pair is kept twice: the text serves the comparisons of the report, the raw values serve
    // Locate in RemoveOrphans.
    for (d->First(); !d->Eof(); d->Next())
      out.push_back({f1->Value(), f2->Value(), f1->AsString(), f2->AsString()});
  };
  TvixUserAccessBindary& ua = *users.GetUserPermissions();
  // The order of the two columns is a contract: both grant tables put the permission first and the
  // holder second, while the membership table puts the user first and the group second. The key
  // strings in RemoveOrphans must follow the same order.
  readPairs(ua, ua.GetPermissionField(), "UserBindary.UserPermissions.PermissionField",
            ua.GetUserNameField(), "UserBindary.UserPermissions.UserNameField",
            "user-permission table", FUserAccess);

  TvixGroupBindary& groups = *FManager.GetGroupBindary();
  if (db::TDataSet* g = groups.DataSet()) {
    TReadGuard guard(g);
    db::TField* name =
        Column(*g, groups.GetGroupNameField(), "group table", "GroupBindary.GroupNameField");
    // The order read here becomes the order of GroupsOf and the order in which
    // EffectivePermissions visits groups.
    for (g->First(); !g->Eof(); g->Next()) FGroups.push_back(name->AsString());
  }
  TvixGroupAccessBindary& ga = *groups.GetGroupPermissions();
  readPairs(ga, ga.GetPermissionField(), "GroupBindary.GroupPermissions.PermissionField",
            ga.GetGroupNameField(), "GroupBindary.GroupPermissions.GroupNameField",
            "group-permission table", FGroupAccess);
  TvixGroupMembershipBindary& gm = *groups.GetGroupMembershipBindary();
  readPairs(gm, gm.GetUserNameField(), "GroupBindary.GroupMembershipBindary.UserNameField",
            gm.GetGroupNameField(), "GroupBindary.GroupMembershipBindary.GroupNameField",
            "membership table", FMembers);

  TvixPermissionBindary& perms = *FManager.GetPermissionBindary();
  if (db::TDataSet* p = perms.DataSet()) {
    TReadGuard guard(p);
    // Tells an empty permission table from an absent one. With an empty table every grant counts
    // as unlisted; without a table UnlistedGrants reports nothing.
    FHavePermissionTable = true;
    const std::string t = "permission table";
    db::TField* name =
        Column(*p, perms.GetPermissionField(), t, "PermissionBindary.PermissionField");
    db::TField* items = OptionalColumn(*p, perms.GetItemField(), t, "PermissionBindary.ItemField");
    db::TField* action =
        OptionalColumn(*p, perms.GetActionField(), t, "PermissionBindary.ActionField");
    db::TField* form =
        OptionalColumn(*p, perms.GetFormNameField(), t, "PermissionBindary.FormNameField");
    // Only rows with a form name are loaded by a form, and only when policies live here.
    const bool policies = perms.GetStorage() == psTable && form;
    for (p->First(); !p->Eof(); p->Next()) {
      // Done before the policy filter, because a row without a form name still lists its
      // permission.
      FListed.insert(cmp::FoldCase(name->AsString()));
      // The flag already includes the test for a form column, so the pointer is not null when the
      // second half runs.
      if (!policies || form->AsString().empty()) continue;
      TReportPolicy policy;
      policy.FormName = form->AsString();
      policy.PolicyName = name->AsString();
      // Only the low byte counts: a stored -1 becomes 255 and reads as "none", and 258 becomes 2,
      // "custom". Without an action column the policy gets 0, "disable".
      policy.Action = action ? static_cast<int>(action->AsInteger() & 0xFF) : 0;
      // Without an item column the policy keeps an empty item list, and MissingControls then has
      // nothing to report for it.
      if (items) {
        cmp::TStringList list;
        list.SetCommaText(items->AsString());
        for (int i = 0; i < list.Count(); ++i) policy.Items.push_back(list[i]);
      }
      policy.FromTable = true;
      FTablePolicies.push_back(std::move(policy));
    }
  }
}

// Meant for user-permission rows only; MemberRowsOf ignores case whatever the setting. With
// case-sensitive names, a permission row for "Ann" does not reach the user "ann", but a membership
// row for "Ann" does.
bool TvixSecurityReport::UserNameMatches(const std::string& RowName,
                                         const std::string& User) const {
  // As a login matches the user-permission rows: exactly, or ignoring the case of a to z.
  if (FManager.GetUserBindary()->GetCaseSensitiveUsername()) return RowName == User;
  return cmp::UpperCaseAscii(RowName) == cmp::UpperCaseAscii(User);
}

// The first match in table order wins. The pointer leads into FUsers and holds until the next
// Refresh. Callers go on with the name in the row rather than the one passed in, so later exact
// comparisons use the stored spelling.
const TvixSecurityReport::TUserRow* TvixSecurityReport::FindUser(const std::string& User) const {
  const bool exact = FManager.GetUserBindary()->GetCaseSensitiveUsername();
  for (const TUserRow& u : FUsers)
    if (exact ? u.Name == User : SameFolded(u.Name, User)) return &u;
  return nullptr;
}

bool TvixSecurityReport::GroupExists(const std::string& Group) const {
  return std::any_of(FGroups.begin(), FGroups.end(),
                     [&](const std::string& g) { return SameFolded(g, Group); });
}

std::vector<std::string> TvixSecurityReport::Users() const {
  std::vector<std::string> out;
  for (const TUserRow& u : FUsers) out.push_back(u.Name);
  return out;
}

bool TvixSecurityReport::UserExists(const std::string& User) const { return FindUser(User); }

bool TvixSecurityReport::UserEnabled(const std::string& User) const {
  const TUserRow* u = FindUser(User);
  return u && u->Enabled;
}

// Gives the group texts as the rows store them: duplicates stay, and names without a group row are
// not filtered out. The order matters, since EffectivePermissions lets the first fitting row
// decide.
std::vector<std::string> TvixSecurityReport::MemberRowsOf(const std::string& User) const {
  std::vector<std::string> out;
  const std::string key = cmp::FoldCase(User);
  for (const TPairRow& m : FMembers)
    if (cmp::FoldCase(m.A) == key) out.push_back(m.B);
  return out;
}

// Walking the group rows on the outside gives their order and spelling, and drops memberships in
// groups that do not exist. The user is not looked up, so membership rows left for a missing user
// still yield groups.
std::vector<std::string> TvixSecurityReport::GroupsOf(const std::string& User) const {
  std::vector<std::string> out;
  const std::vector<std::string> rows = MemberRowsOf(User);
  for (const std::string& g : FGroups)
    if (std::any_of(rows.begin(), rows.end(),
                    [&](const std::string& m) { return SameFolded(m, g); }))
      AddUnique(out, g);
  return out;
}

std::vector<TPermissionSource> TvixSecurityReport::EffectivePermissions(
    const std::string& User) const {
  std::vector<TPermissionSource> out;
  const TUserRow* user = FindUser(User);
  if (!user) return out;
  std::unordered_map<std::string, size_t> at;  // folded permission -> index in out
  // Finds or creates the entry for a permission. emplace stores the index out.size() only for a
  // new key, so "Print" followed by "print" shares entry 0 and keeps the spelling "Print". A later
  // push_back may move the entries, so the reference must be used at once and not kept.
  auto source = [&](const std::string& permission) -> TPermissionSource& {
    auto [it, added] = at.emplace(cmp::FoldCase(permission), out.size());
    if (added) out.push_back({permission, false, {}});
    return out[it->second];
  };
  // Direct grants come before group grants, which fixes the order of the result.
  for (const TPairRow& r : FUserAccess)
    if (UserNameMatches(r.B, user->Name)) source(r.A).Direct = true;

  // For each group row, the first membership row naming it (ignoring case) decides; its group
  // text must then equal the group-permission rows' exactly, as at login.
  const std::vector<std::string> memberRows = MemberRowsOf(user->Name);
  // Example: for the group "Sales" with membership rows "sales" and then "Sales", the first row
  // decides. A grant to "sales" counts and is reported under "Sales"; a grant to "Sales" does not
  // count.
  for (const std::string& group : FGroups) {
    auto m = std::find_if(memberRows.begin(), memberRows.end(),
                          [&](const std::string& g) { return SameFolded(g, group); });
    if (m == memberRows.end()) continue;
    for (const TPairRow& r : FGroupAccess)
      if (r.B == *m) AddUnique(source(r.A).Groups, group);
  }
  return out;
}

TPermissionAnswer TvixSecurityReport::Explain(const std::string& User,
                                              const std::string& Permission) const {
  TPermissionAnswer answer;
  answer.Source.Permission = Permission;
  const TUserRow* user = FindUser(User);
  if (!user) {
    answer.Reasons.push_back("There is no user " + Quoted(User) + ".");
    return answer;
  }
  const std::string& name = user->Name;
  // Entries are unique ignoring case, so the first match is the only one and the loop can stop
  // there.
  for (const TPermissionSource& s : EffectivePermissions(name)) {
    if (!SameFolded(s.Permission, Permission)) continue;
    answer.Source = s;
    // The sources are filled in even for a disabled account; only Held depends on the account
    // being enabled.
    answer.Held = user->Enabled;
    if (s.Direct) answer.Reasons.push_back(Quoted(name) + " is granted it directly.");
    for (const std::string& g : s.Groups)
      answer.Reasons.push_back("The group " + Quoted(g) + " is granted it, and " + Quoted(name) +
                               " is a member.");
    break;
  }
  if (!user->Enabled)
    answer.Reasons.push_back("The account " + Quoted(name) +
                             " is disabled: it cannot log in, so it holds nothing.");
  // A grant that reaches him settles the answer, so the search for near misses below runs only
  // when none does.
  if (answer.Source.Direct || !answer.Source.Groups.empty()) return answer;

  // Not granted: say which grants exist and why they do not reach him.
  const std::vector<std::string> memberRows = MemberRowsOf(name);
  for (const TPairRow& r : FGroupAccess) {
    if (!SameFolded(r.A, Permission)) continue;
    auto m = std::find_if(memberRows.begin(), memberRows.end(),
                          [&](const std::string& g) { return SameFolded(g, r.B); });
    if (m == memberRows.end())
      answer.Reasons.push_back("The group " + Quoted(r.B) + " is granted it, but " + Quoted(name) +
                               " is not a member.");
    else
      answer.Reasons.push_back(Quoted(name) + " is a member of " + Quoted(*m) +
                               ", but the grant names the group " + Quoted(r.B) +
                               ", and grants match group names exactly.");
  }
  // Used only when nothing above gave a reason. A disabled account already has its sentence and
  // does not get this one as well.
  if (answer.Reasons.empty())
    answer.Reasons.push_back("Neither " + Quoted(name) + " nor any of his groups is granted it.");
  // Added to whatever reasons came before, since a permission missing from the table may be a
  // misspelled name.
  if (FHavePermissionTable && !FListed.contains(cmp::FoldCase(Permission)))
    answer.Reasons.push_back("The permission table does not list " + Quoted(Permission) + ".");
  return answer;
}

std::vector<TReportPolicy> TvixSecurityReport::TablePolicies() const { return FTablePolicies; }

// Both grant lists hold the permission in A and the holder in B, so one test fits both. User
// grants come first, and duplicate rows each give an entry.
std::vector<TUnlistedGrant> TvixSecurityReport::UnlistedGrants() const {
  std::vector<TUnlistedGrant> out;
  if (!FHavePermissionTable) return out;
  for (const TPairRow& r : FUserAccess)
    if (!FListed.contains(cmp::FoldCase(r.A))) out.push_back({false, r.B, r.A});
  for (const TPairRow& r : FGroupAccess)
    if (!FListed.contains(cmp::FoldCase(r.A))) out.push_back({true, r.B, r.A});
  return out;
}

std::vector<TReportPolicy> TvixSecurityReport::UnreachablePolicies(
    const std::vector<TReportPolicy>& Policies) const {
  // Collects the permissions of all enabled users once, so each policy then needs a single lookup.
  // Building the set rescans the grant rows for every enabled user and is the costly part.
  std::unordered_set<std::string> held;
  for (const TUserRow& u : FUsers)
    if (u.Enabled)
      for (const TPermissionSource& s : EffectivePermissions(u.Name))
        held.insert(cmp::FoldCase(s.Permission));
  std::vector<TReportPolicy> out;
  for (const TReportPolicy& p : Policies)
    if (!held.contains(cmp::FoldCase(p.PolicyName))) out.push_back(p);
  return out;
}

std::vector<TMissingControls> TvixSecurityReport::MissingControls(
    const std::string& FormName, const std::vector<std::string>& Components,
    const std::vector<TReportPolicy>& StoredPolicies) const {
  std::vector<TReportPolicy> policies;
  // The storage setting is read now, but FTablePolicies was filled under the setting in force at
  // the last Refresh. After switching storage to the table, call Refresh first.
  if (FManager.GetPermissionBindary()->GetStorage() == psTable) {
    // The filter a form loads its rows with compares the form name exactly.
    for (const TReportPolicy& p : FTablePolicies)
      if (p.FormName == FormName) policies.push_back(p);
  } else {
    // Works on a copy, so filling in form names and moving entries out below leaves the caller's
    // list alone.
    policies = StoredPolicies;
  }
  std::unordered_set<std::string> present;
  for (const std::string& c : Components) present.insert(cmp::FoldCase(c));
  std::vector<TMissingControls> out;
  for (TReportPolicy& p : policies) {
    std::vector<std::string> missing;
    // A control named twice in the same spelling is reported once. A policy without items has
    // nothing missing and is skipped.
    for (const std::string& item : p.Items)
      if (!present.contains(cmp::FoldCase(item))) AddUnique(missing, item);
    if (missing.empty()) continue;
    // A policy stored with its form may carry no form name; the result gets the form that was
    // asked about.
    if (p.FormName.empty()) p.FormName = FormName;
    out.push_back({std::move(p), std::move(missing)});
  }
  return out;
}

// Each result points to its stored row in the snapshot, so the list must not be used after a
// Refresh.
std::vector<TvixSecurityReport::TOrphan> TvixSecurityReport::FindOrphans() const {
  const bool exact = FManager.GetUserBindary()->GetCaseSensitiveUsername();
  // Two user sets, because the tables follow different rules. With case-sensitive names and a user
  // "ann", a permission row for "Ann" is an orphan, while a membership row for "Ann" is not.
  std::unordered_set<std::string> userKeys, userFolded, groupFolded;
  for (const TUserRow& u : FUsers) {
    userKeys.insert(exact ? u.Name : cmp::UpperCaseAscii(u.Name));
    userFolded.insert(cmp::FoldCase(u.Name));
  }
  for (const std::string& g : FGroups) groupFolded.insert(cmp::FoldCase(g));
  auto noUser = [](const std::string& u) { return "There is no user " + Quoted(u) + "."; };
  auto noGroup = [](const std::string& g) { return "There is no group " + Quoted(g) + "."; };

  std::vector<TOrphan> out;
  for (const TPairRow& r : FUserAccess)
    if (!userKeys.contains(exact ? r.B : cmp::UpperCaseAscii(r.B)))
      out.push_back({{TReportTable::UserAccess, r.B, "", r.A, noUser(r.B)}, &r});
  for (const TPairRow& r : FGroupAccess)
    if (!groupFolded.contains(cmp::FoldCase(r.B)))
      out.push_back({{TReportTable::GroupAccess, "", r.B, r.A, noGroup(r.B)}, &r});
  // A membership can fail on either side or on both. It still gives one orphan, with both
  // sentences in its reason, so the row is removed only once.
  for (const TPairRow& r : FMembers) {
    const bool user = userFolded.contains(cmp::FoldCase(r.A));
    const bool group = groupFolded.contains(cmp::FoldCase(r.B));
    if (user && group) continue;
    std::string reason = !user && !group ? noUser(r.A) + " " + noGroup(r.B)
                         : !user         ? noUser(r.A)
                                         : noGroup(r.B);
    out.push_back({{TReportTable::Membership, r.A, r.B, "", reason}, &r});
  }
  return out;
}

// Drops the pointers into the snapshot, so the returned rows stay valid after a Refresh.
std::vector<TOrphanRow> TvixSecurityReport::OrphanRows() const {
  std::vector<TOrphanRow> out;
  for (TOrphan& o : FindOrphans()) out.push_back(std::move(o.Row));
  return out;
}

std::vector<TPasswordFinding> TvixSecurityReport::PasswordFindings() const {
  TvixUserBindary& users = *FManager.GetUserBindary();
  const bool hostScheme = static_cast<bool>(users.GetOnEncrypt());
  // Computed once for all accounts, and compared only when a host transform is set.
  const std::string hostEmpty = hostScheme ? users.Encrypt("") : std::string();
  std::vector<TPasswordFinding> out;
  for (const TUserRow& u : FUsers) {
    // The order of the tests matters: a host's own values must not reach the hash tests, which
    // would call them legacy, and verification, the expensive step, is left for real hashes.
    if (u.Password.empty() || (hostScheme && u.Password == hostEmpty)) {
      out.push_back({u.Name, TPasswordIssue::NoPassword});
    } else if (hostScheme) {
      continue;  // the host's own scheme: nothing more can be told
    } else if (!IsPasswordHash(u.Password)) {
      out.push_back({u.Name, TPasswordIssue::Legacy});
    } else if (VerifyPasswordHash(u.Password, "")) {
      // A well-formed hash may have been made from an empty password, which only verifying can
      // show.
      out.push_back({u.Name, TPasswordIssue::NoPassword});
    }
  }
  return out;
}

// Group names come straight from the membership rows, so a group that no longer exists is listed
// too.
std::vector<TDisabledMember> TvixSecurityReport::DisabledMembers() const {
  std::vector<TDisabledMember> out;
  for (const TUserRow& u : FUsers) {
    if (u.Enabled) continue;
    std::vector<std::string> groups;
    for (const std::string& g : MemberRowsOf(u.Name)) AddUnique(groups, g);
    if (!groups.empty()) out.push_back({u.Name, std::move(groups)});
  }
  return out;
}

// Deletes what the last snapshot calls orphaned, looking each row up again in the live table. The
// guards are declared before the transactions and so destroyed after them: on a failure the
// transactions end while the data sets are still open.
TvixSecurityReport::TRemoval TvixSecurityReport::RemoveOrphans() {
  TvixUserAccessBindary& ua = *FManager.GetUserBindary()->GetUserPermissions();
  TvixGroupAccessBindary& ga = *FManager.GetGroupBindary()->GetGroupPermissions();
  TvixGroupMembershipBindary& gm = *FManager.GetGroupBindary()->GetGroupMembershipBindary();
  TRemoval result;
  {
    // Guards first, so every table closes again even when a delete raises.
    std::vector<std::unique_ptr<TReadGuard>> guards;
    for (TvixBindary* b : std::initializer_list<TvixBindary*>{&ua, &ga, &gm})
      if (b->DataSet()) guards.push_back(std::make_unique<TReadGuard>(b->DataSet()));
    // One transaction per database: all rows go, or none does.
    std::vector<std::unique_ptr<db::TTransaction>> transactions;
    std::vector<std::string> databases;
    // The connection string identifies a database: when all three tables share one string, a
    // single transaction covers them.
    for (TvixBindary* b : std::initializer_list<TvixBindary*>{&ua, &ga, &gm}) {
      db::TConnection* c = b->DataSet() ? b->DataSet()->GetConnection() : nullptr;
      if (!c || std::find(databases.begin(), databases.end(), c->GetConnectionString()) !=
                    databases.end())
        continue;
      databases.push_back(c->GetConnectionString());
      transactions.push_back(std::make_unique<db::TTransaction>(*c));
    }
    // The orphans point into the snapshot vectors, so Refresh has to wait until this loop is over.
    for (const TOrphan& o : FindOrphans()) {
      db::TDataSet* ds = nullptr;
      std::string keys;
      switch (o.Row.Table) {
        case TReportTable::UserAccess:
          ds = ua.DataSet();
          keys = ua.GetPermissionField() + ";" + ua.GetUserNameField();
          break;
        case TReportTable::GroupAccess:
          ds = ga.DataSet();
          keys = ga.GetPermissionField() + ";" + ga.GetGroupNameField();
          break;
        case TReportTable::Membership:
          ds = gm.DataSet();
          keys = gm.GetUserNameField() + ";" + gm.GetGroupNameField();
          break;
      }
      // Exactly these values: a row that only differs in case may belong to a real account,
      // and a column collated without case would let the database match it.
      const std::vector<db::TVariant> values{o.Stored->First, o.Stored->Second};
      const auto [first, second] = SplitKeys(keys);
      // Example: with case-sensitive names and a user "ann", the orphan is the row for "ANN".
      // Should Locate stop at the row for "ann", the text differs and LocateNext moves on, until
      // the texts agree exactly or no row is left.
      bool found = ds->Locate(keys, values, db::loNone);
      while (found && (ds->FieldByName(first)->AsString() != o.Stored->A ||
                       ds->FieldByName(second)->AsString() != o.Stored->B))
        found = ds->LocateNext(keys, values, db::loNone);
      if (!found) continue;  // gone meanwhile
      // One row goes per orphan. Two identical orphaned rows are two entries in the list, so both
      // are deleted and counted.
      ds->Delete();
      ++result.Removed;
    }
    // Reached only when every delete succeeded. If a commit raises, the transactions after it are
    // not committed.
    for (auto t = transactions.rbegin(); t != transactions.rend(); ++t) (*t)->Commit();
    // Counts the transactions opened, not those that deleted something: with no orphans and one
    // database the result is 0 removed and 1 transaction.
    result.Transactions = static_cast<int>(transactions.size());
  }
  // Runs after the block, when the transactions have ended and the guards have let go of the
  // tables. When a delete or commit raises, this is skipped and the old snapshot stays.
  Refresh();
  return result;
}

}  // namespace sec
