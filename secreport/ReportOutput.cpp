// SPDX-License-Identifier: MIT
#include "secreport/ReportOutput.h"

#include <algorithm>

#include "platform/components/TextUtils.h"

namespace secreport {

using json = nlohmann::ordered_json;

// Collects the findings of a security report into one structure and writes them as JSON or as
// aligned text tables. Gather queries the report once, and both writers then work from that
// result, so their figures agree. The problem count adds up six finding lists; users and notes are
// left out because they are information, not problems. A second pair of writers answers whether
// one user holds one permission. Text output passes names through PrintableText, while JSON keeps
// them as stored until MakeValidUtf8 is applied.
size_t TFindings::ProblemCount() const {
  return UnlistedGrants.size() + UnreachablePolicies.size() + MissingControls.size() +
         OrphanRows.size() + Passwords.size() + DisabledMembers.size();
}

// Form outlines are used twice: their stored policies join the reachability check only when
// policies live in the forms, but the missing controls check runs for every form whatever the
// storage.
TFindings Gather(const sec::TvixSecurityReport& Report, const std::vector<TFormOutline>& Forms,
                 sec::TvixPermissionStorage Storage) {
  TFindings f;
  for (const std::string& u : Report.Users())
    f.Users.push_back(
        {u, Report.UserEnabled(u), Report.GroupsOf(u), Report.EffectivePermissions(u)});
  f.UnlistedGrants = Report.UnlistedGrants();
  // The policies in force: the table's rows when policies live there, else the forms' lists.
  std::vector<sec::TReportPolicy> policies = Report.TablePolicies();
  // Added to whatever TablePolicies returned, so the check below sees one combined list.
  if (Storage == sec::psForm)
    for (const TFormOutline& form : Forms)
      policies.insert(policies.end(), form.StoredPolicies.begin(), form.StoredPolicies.end());
  f.UnreachablePolicies = Report.UnreachablePolicies(policies);
  for (const TFormOutline& form : Forms)
    for (sec::TMissingControls& m :
         Report.MissingControls(form.Name, form.Components, form.StoredPolicies))
      f.MissingControls.push_back(std::move(m));
  f.OrphanRows = Report.OrphanRows();
  f.Passwords = Report.PasswordFindings();
  f.DisabledMembers = Report.DisabledMembers();
  // Without that table an empty UnlistedGrants means "not checked" rather than "nothing found".
  // The note tells the reader so, and it doesn't raise the problem count.
  if (!Report.HasPermissionTable())
    f.Notes.push_back(
        "The permission binding has no data source: grants were not checked "
        "against the permission table.");
  return f;
}

// The keys appear in the JSON and in the TABLE column of the text, so changing one changes both.
// The switch has no default; a value outside the enumeration falls through to the empty string.
const char* TableKey(sec::TReportTable Table) {
  switch (Table) {
    case sec::TReportTable::UserAccess:
      return "userPermissions";
    case sec::TReportTable::GroupAccess:
      return "groupPermissions";
    case sec::TReportTable::Membership:
      return "membership";
  }
  return "";
}

namespace {

// Anything other than Legacy is reported as "none", so a new kind of issue needs its own case
// here.
const char* Issue(sec::TPasswordIssue i) {
  return i == sec::TPasswordIssue::Legacy ? "legacy" : "none";
}

const char* Stored(const sec::TReportPolicy& p) { return p.FromTable ? "table" : "form"; }

// Each inner pair starts with a string, so the library builds an object and not an array. The
// missing controls list adds one more key to the same object.
json Policy(const sec::TReportPolicy& p) {
  return {{"form", p.FormName},
          {"policy", p.PolicyName},
          {"action", sec::PolicyActionName(p.Action)},
          {"stored", Stored(p)}};
}

// The separator goes in front of a piece once there is text before it, so "direct" and "group A"
// give "direct, group A" and an empty list gives an empty string.
std::string Join(const std::vector<std::string>& v, const char* sep = ", ") {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : sep) + s;
  return out;
}

// Width on a terminal: code points, not bytes.
size_t Width(const std::string& s) {
  return static_cast<size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A table with a header row, columns padded to their widest cell.
void Table(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  // Names come from the tables as anybody typed them: a cell never moves the cursor, starts
  // a line or turns the text around.
  std::vector<std::vector<std::string>> shown;
  // Cells are made printable before they are measured, because the replacement can change their
  // length and the padding would otherwise be wrong.
  for (const auto& r : rows) {
    shown.emplace_back();
    for (const std::string& cell : r) shown.back().push_back(cmp::PrintableText(cell));
  }
  for (const auto& r : shown)
    for (size_t i = 0; i < r.size(); ++i) {
      // Rows may differ in length; the list of widths grows to the longest row.
      if (widths.size() <= i) widths.push_back(0);
      widths[i] = std::max(widths[i], Width(r[i]));
    }
  for (const auto& r : shown) {
    std::string line = "  ";
    for (size_t i = 0; i < r.size(); ++i) {
      line += r[i];
      // Pads to the column's width plus a gap of two: a cell of 2 in a column of 4 gets 4 spaces.
      // The last cell needs none.
      if (i + 1 < r.size()) line += std::string(widths[i] - Width(r[i]) + 2, ' ');
    }
    // An empty last cell leaves the padding of the one before it at the end of the line. If
    // nothing but blanks is there, the search returns npos, adding 1 gives 0, and the whole line
    // is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << "\n";
  }
}

// The rows include the header and so are not empty even without findings. That is why the count is
// passed separately and decides whether the section appears.
void Section(std::ostream& out, const std::string& title, size_t count,
             const std::vector<std::vector<std::string>>& rows) {
  if (count == 0) return;
  out << "\n" << title << " (" << count << ")\n";
  Table(out, rows);
}

}  // namespace

// Names only the fields that identify a row in its table: permission and user, permission and
// group, or user and group. A value outside the enumeration yields the bare reason.
std::string DescribeOrphan(const sec::TOrphanRow& r) {
  switch (r.Table) {
    case sec::TReportTable::UserAccess:
      return "user permission \"" + r.Permission + "\" of \"" + r.User + "\": " + r.Reason;
    case sec::TReportTable::GroupAccess:
      return "group permission \"" + r.Permission + "\" of \"" + r.Group + "\": " + r.Reason;
    case sec::TReportTable::Membership:
      return "membership of \"" + r.User + "\" in \"" + r.Group + "\": " + r.Reason;
  }
  return r.Reason;
}

json ToJson(const TFindings& f) {
  // Each list starts as an explicit array, since a default json value is null: a report without
  // findings must give [] under its key.
  json users = json::array();
  for (const TFindings::TUser& u : f.Users) {
    json perms = json::array();
    for (const sec::TPermissionSource& s : u.Permissions)
      perms.push_back({{"permission", s.Permission}, {"direct", s.Direct}, {"groups", s.Groups}});
    users.push_back(
        {{"name", u.Name}, {"enabled", u.Enabled}, {"groups", u.Groups}, {"permissions", perms}});
  }
  json unlisted = json::array();
  for (const sec::TUnlistedGrant& g : f.UnlistedGrants)
    unlisted.push_back(
        {{"to", g.ToGroup ? "group" : "user"}, {"name", g.Name}, {"permission", g.Permission}});
  json unreachable = json::array();
  for (const sec::TReportPolicy& p : f.UnreachablePolicies) unreachable.push_back(Policy(p));
  json missing = json::array();
  for (const sec::TMissingControls& m : f.MissingControls) {
    json j = Policy(m.Policy);
    j["controls"] = m.Controls;
    missing.push_back(j);
  }
  json orphans = json::array();
  for (const sec::TOrphanRow& r : f.OrphanRows) {
    json j = {{"table", TableKey(r.Table)}, {"reason", r.Reason}};
    // A row carries only the keys its table has: a group permission has no user, a user permission
    // no group, and a membership no permission. Readers must expect the third key to be absent.
    if (r.Table != sec::TReportTable::GroupAccess) j["user"] = r.User;
    if (r.Table != sec::TReportTable::UserAccess) j["group"] = r.Group;
    if (r.Table != sec::TReportTable::Membership) j["permission"] = r.Permission;
    orphans.push_back(j);
  }
  json passwords = json::array();
  for (const sec::TPasswordFinding& p : f.Passwords)
    passwords.push_back({{"user", p.User}, {"issue", Issue(p.Issue)}});
  json disabled = json::array();
  for (const sec::TDisabledMember& d : f.DisabledMembers)
    disabled.push_back({{"user", d.User}, {"groups", d.Groups}});
  return {{"users", users},
          {"unlistedGrants", unlisted},
          {"unreachablePolicies", unreachable},
          {"missingControls", missing},
          {"orphanRows", orphans},
          {"passwords", passwords},
          {"disabledInGroups", disabled},
          {"notes", f.Notes},
          {"problems", f.ProblemCount()}};
}

void WriteText(std::ostream& out, const TFindings& f) {
  out << "Effective permissions\n";
  // The vector is reused for each section, and every assignment replaces the old rows with the new
  // header. A section must therefore be printed before the next assignment.
  std::vector<std::vector<std::string>> rows{{"USER", "PERMISSION", "SOURCE"}};
  for (const TFindings::TUser& u : f.Users) {
    std::string who = u.Name + (u.Enabled ? "" : " (disabled)");
    // A user without permissions still gets a row, so that the table lists every user.
    if (u.Permissions.empty()) rows.push_back({who, "-", ""});
    for (const sec::TPermissionSource& s : u.Permissions) {
      std::vector<std::string> from;
      if (s.Direct) from.push_back("direct");
      for (const std::string& g : s.Groups) from.push_back("group " + g);
      rows.push_back({who, s.Permission, Join(from)});
      // The name stands on the user's first row only; a user with three permissions gets two
      // further rows with an empty first cell.
      who.clear();
    }
  }
  Table(out, rows);

  rows = {{"TO", "NAME", "PERMISSION"}};
  for (const auto& g : f.UnlistedGrants)
    rows.push_back({g.ToGroup ? "group" : "user", g.Name, g.Permission});
  Section(out, "Grants of permissions the permission table does not list", f.UnlistedGrants.size(),
          rows);

  rows = {{"FORM", "POLICY", "ACTION", "STORED"}};
  for (const auto& p : f.UnreachablePolicies)
    rows.push_back({p.FormName, p.PolicyName, sec::PolicyActionName(p.Action), Stored(p)});
  Section(out, "Policies always in force: no enabled user holds their permission",
          f.UnreachablePolicies.size(), rows);

  rows = {{"FORM", "POLICY", "MISSING CONTROLS"}};
  for (const auto& m : f.MissingControls)
    rows.push_back({m.Policy.FormName, m.Policy.PolicyName, Join(m.Controls)});
  Section(out, "Policies naming controls their form lacks", f.MissingControls.size(), rows);

  rows = {{"TABLE", "USER", "GROUP", "PERMISSION", "WHY"}};
  for (const auto& r : f.OrphanRows)
    rows.push_back({TableKey(r.Table), r.User, r.Group, r.Permission, r.Reason});
  Section(out, "Rows naming a missing user or group", f.OrphanRows.size(), rows);

  rows = {{"USER", "PASSWORD"}};
  for (const auto& p : f.Passwords)
    rows.push_back(
        {p.User, p.Issue == sec::TPasswordIssue::Legacy ? "legacy: not an Argon2id hash" : "none"});
  Section(out, "Accounts with no password or a legacy one", f.Passwords.size(), rows);

  rows = {{"USER", "GROUPS"}};
  for (const auto& d : f.DisabledMembers) rows.push_back({d.User, Join(d.Groups)});
  Section(out, "Disabled accounts still in groups", f.DisabledMembers.size(), rows);

  // Notes don't go through Table, which cleans its own cells, so they need the call here.
  for (const std::string& n : f.Notes) out << "\nNote: " << cmp::PrintableText(n) << "\n";
  const size_t n = f.ProblemCount();
  // Gives "No problems found.", "1 problem found." or "2 problems found."
  out << "\n"
      << (n == 0 ? std::string("No problems found.")
                 : std::to_string(n) + (n == 1 ? " problem" : " problems") + " found.")
      << "\n";
}

json ToJson(const std::string& User, const sec::TPermissionAnswer& A) {
  return {{"user", User},
          {"permission", A.Source.Permission},
          {"held", A.Held},
          {"direct", A.Source.Direct},
          {"groups", A.Source.Groups},
          {"reasons", A.Reasons}};
}

// The user and the permission come from outside the report's own wording, as do parts of the
// reasons, so each is made printable separately.
void WriteText(std::ostream& out, const std::string& User, const sec::TPermissionAnswer& A) {
  out << cmp::PrintableText(User) << (A.Held ? " holds " : " does not hold ")
      << cmp::PrintableText(A.Source.Permission) << ".\n";
  for (const std::string& r : A.Reasons) out << "  " << cmp::PrintableText(r) << "\n";
}

// Walks arrays and objects down to their strings and changes them in place; numbers, booleans and
// null stay as they are. Iterating an object visits its values, so keys are not altered. It has to
// run before the JSON is written, because the library's dump throws on invalid UTF-8 by default.
void MakeValidUtf8(json& j) {
  if (j.is_string()) {
    const std::string& s = j.get_ref<const std::string&>();
    // s refers to the string inside j. The replacement is fully built before the assignment
    // discards the old value, so s is not read afterwards.
    if (!cmp::IsValidUtf8(s)) j = cmp::ValidUtf8Text(s);
  } else if (j.is_structured()) {
    for (json& e : j) MakeValidUtf8(e);
  }
}

}  // namespace secreport
