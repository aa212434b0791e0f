// SPDX-License-Identifier: MIT
#include "webui/TreePages.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <unordered_map>

#include "platform/components/Mutex.h"
#include "platform/components/TextUtils.h"
#include "platform/data/Connection.h"
#include "platform/data/DataSet.h"
#include "platform/data/Driver.h"
#include "platform/data/SqlText.h"

namespace secweb {

namespace {

std::string Folded(const std::string& s) { return cmp::LowerCaseAscii(s); }

bool SameKey(const std::string& a, const std::string& b) {
  return a.size() == b.size() && Folded(a) == Folded(b);
}

bool Holds(const std::string& name, const std::string& search) {
  return search.empty() || Folded(name).find(Folded(search)) != std::string::npos;
}

// A table's name column on one database. The order is the one the name indexes of the README
// serve ("Case-insensitive look-ups"); the exact text breaks ties.
class TColumn {
 public:
  TColumn(std::shared_ptr<db::TConnectionPool> Pool, std::string Table)
      : FPool(std::move(Pool)), FTableName(std::move(Table)) {}

  const db::TSqlDialect& Dialect() {
    Describe();
    return *FDialect;
  }
  // The table and its columns as the database spells them (names match ignoring case, as the
  // data sets match them); a column it lacks raises naming it.
  const std::string& Table() {
    Describe();
    return FTable;
  }
  db::TConnectionPool& Pool() { return *FPool; }
  // Forgets the table's description when a read raises.
  struct Guard {
    TColumn* Column;
    int Exceptions = std::uncaught_exceptions();
    ~Guard() {
      if (std::uncaught_exceptions() > Exceptions) Column->Forget();
    }
  };
  std::string Col(const std::string& column) {
    Describe();
    for (int attempt = 0; attempt < 2; ++attempt) {
      for (const db::TColumnDesc& c : FDesc.Columns)
        if (cmp::SameText(c.Name, column)) return db::sql::Ident(c.Name);
      // A column added since the table was described.
      Forget();
      FDialect.reset();
      Describe();
    }
    throw cmp::EDatabaseError("Field '" + column + "' not found in table \"" + FTableName + "\"");
  }

  std::string Key(const std::string& column) {
    const std::string c = Col(column);
    return Dialect().AsciiCase == db::TSqlDialect::acCollateNocase ? c + " COLLATE NOCASE"
                                                                    : "lower(" + c + " COLLATE \"C\")";
  }
  std::string KeyOf(db::TSqlParams& p, const std::string& value) {
    const std::string at = p.Add(value);
    return Dialect().AsciiCase == db::TSqlDialect::acCollateNocase
               ? at
               : "lower(CAST(" + at + " AS text) COLLATE \"C\")";
  }
  // The column holds text anywhere, ASCII letter case ignored (SQLite's LIKE does so itself).
  // A search is typed a key at a time over the whole table, so the common case, a text
  // without wildcards, goes without ESCAPE, which slows each row's match.
  std::string Contains(db::TSqlParams& p, const std::string& column, const std::string& text) {
    std::string pattern = "%";
    bool escaped = false;
    for (char ch : text) {
      if (ch == '%' || ch == '_' || ch == '\\') {
        pattern += '\\';
        escaped = true;
      }
      pattern += ch;
    }
    pattern += '%';
    const std::string at = p.Add(pattern);
    const std::string escape = escaped ? " ESCAPE '\\'" : "";
    if (Dialect().AsciiCase == db::TSqlDialect::acCollateNocase)
      return Col(column) + " LIKE " + at + escape;
    return "lower(" + Col(column) + " COLLATE \"C\") LIKE lower(CAST(" + at + " AS text) COLLATE \"C\")" +
           escape;
  }
  // The rows ordered after (or, with op "<", before) value by column.
  std::string Beyond(db::TSqlParams& p, const std::string& column, const std::string& value,
                     const char* op) {
    const std::string key = Key(column);
    const std::string k1 = KeyOf(p, value), k2 = KeyOf(p, value), exact = p.Add(value);
    // The first term is the index's range; the second breaks ties of letter case.
    return key + " " + op + "= " + k1 + " AND (" + key + " " + op + " " + k2 + " OR " +
           Col(column) + " " + op + " " + exact + ")";
  }
  std::vector<std::vector<std::string>> Select(const std::string& sql, db::TSqlParams& p,
                                               size_t width, int limit) {
    Guard forget{this};
    return FPool->Read([&](db::TDriverConnection& c) {
      db::TRowBuilder out(width, static_cast<size_t>(limit) + 1);
      c.Query(sql, p.Values, std::vector<db::TFieldType>(width, db::ftString), out);
      std::vector<std::vector<std::string>> rows;
      for (size_t i = 0; i < out.Rows.Count; ++i) {
        std::vector<std::string>& row = rows.emplace_back();
        for (size_t k = 0; k < width; ++k) row.emplace_back(out.Rows.TextOf(out.Rows.Row(i)[k]));
      }
      return rows;
    });
  }
  int64_t CountOf(const std::string& sql, db::TSqlParams& p) {
    Guard forget{this};
    return FPool->Read([&](db::TDriverConnection& c) {
      db::TRowBuilder out(1, 2);
      c.Query(sql, p.Values, {db::ftInteger}, out);
      return out.Rows.Count == 1 && out.Rows.Row(0)[0].Kind == db::TCell::kInt ? out.Rows.Row(0)[0].I
                                                                                : int64_t{0};
    });
  }

 private:
  std::shared_ptr<db::TConnectionPool> FPool;
  // Descriptions are kept for the process, as a dialog is opened again and again; a read that
  // fails forgets its table's, so a changed table is described anew.
  struct TKnown {
    db::TTableDesc Desc;
    db::TSqlDialect Dialect;
  };
  static cmp::TMutex& KnownMutex() {
    static cmp::TMutex m;
    return m;
  }
  // Used with KnownMutex() held.
  static std::map<std::pair<std::string, std::string>, TKnown>& Known() {
    static std::map<std::pair<std::string, std::string>, TKnown> known;
    return known;
  }
  std::pair<std::string, std::string> KnownKey() const {
    return {FPool->ConnectionString(), cmp::LowerCaseAscii(FTableName)};
  }
  void Forget() {
    cmp::TMutexLock lock(KnownMutex());
    Known().erase(KnownKey());
  }
  void Describe() {
    if (FDialect) return;
    {
      cmp::TMutexLock lock(KnownMutex());
      if (auto it = Known().find(KnownKey()); it != Known().end()) {
        FDesc = it->second.Desc;
        FDialect = it->second.Dialect;
      }
    }
    if (!FDialect) {
      FPool->Read([&](db::TDriverConnection& c) {
        FDesc = c.DescribeTable(FTableName);
        FDialect = c.Dialect();
        return 0;
      });
      cmp::TMutexLock lock(KnownMutex());
      Known()[KnownKey()] = TKnown{FDesc, *FDialect};
    }
    FTable = db::sql::Ident(FDesc.Name);
  }
  std::string FTableName, FTable;
  db::TTableDesc FDesc;
  std::optional<db::TSqlDialect> FDialect;
};

class TTableRows : public TTreeRows {
 public:
  TTableRows(TColumn Names, std::string NameColumn, bool Distinct, std::optional<TColumn> Kids,
             const TChildren& Children, std::optional<TColumn> Spelling)
      : FNames(std::move(Names)), FName(std::move(NameColumn)), FDistinct(Distinct),
        FKids(std::move(Kids)), FOwner(Children.OwnerColumn), FChild(Children.ChildColumn),
        FFold(Children.FoldOwner), FSpelling(std::move(Spelling)),
        FSpellingColumn(Children.SpellingColumn) {}

  std::vector<std::string> Roots(const std::string& Search, const std::string* From, bool Backward,
                                 int Limit) override {
    db::TSqlParams p(FNames.Dialect());
    std::vector<std::string> where{FNames.Col(FName) + " IS NOT NULL"};
    if (!Search.empty()) where.push_back(FNames.Contains(p, FName, Search));
    if (From) where.push_back(FNames.Beyond(p, FName, *From, Backward ? "<" : ">"));
    const char* dir = Backward ? " DESC" : "";
    const std::string sql = std::string("SELECT ") + (FDistinct ? "DISTINCT " : "") +
                            FNames.Key(FName) + ", " + FNames.Col(FName) + " FROM " +
                            FNames.Table() + " WHERE " + db::sql::AllOf(where) + " ORDER BY " +
                            FNames.Key(FName) + dir + ", " + FNames.Col(FName) + dir +
                            " LIMIT " + std::to_string(Limit);
    std::vector<std::string> out;
    // Rows without a name show as empty names, first in the order.
    const bool fromStart = !From && Search.empty();
    if (fromStart && !Backward) out.resize(std::min<int64_t>(Nulls(), Limit));
    for (auto& row : FNames.Select(sql, p, 2, Limit - static_cast<int>(out.size())))
      out.push_back(std::move(row[1]));
    if (Backward && Search.empty() && static_cast<int>(out.size()) < Limit && !(From && From->empty()))
      out.resize(std::min<int64_t>(out.size() + Nulls(), Limit));
    return out;
  }

  int64_t Nulls() {
    db::TSqlParams p(FNames.Dialect());
    // By the key, which is null with the name, so the name index answers (PostgreSQL keeps
    // nulls in it) rather than a read of the whole table.
    return FNames.CountOf("SELECT COUNT(*) FROM " + FNames.Table() + " WHERE " + FNames.Key(FName) +
                              " IS NULL",
                          p);
  }

  int64_t Count(const std::string& Search, const std::string* Bound, bool After) override {
    db::TSqlParams p(FNames.Dialect());
    std::vector<std::string> where;
    if (!Search.empty()) where.push_back(FNames.Contains(p, FName, Search));
    if (Bound) where.push_back(FNames.Beyond(p, FName, *Bound, After ? ">" : "<"));
    // A plain count is the table's own (null names are not expected: the schema forbids them),
    // which the database answers without reading the rows.
    if (!where.empty() || FDistinct) where.insert(where.begin(), FNames.Col(FName) + " IS NOT NULL");
    const std::string what = FDistinct ? "COUNT(DISTINCT " + FNames.Col(FName) + ")" : "COUNT(*)";
    std::string sql = "SELECT " + what + " FROM " + FNames.Table();
    if (!where.empty()) sql += " WHERE " + db::sql::AllOf(where);
    return FNames.CountOf(sql, p);
  }

  std::vector<TChildRow> Children(const std::vector<std::string>& Roots, const std::string* After,
                                  int Limit) override {
    if (!FKids || Roots.empty()) return {};
    TColumn& k = *FKids;
    db::TSqlParams p(k.Dialect());
    const std::string owner = k.Key(FOwner), child = k.Key(FChild);
    // One index look-up per name (a search's names lie far apart), and the owners spelt
    // exactly so when they do not fold.
    std::vector<std::string> keys, exact;
    std::set<std::string> seen;
    for (const std::string& r : Roots) {
      if (seen.insert(Folded(r)).second) keys.push_back(k.KeyOf(p, r));
      if (!FFold) exact.push_back(p.Add(r));
    }
    std::vector<std::string> where{owner + " IN (" + db::sql::List(keys) + ")",
                                   k.Col(FChild) + " IS NOT NULL"};
    if (!FFold) where.push_back(k.Col(FOwner) + " IN (" + db::sql::List(exact) + ")");
    if (After) {
      // Past the child After of the first owner: its later children, or a later owner's. Names
      // that fold alike show once, so folding owners pass the whole key.
      const std::string o = k.KeyOf(p, Roots.front()), c = k.KeyOf(p, *After);
      std::string past = owner + " > " + o + " OR " + child + " > " + c;
      if (!FFold) past += " OR (" + child + " = " + k.KeyOf(p, *After) + " AND " + k.Col(FChild) + " > " + p.Add(*After) + ")";
      where.push_back("(" + past + ")");
    }
    const std::string columns = owner + ", " + child + ", " + k.Col(FOwner) + ", " + k.Col(FChild) +
                                " FROM " + k.Table() + " WHERE ";
    const std::string order = " ORDER BY " + owner + ", " + child + ", " + k.Col(FChild) +
                              " LIMIT " + std::to_string(Limit);
    std::string sql = "SELECT DISTINCT " + columns + db::sql::AllOf(where) + order;
    if (k.Dialect().AsciiCase != db::TSqlDialect::acCollateNocase) {
      // PostgreSQL reads every child of a list of owners, and hashes them for DISTINCT,
      // before it sorts them (a group of 10,000 members each time the membership tree
      // opens); one look-up per owner in the index's order, grouped as it goes, stops at the
      // page.
      std::vector<std::string> parts;
      for (const std::string& key : keys) {
        where.front() = owner + " = " + key;
        parts.push_back("(SELECT " + columns + db::sql::AllOf(where) + " GROUP BY 1, 2, 3, 4" + order + ")");
      }
      sql = "SELECT * FROM (";
      for (size_t i = 0; i < parts.size(); ++i) sql += (i ? " UNION ALL " : "") + parts[i];
      sql += ") AS kids ORDER BY 1, 2, 4 LIMIT " + std::to_string(Limit);
    }
    std::vector<TChildRow> out;
    for (auto& row : k.Select(sql, p, 4, Limit)) out.push_back({std::move(row[2]), row[3], row[3]});
    if (FSpelling) Spell(out);
    return out;
  }

  bool HasChildren() const override { return FKids.has_value(); }
  bool FoldOwner() const override { return FFold; }
  // The children as the spelling table has them, in one look-up of the page's names.
  void Spell(std::vector<TChildRow>& Rows) {
    std::vector<std::string> keys;
    for (const TChildRow& r : Rows) keys.push_back(Folded(r.Child));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::unordered_map<std::string, std::string> spelt;
    TColumn& n = *FSpelling;
    for (size_t at = 0; at < keys.size(); at += 500) {
      db::TSqlParams p(n.Dialect());
      std::vector<std::string> list;
      for (size_t i = at; i < std::min(keys.size(), at + 500); ++i) list.push_back(n.KeyOf(p, keys[i]));
      const std::string sql = "SELECT " + n.Col(FSpellingColumn) + " FROM " + n.Table() +
                              " WHERE " + n.Key(FSpellingColumn) + " IN (" + db::sql::List(list) + ")";
      // Of names that fold alike (a table without a unique index), the first by exact text.
      for (auto& row : n.Select(sql, p, 1, static_cast<int>(keys.size()) * 4)) {
        auto [it, fresh] = spelt.emplace(Folded(row[0]), row[0]);
        if (!fresh && row[0] < it->second) it->second = row[0];
      }
    }
    for (TChildRow& r : Rows) {
      auto it = spelt.find(Folded(r.Child));
      if (it == spelt.end())
        r.Shown.reset();
      else
        r.Shown = it->second;
    }
  }

 private:
  TColumn FNames;
  std::string FName;
  bool FDistinct;
  std::optional<TColumn> FKids;
  std::string FOwner, FChild;
  bool FFold;
  std::optional<TColumn> FSpelling;
  std::string FSpellingColumn;
};

class TMemoryRows : public TTreeRows {
 public:
  TMemoryRows(std::vector<std::string> Names, bool Distinct, std::vector<TTreeRow> Kids, bool HasKids,
              bool Fold, std::optional<std::vector<std::string>> Spelling)
      : FNames(std::move(Names)), FKids(std::move(Kids)), FHasKids(HasKids), FFold(Fold) {
    if (Spelling)
      for (std::string& n : *Spelling) {
        auto [it, fresh] = FSpelling.emplace(Folded(n), n);
        if (!fresh && n < it->second) it->second = n;
      }
    FSpelt = Spelling.has_value();
    std::stable_sort(FNames.begin(), FNames.end(), NameLess);
    if (Distinct) FNames.erase(std::unique(FNames.begin(), FNames.end()), FNames.end());
    std::erase_if(FKids, [](const TTreeRow& r) { return !r.Child; });
    std::sort(FKids.begin(), FKids.end(), KidLess);
    FKids.erase(std::unique(FKids.begin(), FKids.end()), FKids.end());
  }

  std::vector<std::string> Roots(const std::string& Search, const std::string* From, bool Backward,
                                 int Limit) override {
    std::vector<std::string> out;
    auto take = [&](const std::string& n) {
      if (static_cast<int>(out.size()) < Limit && Holds(n, Search)) out.push_back(n);
    };
    if (Backward) {
      for (auto it = FNames.rbegin(); it != FNames.rend(); ++it)
        if (!From || NameLess(*it, *From)) take(*it);
    } else {
      for (const std::string& n : FNames)
        if (!From || NameLess(*From, n)) take(n);
    }
    return out;
  }

  int64_t Count(const std::string& Search, const std::string* Bound, bool After) override {
    return std::count_if(FNames.begin(), FNames.end(), [&](const std::string& n) {
      return Holds(n, Search) && (!Bound || (After ? NameLess(*Bound, n) : NameLess(n, *Bound)));
    });
  }

  std::vector<TChildRow> Children(const std::vector<std::string>& Roots, const std::string* After,
                                  int Limit) override {
    std::vector<TChildRow> out;
    if (Roots.empty()) return out;
    const std::string first = Folded(Roots.front());
    for (const TTreeRow& r : FKids) {
      if (static_cast<int>(out.size()) >= Limit) break;
      const std::string o = Folded(r.Root);
      if (std::none_of(Roots.begin(), Roots.end(), [&](const std::string& n) { return Folded(n) == o; }))
        continue;
      if (!FFold && std::find(Roots.begin(), Roots.end(), r.Root) == Roots.end()) continue;
      if (After && o == first &&
          (FFold ? Folded(*r.Child) <= Folded(*After) : !NameLess(*After, *r.Child)))
        continue;
      TChildRow& k = out.emplace_back(TChildRow{r.Root, *r.Child, *r.Child});
      if (FSpelt) {
        auto it = FSpelling.find(Folded(*r.Child));
        if (it == FSpelling.end())
          k.Shown.reset();
        else
          k.Shown = it->second;
      }
    }
    return out;
  }

  bool HasChildren() const override { return FHasKids; }
  bool FoldOwner() const override { return FFold; }

 private:
  // By owner ignoring case, then child by name (owner text last, so one owner's children
  // stay together whatever case each row spells it in).
  static bool KidLess(const TTreeRow& a, const TTreeRow& b) {
    const std::string ao = Folded(a.Root), bo = Folded(b.Root);
    if (ao != bo) return ao < bo;
    if (*a.Child != *b.Child) return NameLess(*a.Child, *b.Child);
    return a.Root < b.Root;
  }
  std::vector<std::string> FNames;
  std::vector<TTreeRow> FKids;
  bool FHasKids, FFold;
  bool FSpelt = false;
  std::unordered_map<std::string, std::string> FSpelling;  // by folded name, the first one
};

// The table a binding's data set reads and its database; none for another kind of data set.
std::optional<TColumn> ColumnOf(const sec::TvixBindary* Binding) {
  auto* table = Binding ? dynamic_cast<db::TTable*>(Binding->DataSet()) : nullptr;
  db::TConnection* conn = table ? table->GetConnection() : nullptr;
  if (!conn || table->GetTableName().empty() || table->GetFiltered()) return std::nullopt;
  return TColumn(conn->Pool(), table->GetTableName());
}

}  // namespace

bool NameLess(const std::string& a, const std::string& b) {
  const std::string fa = Folded(a), fb = Folded(b);
  return fa != fb ? fa < fb : a < b;
}

std::unique_ptr<TTreeRows> TTreeRows::ForTable(const sec::TvixBindary& Binding,
                                               const std::string& NameColumn, bool Distinct,
                                               const TChildren& Children) {
  std::optional<TColumn> names = ColumnOf(&Binding);
  if (!names) return nullptr;
  std::optional<TColumn> kids, spelling;
  if (Children.Binding) {
    kids = ColumnOf(Children.Binding);
    if (!kids) return nullptr;
  }
  if (Children.Spelling) {
    spelling = ColumnOf(Children.Spelling);
    if (!spelling) return nullptr;
  }
  return std::make_unique<TTableRows>(std::move(*names), NameColumn, Distinct, std::move(kids),
                                      Children, std::move(spelling));
}

std::unique_ptr<TTreeRows> TTreeRows::InMemory(std::vector<std::string> Names, bool Distinct,
                                               std::vector<TTreeRow> Children, bool HasChildren,
                                               bool FoldOwner,
                                               std::optional<std::vector<std::string>> Spelling) {
  return std::make_unique<TMemoryRows>(std::move(Names), Distinct, std::move(Children), HasChildren,
                                       FoldOwner, std::move(Spelling));
}

void CreateMembershipIndex(db::TConnection& Connection) {
  const db::TSqlDialect d = Connection.Pool()->Read([](db::TDriverConnection& c) { return c.Dialect(); });
  Connection.ExecSQL(d.AsciiCase == db::TSqlDialect::acCollateNocase
                         ? "CREATE INDEX IF NOT EXISTS GroupMembersGroupName ON GroupMembers "
                           "(GroupName COLLATE NOCASE, UserName COLLATE NOCASE)"
                         : "CREATE INDEX IF NOT EXISTS GroupMembersGroupName ON GroupMembers "
                           "(lower(GroupName COLLATE \"C\"), lower(UserName COLLATE \"C\"))");
}

// --- the window ---

TTreePager::TTreePager(std::unique_ptr<TTreeRows> Rows, TOptions Options)
    : FSource(std::move(Rows)), FOptions(Options) {}

bool TTreePager::MoreAfter() const { return !FAtEnd; }

std::vector<TTreeRow> TTreePager::Forward(const TTreeRow* After, bool AfterWhole, int Limit,
                                          const std::vector<std::string>* Given) {
  std::vector<TTreeRow> out;
  std::optional<std::string> cursor;  // the last top name passed
  bool cut = false;
  if (After) {
    cursor = After->Root;
    if (!AfterWhole && FSource->HasChildren()) {
      // The rest of its children; rows read and not shown (another owner's spelling, a gone
      // user, a repeat) are read past until some show or none are left.
      std::optional<std::string> from = After->Child;
      for (;;) {
        const int room = Limit - static_cast<int>(out.size());
        std::vector<TTreeRows::TChildRow> kids =
            FSource->Children({After->Root}, from ? &*from : nullptr, room);
        for (const TTreeRows::TChildRow& k : kids) Take(out, After->Root, k);
        if (static_cast<int>(kids.size()) < room) break;
        if (static_cast<int>(out.size()) >= Limit) {
          cut = true;
          break;
        }
        from = kids.back().Child;
      }
    }
  }
  bool first = true;
  while (!cut && static_cast<int>(out.size()) < Limit) {
    const int room = Limit - static_cast<int>(out.size());
    std::vector<std::string> roots;
    if (Given) {
      roots.assign(Given->begin(), Given->begin() + std::min<ptrdiff_t>(room, std::ssize(*Given)));
      Given = nullptr;
    } else {
      roots = FSource->Roots(FSearch, cursor ? &*cursor : nullptr, false, room);
    }
    // Fewer than asked from the first: every top name of the search is known.
    if (first && !After && !FSearch.empty() && static_cast<int>(roots.size()) < room)
      FKnownRoots = roots;
    first = false;
    if (roots.empty()) break;
    const bool allRoots = static_cast<int>(roots.size()) == room;
    std::vector<TTreeRows::TChildRow> kids;
    if (FSource->HasChildren()) kids = FSource->Children(roots, nullptr, room);
    const bool kidsCut = static_cast<int>(kids.size()) == room;
    size_t k = 0, group = 0;  // past the children read; where r's key's children start
    for (const std::string& r : roots) {
      if (static_cast<int>(out.size()) >= Limit) {
        cut = true;
        break;
      }
      out.push_back({r, std::nullopt});
      cursor = r;
      // Names that differ only in letter case share the children of their key.
      if (group >= kids.size() || !SameKey(kids[group].Owner, r)) {
        group = k;
        while (group < kids.size() && Folded(kids[group].Owner) < Folded(r)) ++group;
      }
      for (k = group; k < kids.size() && SameKey(kids[k].Owner, r); ++k) {
        if (static_cast<int>(out.size()) >= Limit) break;
        Take(out, r, kids[k]);
      }
      // The page is full, or the children read stopped inside this name's, so the names
      // after it were not read with theirs.
      if (static_cast<int>(out.size()) >= Limit || (kidsCut && k == kids.size())) {
        cut = true;
        break;
      }
    }
    if (!cut && !allRoots) break;  // the names ran out
  }
  // A page that ends exactly at the end is not known to; the next read then finds nothing.
  FAtEnd = !cut && static_cast<int>(out.size()) < Limit;
  return out;
}

void TTreePager::Take(std::vector<TTreeRow>& Out, const std::string& Root,
                      const TTreeRows::TChildRow& Kid) const {
  // A child row whose owner is spelt otherwise belongs to another name, unless owners fold.
  if (!Kid.Shown || (!FSource->FoldOwner() && Kid.Owner != Root)) return;
  // Rows that differ only in how they spell the names show once.
  for (auto it = Out.rbegin(); it != Out.rend() && it->Child && it->Root == Root; ++it)
    if (SameKey(*it->Child, *Kid.Shown) && (FSource->FoldOwner() || *it->Child == *Kid.Shown)) return;
  Out.push_back({Root, *Kid.Shown});
}

std::vector<TTreeRow> TTreePager::ForwardFrom(const std::string& Root, int Limit) {
  std::vector<std::string> prev = FSource->Roots(FSearch, &Root, true, 1);
  if (prev.empty()) return Forward(nullptr, false, Limit);
  const TTreeRow after{prev.front(), std::nullopt};
  return Forward(&after, true, Limit);
}

int64_t TTreePager::RootCount() const {
  return std::count_if(FRows.begin(), FRows.end(), [](const TTreeRow& r) { return !r.Child; });
}

void TTreePager::Reset(const std::string& Search) {
  // Typing on in a search that every match of fits in the rows held: they hold the new matches.
  const bool typedOn = !FSearch.empty() && Folded(Search).find(Folded(FSearch)) != std::string::npos;
  const bool narrows = typedOn && FAtEnd && FFirstPos == 1;
  // Typing on when every top name of the search is known, though not all their children
  // are held: the new top names are among them, so only their children are read.
  std::optional<std::vector<std::string>> known;
  if (typedOn && FKnownRoots) {
    known.emplace();
    for (std::string& r : *FKnownRoots)
      if (Holds(r, Search)) known->push_back(std::move(r));
  }
  FKnownRoots.reset();
  FSearch = Search;
  FFirstPos = 1;
  FDropped = 0;
  if (narrows) {
    std::vector<TTreeRow> kept;
    bool keep = false;
    for (TTreeRow& r : FRows) {
      if (!r.Child) keep = Holds(r.Root, Search);
      if (keep) kept.push_back(std::move(r));
    }
    FRows = std::move(kept);
    FTotal = RootCount();
    if (known) FKnownRoots = std::move(known);
    return;
  }
  FRows = Forward(nullptr, false, FOptions.PageRows, known ? &*known : nullptr);
  // A first page that holds every match needs no count, nor one whose top names are all
  // known; else only the names after it are counted, so a search reads the name index about
  // once.
  if (FAtEnd) {
    FTotal = RootCount();
  } else if (FKnownRoots) {
    FTotal = std::ssize(*FKnownRoots);
  } else if (FSearch.empty()) {
    FTotal = FSource->Count(FSearch, nullptr, false);  // the table's own count
  } else {
    std::string last;
    for (const TTreeRow& r : FRows)
      if (!r.Child) last = r.Root;
    FTotal = RootCount() + FSource->Count(FSearch, &last, true);
  }
}

void TTreePager::Reload() {
  FKnownRoots.reset();
  if (FRows.empty()) return Reset(FSearch);
  const std::string first = FRows.front().Root;
  const int keep = std::max<int>(FOptions.PageRows, static_cast<int>(FRows.size()));
  FDropped = 0;
  if (FFirstPos <= 1) {
    // A window at the start stays there, with names that now come before its first.
    FRows = Forward(nullptr, false, keep);
  } else {
    FFirstPos = FSource->Count(FSearch, &first, false) + 1;
    FRows = ForwardFrom(first, keep);
  }
  FTotal = FSource->Count(FSearch, nullptr, false);
}

int TTreePager::Next() {
  FDropped = 0;
  if (FRows.empty() || FAtEnd) return 0;
  const TTreeRow last = FRows.back();
  std::vector<TTreeRow> more = Forward(&last, false, FOptions.PageRows);
  for (TTreeRow& r : more) FRows.push_back(std::move(r));
  // Whole top names go from the front, so every child keeps its parent.
  size_t drop = 0;
  while (FRows.size() - drop > static_cast<size_t>(FOptions.MaxRows)) {
    size_t end = drop + 1;
    while (end < FRows.size() && FRows[end].Child) ++end;
    if (end >= FRows.size()) break;
    drop = end;
    ++FFirstPos;
  }
  FRows.erase(FRows.begin(), FRows.begin() + static_cast<std::ptrdiff_t>(drop));
  FDropped = static_cast<int>(drop);
  return static_cast<int>(more.size());
}

void TTreePager::WindowBefore(const std::string* From, int Back, int Limit) {
  FDropped = 0;
  FKnownRoots.reset();
  const int64_t firstPos = FFirstPos;
  std::vector<std::string> before = FSource->Roots(FSearch, From, true, Back);
  if (!From) FTotal = FSource->Count(FSearch, nullptr, false);
  if (static_cast<int>(before.size()) < Back) {
    // Fewer names than that before it: the window starts at the first.
    FRows = Forward(nullptr, false, Limit);
    FFirstPos = 1;
  } else {
    FRows = ForwardFrom(before.back(), Limit);
    FFirstPos = From ? firstPos - Back : FTotal - Back + 1;
  }
}

void TTreePager::Prior() {
  if (FRows.empty() || FFirstPos <= 1) return;
  const std::string first = FRows.front().Root;
  WindowBefore(&first, FOptions.PageRows,
               std::min<int>(FOptions.MaxRows, FOptions.PageRows + static_cast<int>(FRows.size())));
}

void TTreePager::Last() { WindowBefore(nullptr, FOptions.PageRows, FOptions.MaxRows); }

}  // namespace secweb
