// SPDX-License-Identifier: MIT
// The trees' pages read from the tables against the same rows paged in memory and against the
// whole list, on random names on both databases: every way through the window (the next page
// to the end, the last page, the page before, a reload, searches) shows the same rows at the
// same positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "WebUiFixture.h"
#include "webui/TreePages.h"

namespace secweb {
void PrintTo(const TTreeRow& r, std::ostream* os) { *os << r.Root << (r.Child ? "/" + *r.Child : ""); }
}  // namespace secweb

using namespace secweb;
using namespace webuitest;

namespace {

db::TVariant S(const std::string& s) { return s; }

class TreePagesTest : public TSessionTest, public testing::WithParamInterface<std::string> {
 protected:
  std::string Backend() const override { return GetParam(); }

  // Names of letters in both cases, so that keys tie and the search's matches vary.
  std::string Name(std::mt19937& rng) {
    static const char kLetters[] = "abAB_%c";
    std::string s;
    for (int n = 1 + static_cast<int>(rng() % 5); n > 0; --n) s += kLetters[rng() % 7];
    return s;
  }
  std::vector<std::string> Column(db::TDataSet& t, const char* c) {
    std::vector<std::string> out;
    for (const auto& row : sectest::ReadRows(t, {c})) out.push_back(row[0]);
    return out;
  }
  std::vector<TTreeRow> Pairs(db::TDataSet& t, const char* owner, const char* child) {
    std::vector<TTreeRow> out;
    for (const auto& row : sectest::ReadRows(t, {owner, child})) out.push_back({row[0], row[1]});
    return out;
  }
};

using Rows = std::vector<TTreeRow>;

// Where two lists part, for a readable failure.
std::string Parting(const Rows& a, const Rows& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  auto at = [](const Rows& r, size_t i) {
    std::ostringstream os;
    for (size_t k = i >= 2 ? i - 2 : 0; k < std::min(r.size(), i + 3); ++k) {
      PrintTo(r[k], &os);
      os << (k == i ? " <- " : ", ");
    }
    return os.str();
  };
  return "at " + std::to_string(i) + " of " + std::to_string(a.size()) + "/" + std::to_string(b.size()) +
         ": " + at(a, i) + " | " + at(b, i);
}

// Every row, as one page holding all.
Rows Whole(std::unique_ptr<TTreeRows> rows, const std::string& search) {
  TTreePager all(std::move(rows), {1 << 20, 1 << 20});
  all.Reset(search);
  EXPECT_FALSE(all.MoreAfter());
  return all.Rows();
}

// The rows from the first one held on, as the next pages bring them, with the position each
// top row is shown at.
Rows Walk(TTreePager& p, std::vector<int64_t>* positions) {
  Rows out = p.Rows();
  int64_t pos = p.FirstPosition();
  for (const TTreeRow& r : out)
    if (!r.Child) positions->push_back(pos++);
  while (p.MoreAfter()) {
    const int64_t before = static_cast<int64_t>(p.Rows().size());
    const int added = p.Next();
    EXPECT_LE(static_cast<int64_t>(p.Rows().size()), 20);
    EXPECT_EQ(static_cast<int64_t>(p.Rows().size()), before + added - p.DroppedFront());
    if (added == 0) break;
    // The positions of what is held go on from the front.
    int64_t at = p.FirstPosition();
    for (size_t i = 0; i + added < p.Rows().size(); ++i) at += !p.Rows()[i].Child;
    for (auto it = p.Rows().end() - added; it != p.Rows().end(); ++it) {
      out.push_back(*it);
      if (!it->Child) positions->push_back(at++);
    }
  }
  return out;
}

TEST_P(TreePagesTest, PagesMatchTheWholeListAndTheRowsInMemory) {
  if (IsSkipped()) return;
  std::mt19937 rng(33);
  sectest::THostForm& h = *Page->Host;
  std::vector<sectest::TRow> users, access, members;
  // User and group names are unique (the schema's index makes them so, ignoring case even);
  // names that differ in case only stay, so that keys tie.
  std::set<std::string> taken;
  auto unique = [&] {
    std::string n;
    do n = Name(rng); while (!taken.insert(n).second);
    return n;
  };
  for (int i = 0; i < 60; ++i) users.push_back({{"LoginName", S(unique())}});
  for (int i = 0; i < 120; ++i)
    access.push_back({{"UserName", S(Name(rng))}, {"Permission", S(Name(rng))}});
  for (int i = 0; i < 120; ++i)
    members.push_back({{"GroupName", S(Name(rng))}, {"UserName", S(Name(rng))}});
  sectest::AppendRows(*h.Users, users);
  sectest::AppendRows(*h.UserAccess, access);
  std::vector<sectest::TRow> groups;
  taken.clear();
  for (int i = 0; i < 40; ++i) groups.push_back({{"GroupName", S(unique())}});
  sectest::AppendRows(*h.Groups, groups);
  sectest::AppendRows(*h.GroupMembers, members);

  sec::TvixUserBindary& ub = *M().GetUserBindary();
  sec::TvixGroupMembershipBindary& mb = *M().GetGroupBindary()->GetGroupMembershipBindary();
  const std::vector<std::string> names = Column(*h.Users, "LoginName");
  struct TCase {
    const char* What;
    std::function<std::unique_ptr<TTreeRows>()> Table, Memory;
  };
  const TCase cases[] = {
      {"users with their permissions",
       [&] {
         return TTreeRows::ForTable(ub, "LoginName", false,
                                    {ub.GetUserPermissions(), "UserName", "Permission"});
       },
       [&] {
         return TTreeRows::InMemory(names, false, Pairs(*h.UserAccess, "UserName", "Permission"),
                                    true, false, std::nullopt);
       }},
      {"groups with their members",
       [&] {
         return TTreeRows::ForTable(*M().GetGroupBindary(), "GroupName", false,
                                    {&mb, "GroupName", "UserName", true, &ub, "LoginName"});
       },
       [&] {
         return TTreeRows::InMemory(Column(*h.Groups, "GroupName"), false,
                                    Pairs(*h.GroupMembers, "GroupName", "UserName"), true, true, names);
       }},
      {"permission names, each once",
       [&] { return TTreeRows::ForTable(*ub.GetUserPermissions(), "Permission", true, {}); },
       [&] {
         return TTreeRows::InMemory(Column(*h.UserAccess, "Permission"), true, {}, false, false,
                                    std::nullopt);
       }}};
  for (const TCase& c : cases) {
    for (const std::string search : {"", "a", "B", "%", "_", "ab", "zz"}) {
      SCOPED_TRACE(std::string(c.What) + ", search \"" + search + "\"");
      const Rows whole = Whole(c.Memory(), search);
      const Rows all = Whole(c.Table(), search);
      EXPECT_TRUE(all == whole) << Parting(all, whole);
      const int64_t tops = std::count_if(whole.begin(), whole.end(), [](auto& r) { return !r.Child; });
      for (int page : {1, 3, 7}) {
        TTreePager table(c.Table(), {page, 20}), memory(c.Memory(), {page, 20});
        table.Reset(search);
        memory.Reset(search);
        EXPECT_EQ(table.Total(), tops);
        EXPECT_EQ(table.Rows(), memory.Rows());
        std::vector<int64_t> positions;
        const Rows walked = Walk(table, &positions);
        EXPECT_TRUE(walked == whole) << "page " << page << " " << Parting(walked, whole);
        for (size_t i = 0; i < positions.size(); ++i) EXPECT_EQ(positions[i], int64_t(i) + 1);
        // The last page ends the list, and the page before it comes before.
        table.Last();
        ASSERT_LE(table.Rows().size(), whole.size());
        EXPECT_TRUE(std::equal(table.Rows().begin(), table.Rows().end(),
                               whole.end() - static_cast<ptrdiff_t>(table.Rows().size())) ||
                        table.MoreAfter());
        if (!table.Rows().empty()) {
          int64_t at = 1;
          for (auto& r : whole) {
            if (&r - &whole[0] == static_cast<ptrdiff_t>(whole.size() - table.Rows().size())) break;
            at += !r.Child;
          }
          if (!table.MoreAfter()) EXPECT_EQ(table.FirstPosition(), at);
        }
        const int64_t lastFirst = table.FirstPosition();
        table.Prior();
        EXPECT_LE(table.FirstPosition(), lastFirst);
        std::vector<int64_t> again;
        const Rows fromPrior = Walk(table, &again);
        EXPECT_TRUE(std::equal(fromPrior.begin(), fromPrior.end(),
                               whole.end() - static_cast<ptrdiff_t>(fromPrior.size())));
        if (!again.empty()) EXPECT_EQ(again.back(), tops);
        // A reload keeps the window's first row and position.
        table.First();
        table.Next();
        const Rows held = table.Rows();
        const int64_t first = table.FirstPosition();
        table.Reload();
        EXPECT_EQ(table.FirstPosition(), first);
        if (!held.empty()) EXPECT_EQ(table.Rows().front(), held.front());
      }
    }
    // Typing on, a key at a time: each answer is the one a search started afresh gives, though
    // the pager reads only what it does not hold.
    for (const std::vector<std::string> typed : {std::vector<std::string>{"a", "aB", "aBa", "aBaz"},
                                                 std::vector<std::string>{"b", "B", "Bb", ""}}) {
      for (int page : {2, 7}) {
        TTreePager typing(c.Table(), {page, 20});
        for (const std::string& search : typed) {
          SCOPED_TRACE(std::string(c.What) + ", typed \"" + search + "\", page " + std::to_string(page));
          typing.Reset(search);
          TTreePager fresh(c.Memory(), {page, 20});
          fresh.Reset(search);
          EXPECT_EQ(typing.Rows(), fresh.Rows());
          EXPECT_EQ(typing.Total(), fresh.Total());
          EXPECT_EQ(typing.MoreAfter(), fresh.MoreAfter());
        }
        std::vector<int64_t> positions;
        const Rows walked = Walk(typing, &positions);
        const Rows whole = Whole(c.Memory(), typed.back());
        EXPECT_TRUE(walked == whole) << Parting(walked, whole);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Db, TreePagesTest, testing::Values("sqlite", "postgres"),
                         [](const auto& i) { return i.param; });

}  // namespace
