// SPDX-License-Identifier: MIT
// The security settings dialog's fills, read a page at a time, against a plain reference that
// reads every table whole, on both databases: same items in the same order, with the same
// names, captions, pictures and parents.
#include <gtest/gtest.h>

#include "WebUiFixture.h"
#include <algorithm>

#include "platform/components/TextUtils.h"
#include "platform/web/Html.h"
#include "webui/uIWSecDlgForm.h"

using namespace secweb;
using namespace webuitest;
using web::TIWTreeView;
using web::TIWTreeViewItem;

namespace {

using Lines = std::vector<std::string>;

db::TVariant S(const std::string& s) { return s; }

// One line per item in Items order: parent index, name, caption, pictures, plain name.
Lines Dump(const TIWTreeView* t) {
  // The parent is written as its index in Items, -1 for a root, so two trees compare equal only if
  // their structure and item order agree too, not just their texts.
  Lines out;
  for (int i = 0; i < t->Items().Count(); ++i) {
    const TIWTreeViewItem* it = t->Items().Items(i);
    const int parent = it->GetParentItem() ? it->GetParentItem()->Index() : -1;
    out.push_back(std::to_string(parent) + "|" + it->GetName() + "|" + it->GetCaption() + "|" +
                  it->GetImageDocument() + "|" + it->GetImageOpenFolder() + "|" +
                  it->GetImageClosedFolder() + "|" + TreeItemName(it));
  }
  return out;
}

// A tree as the reference fills it.
struct TRefTree {
  explicit TRefTree(std::string html) : Html(std::move(html)) {}
  // Writes the line Dump gives for the same item. The number in the item's name is the count of
  // lines so far, so the third item of tvUsers is tvUsers2. That count is also the result, which
  // the caller passes as parent for the children. With folder false the two folder pictures stay
  // empty.
  int Add(int parent, const std::string& name, const std::string& picture, bool folder) {
    const std::string f = folder ? picture : std::string();
    Lines.push_back(std::to_string(parent) + "|" + Html + std::to_string(Lines.size()) + "|" +
                    web::HtmlEscape(name) + "|" + picture + "|" + f + "|" + f + "|" + name);
    // Kept unescaped and parallel to Lines, because the membership lookup needs the plain names.
    Names.push_back(name);
    return static_cast<int>(Lines.size()) - 1;
  }
  std::string Html;
  ::Lines Lines;
  std::vector<std::string> Names;
};

class SecDlgFillTest : public TSessionTest, public testing::WithParamInterface<std::string> {
 protected:
  std::string Backend() const override { return GetParam(); }
  void SetUp() override {
    TSessionTest::SetUp();
    // A skip in the base SetUp only returns from that function, so this one must stop as well
    // before it uses Page.
    if (IsSkipped()) return;
    sectest::THostForm& h = *Page->Host;
    // Names that differ only in letter case (ASCII and not), markup, rows naming nobody,
    // duplicate rows and a permission defined for two forms.
    for (const char* u : {"ann", "Ann", "bob", "émile", "<x>&y", "cid", "Zoë"}) h.AddUser(u, "pw");
    std::vector<sectest::TRow> access;
    const char* owners[] = {"ann", "ANN", "bob", "émile", "ÉMILE", "<x>&y", "nobody", "Zoë", "bob"};
    const char* perms[] = {"Edit", "View", "Print", "Admin", "Edit"};
    // Stepping by 7 through nine owners visits them all before repeating: rows 0, 1 and 2 go to
    // ann, Zoë and <x>&y. Of the 23 rows, 16 name a user exactly; the 7 for ANN, ÉMILE and nobody
    // must not show up in the users' tree.
    for (int i = 0; i < 23; ++i)
      access.push_back({{"Permission", S(perms[i % 5])}, {"UserName", S(owners[i * 7 % 9])}});
    sectest::AppendRows(*h.UserAccess, access);
    sectest::AppendRows(*h.Groups, {{{"GroupName", S("Staff")}},
                                    {{"GroupName", S("staff")}},
                                    {{"GroupName", S("R&D")}},
                                    {{"GroupName", S("Équipe")}},
                                    {{"GroupName", S("Empty")}}});
    // Permissions are matched to groups by exact name, so the STAFF row belongs to no group, while
    // the repeated View row of Staff gives two items.
    sectest::AppendRows(*h.GroupAccess, {{{"Permission", S("Admin")}, {"GroupName", S("Staff")}},
                                         {{"Permission", S("View")}, {"GroupName", S("STAFF")}},
                                         {{"Permission", S("Print")}, {"GroupName", S("R&D")}},
                                         {{"Permission", S("View")}, {"GroupName", S("Staff")}},
                                         {{"Permission", S("View")}, {"GroupName", S("Staff")}}});
    // Membership ignores letter case, so the staff/BOB row puts bob under both Staff and staff,
    // and the ann rows bring in ann and Ann alike. The repeated ann row adds no second item, since
    // a pair is either found or not. Rows for Gone, for the null group and for nobody match no
    // pair.
    sectest::AppendRows(*h.GroupMembers, {{{"GroupName", S("staff")}, {"UserName", S("BOB")}},
                                          {{"GroupName", S("Staff")}, {"UserName", S("ann")}},
                                          {{"GroupName", S("Staff")}, {"UserName", S("ann")}},
                                          {{"GroupName", S("ÉQUIPE")}, {"UserName", S("Émile")}},
                                          {{"GroupName", S("équipe")}, {"UserName", S("zoë")}},
                                          {{"GroupName", S("R&D")}, {"UserName", S("<X>&Y")}},
                                          {{"GroupName", S("R&D")}, {"UserName", S("nobody")}},
                                          {{"GroupName", S("Gone")}, {"UserName", S("cid")}},
                                          {{"GroupName", db::TVariant()}, {"UserName", S("cid")}},
                                          {{"GroupName", S("R&D")}, {"UserName", S("cid")}}});
    sectest::AppendRows(*h.Permissions, {{{"Permission", S("Edit")}, {"FormName", S("IWForm2")}},
                                         {{"Permission", S("View")}, {"FormName", S("IWForm2")}},
                                         {{"Permission", S("Edit")}, {"FormName", S("IWForm3")}},
                                         {{"Permission", S("Print")}, {"FormName", S("IWForm2")}}});
  }

  // The plain fills: every table read whole and sorted. Names come in name order (ASCII
  // letter case ignored, then the exact text), each with its children in the same order, each
  // child once: a user's and a group's permissions by the exact owner, a group's members by
  // names that fold alike (ASCII), shown as the user table spells them.
  void Reference(TRefTree& users, TRefTree& userMembers, TRefTree& groups, TRefTree& groupMembers,
                 TRefTree& permissions) {
    sectest::THostForm& h = *Page->Host;
    const char* user = "/files/user.gif";
    const char* group = "/files/groups.gif";
    const char* perm = "/files/permission.gif";
    auto fold = [](const std::string& s) { return cmp::LowerCaseAscii(s); };
    auto sorted = [](std::vector<std::string> v, bool distinct) {
      std::sort(v.begin(), v.end(), NameLess);
      if (distinct) v.erase(std::unique(v.begin(), v.end()), v.end());
      return v;
    };
    auto column = [](db::TDataSet& t, const char* c) {
      std::vector<std::string> out;
      for (const auto& row : sectest::ReadRows(t, {c})) out.push_back(row[0]);
      return out;
    };
    auto granted = [&](db::TDataSet& t, const char* owner, const std::string& name) {
      std::vector<std::string> out;
      for (const auto& a : sectest::ReadRows(t, {owner, "Permission"}))
        if (a[0] == name) out.push_back(a[1]);
      return sorted(out, true);
    };
    const std::vector<std::string> userNames = sorted(column(*h.Users, "LoginName"), false);
    for (const std::string& u : userNames) {
      userMembers.Add(-1, u, user, false);
      const int at = users.Add(-1, u, user, true);
      for (const std::string& p : granted(*h.UserAccess, "UserName", u)) users.Add(at, p, perm, false);
    }
    for (const std::string& g : sorted(column(*h.Groups, "GroupName"), false)) {
      const int at = groups.Add(-1, g, group, true);
      for (const std::string& p : granted(*h.GroupAccess, "GroupName", g)) groups.Add(at, p, perm, false);
      const int m = groupMembers.Add(-1, g, group, true);
      std::vector<std::string> members;
      for (const auto& row : sectest::ReadRows(*h.GroupMembers, {"GroupName", "UserName"})) {
        if (fold(row[0]) != fold(g)) continue;
        // The first user, by the exact text, whose name folds alike.
        std::string spelt;
        for (const std::string& u : userNames)
          if (fold(u) == fold(row[1]) && (spelt.empty() || u < spelt)) spelt = u;
        if (!spelt.empty()) members.push_back(spelt);
      }
      for (const std::string& u : sorted(members, true)) groupMembers.Add(m, u, user, false);
    }
    for (const std::string& p : sorted(column(*h.Permissions, "Permission"), true))
      permissions.Add(-1, p, perm, false);
  }

  TIWSecDlgForm& Open() {
    Session->Submit("btPermissions");
    auto* f = dynamic_cast<TIWSecDlgForm*>(App->ActiveForm());
    EXPECT_NE(f, nullptr);
    return *f;
  }
};

TEST_P(SecDlgFillTest, FillsMatchThePlainReference) {
  TIWSecDlgForm& f = Open();
  // The strings must be the trees' own names, since the item names are made from them.
  TRefTree users("tvUsers"), userMembers("tvUserMembers"), groups("tvGroups"),
      groupMembers("tvGroupMembers"), permissions("tvPermissions");
  Reference(users, userMembers, groups, groupMembers, permissions);
  EXPECT_EQ(Dump(f.tvUsers), users.Lines);
  EXPECT_EQ(Dump(f.tvUserMembers), userMembers.Lines);
  EXPECT_EQ(Dump(f.tvGroups), groups.Lines);
  EXPECT_EQ(Dump(f.tvGroupMembers), groupMembers.Lines);
  EXPECT_EQ(Dump(f.tvPermissions), permissions.Lines);
  // This tree lists the same permission rows as tvPermissions, so the names already read are
  // reused under its own prefix.
  TRefTree permGroups("tvPermGroups");
  for (const std::string& n : permissions.Names) permGroups.Add(-1, n, "/files/permission.gif", false);
  EXPECT_EQ(Dump(f.tvPermGroups), permGroups.Lines);
  // The fixture reaches the cases it is made for.
  EXPECT_GE(groupMembers.Lines.size(), 5u + 5u);
  EXPECT_GE(users.Lines.size(), 7u + 10u);

  // A refill after a change gives what a first fill of the changed tables gives.
  sectest::AppendRows(*Page->Host->GroupMembers,
                      {{{"GroupName", S("EMPTY")}, {"UserName", S("Zoë")}}});
  f.RefreshGroups();
  TRefTree g2("tvGroups"), gm2("tvGroupMembers"), u2("tvUsers"), um2("tvUserMembers"),
      p2("tvPermissions");
  Reference(u2, um2, g2, gm2, p2);
  // Item numbers go on from the first fill.
  auto renumbered = [](const Lines& lines, const std::string& html, size_t from) {
    // Replaces only the second field, the item name, which lies between the bars at a - 1 and b.
    // The first groups fill has 5 groups and 4 permissions, so tvGroups0 becomes tvGroups9 here.
    // Parent indexes stay as they are, because positions in Items start at 0 again after a refill.
    Lines out;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      const size_t a = l.find('|') + 1, b = l.find('|', a);
      out.push_back(l.substr(0, a) + html + std::to_string(from + i) + l.substr(b));
    }
    return out;
  };
  EXPECT_EQ(Dump(f.tvGroupMembers), renumbered(gm2.Lines, "tvGroupMembers", groupMembers.Lines.size()));
  EXPECT_EQ(Dump(f.tvGroups), renumbered(g2.Lines, "tvGroups", groups.Lines.size()));
}

// The generator ends each case's name with the database, as in
// Db/SecDlgFillTest.FillsMatchThePlainReference/sqlite.
INSTANTIATE_TEST_SUITE_P(Db, SecDlgFillTest, testing::Values("sqlite", "postgres"),
                         [](const auto& i) { return i.param; });

}  // namespace
