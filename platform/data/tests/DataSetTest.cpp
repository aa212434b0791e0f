// SPDX-License-Identifier: MIT
// The behaviour of data sets, run on every driver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "TestDb.h"
#include "platform/data/DB.h"
#include "platform/components/FormFile.h"
#include "platform/components/TextUtils.h"
#include "platform/data/Driver.h"

using namespace db;
using dbtest::TBackend;
using dbtest::TTestDb;
using testing::HasSubstr;

namespace {

// Runs the same expectations of tables, queries and data sources against each backend, so a
// difference between drivers shows up as a failure of one variant. SetUp makes a test database
// with a Users table and one connection, Conn; tests put rows in with Db->Exec, past the data
// sets, and then move, search, filter and edit through TTable or TQuery. Many tests count on ids
// that start at 1 and rise in insertion order, because that is the order in which a table is
// walked. Components belong to Owner and must be gone before Db.
class DataSetTest : public testing::TestWithParam<TBackend> {
 protected:
  void SetUp() override {
    Db = std::make_unique<TTestDb>(GetParam());
    // The skip leaves SetUp here and the test body does not run, but TearDown still does, with
    // Conn null and no table made.
    if (!Db->Available()) GTEST_SKIP() << "KS_PG_URI is not set";
    Conn = Db->NewConnection(Owner.get());
    Db->Exec(
        "CREATE TABLE \"Users\" (\"Id\" %ID%, \"UserName\" VARCHAR(50) NOT NULL UNIQUE, "
        "\"FullName\" VARCHAR(100), \"AccessCount\" INTEGER, \"Enabled\" BOOLEAN)");
  }
  void TearDown() override {
    // The order must stay: data sets and connections are freed while their database still exists.
    // Left to the destructor, Db would go first, since members are destroyed in reverse order of
    // declaration.
    Owner.reset();
    Db.reset();
  }

  // Returns the table still closed, so a test can set a filter first or expect Open itself to
  // fail. Without a conn it uses the fixture's own connection.
  TTable* NewTable(const std::string& name, TConnection* conn = nullptr) {
    auto* t = new TTable(Owner.get());
    t->SetConnection(conn ? conn : Conn);
    t->SetTableName(name);
    return t;
  }
  TTable* OpenUsers(TConnection* conn = nullptr) {
    TTable* t = NewTable("Users", conn);
    t->Open();
    return t;
  }
  // AccessCount starts at 0, while FullName and Enabled stay null; tests that count upwards or
  // filter on AccessCount='0' rely on this.
  void AddUsers(std::initializer_list<const char*> names) {
    for (const char* n : names)
      Db->Exec("INSERT INTO \"Users\" (\"UserName\", \"AccessCount\") VALUES (?, 0)", {n});
  }
  // Moves the data set itself: it starts again from the first row, wherever ds stood, and leaves
  // ds at Eof on its last row. The call to First also posts a pending edit or insert.
  static std::vector<std::string> Walk(TDataSet* ds, const char* field = "UserName") {
    std::vector<std::string> out;
    for (ds->First(); !ds->Eof(); ds->Next()) out.push_back(ds->FieldByName(field)->AsString());
    return out;
  }

  std::unique_ptr<cmp::TComponent> Owner = std::make_unique<cmp::TComponent>(nullptr);
  std::unique_ptr<TTestDb> Db;
  TConnection* Conn = nullptr;
};

TEST_P(DataSetTest, OpenAndCloseAreIdempotent) {
  AddUsers({"ann"});
  TTable* t = NewTable("Users");
  EXPECT_FALSE(t->GetActive());
  EXPECT_EQ(t->State(), dsInactive);
  t->Open();
  t->Open();
  EXPECT_TRUE(t->GetActive());
  EXPECT_EQ(t->State(), dsBrowse);
  // Read after the second Open, which must neither raise nor lose the current row.
  EXPECT_EQ(t->FieldByName("UserName")->AsString(), "ann");
  t->Close();
  t->Close();
  EXPECT_FALSE(t->GetActive());
  t->SetActive(true);
  EXPECT_TRUE(t->GetActive());
}

TEST_P(DataSetTest, WalkVisitsEveryRowInKeyOrderAcrossPages) {
  std::vector<std::string> names;
  // Counting from 1000 gives every name four digits, user1000 to user1299, so the order by name
  // and the order by id agree.
  for (int i = 0; i < 300; ++i) names.push_back("user" + std::to_string(1000 + i));
  for (auto& n : names) Db->Exec("INSERT INTO \"Users\" (\"UserName\") VALUES (?)", {n});
  TTable* t = OpenUsers();
  EXPECT_TRUE(t->Bof());
  EXPECT_EQ(Walk(t), names);
  EXPECT_TRUE(t->Eof());
  EXPECT_EQ(t->FieldByName("UserName")->AsString(), names.back());  // stays on the last row
  t->Next();
  EXPECT_TRUE(t->Eof());
}

// A data set that frees what it read ahead moves on as if it had kept it.
TEST_P(DataSetTest, ReleasingWhatWasReadAheadChangesNoMovement) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("user" + std::to_string(1000 + i));
  for (auto& n : names) Db->Exec("INSERT INTO \"Users\" (\"UserName\") VALUES (?)", {n});
  // The UNIQUE column takes both names because its comparison is case-sensitive; they give the
  // case-blind search further down two matches.
  AddUsers({"zed", "ZED"});
  names.insert(names.end(), {"zed", "ZED"});
  TTable* t = OpenUsers();
  t->ReleaseReadAhead();
  // Collects the names in either direction and drops the read-ahead after every 7th row, which
  // over these 302 rows makes 43 releases at varying distances from where the reading last began.
  auto walk = [&](bool forward) {
    std::vector<std::string> out;
    int i = 0;
    for (forward ? t->First() : t->Last(); !(forward ? t->Eof() : t->Bof());
         forward ? t->Next() : t->Prior()) {
      out.push_back(t->FieldByName("UserName")->AsString());
      if (++i % 7 == 0) t->ReleaseReadAhead();
    }
    return out;
  };
  EXPECT_EQ(walk(true), names);
  t->ReleaseReadAhead();
  t->Next();
  EXPECT_TRUE(t->Eof());
  EXPECT_EQ(t->FieldByName("UserName")->AsString(), "ZED");  // stays on the last row
  // The backward walk has to give the very same rows in reverse, so none may be skipped or
  // repeated after a release.
  EXPECT_EQ(walk(false), std::vector<std::string>(names.rbegin(), names.rend()));
  std::vector<std::string> found;
  for (bool f = t->Locate("UserName", "zed", loCaseInsensitive); f;
       f = t->LocateNext("UserName", "zed", loCaseInsensitive)) {
    found.push_back(t->FieldByName("UserName")->AsString());
    // LocateNext must find the next match from the current row alone, as matches fetched earlier
    // may be gone.
    t->ReleaseReadAhead();
  }
  EXPECT_EQ(found, (std::vector<std::string>{"zed", "ZED"}));
  // An edit in progress is kept whole.
  t->Edit();
  t->FieldByName("FullName")->SetAsString("Zed Z");
  t->ReleaseReadAhead();
  t->Post();
  // Searching for the new text shows that the release between the assignment and Post did not lose
  // it.
  EXPECT_TRUE(t->Locate("FullName", "Zed Z", loNone));
}

// A long walk reads ahead in large pages; rows written meanwhile, within the page read ahead
// and beyond it, are seen as they now are.
TEST_P(DataSetTest, ALongWalkSeesWritesMadeWhileItGoesOn) {
  // One recursive statement makes 3000 rows, user10001 to user13000, in a form both backends
  // accept, instead of 3000 single inserts.
  Db->Exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO \"Users\" (\"UserName\") SELECT 'user' || (10000 + i) FROM n");
  TTable* t = OpenUsers();
  // The writes go through a second connection, so the walking table does not make them itself.
  TConnection* other = Db->NewConnection(Owner.get());
  std::vector<std::string> seen;
  for (t->First(); !t->Eof(); t->Next()) {
    seen.push_back(t->FieldByName("UserName")->AsString());
    // The walk stands on user11000 here. One deleted row is two steps ahead, the other almost 2000
    // steps; "late" gets the highest id and so must come last.
    if (seen.size() == 1000) {
      other->ExecSQL("DELETE FROM \"Users\" WHERE \"UserName\" IN ('user11002', 'user12999')");
      other->ExecSQL("INSERT INTO \"Users\" (\"UserName\") VALUES ('late')");
    }
  }
  std::vector<std::string> expected;
  // The numbers 1002 and 2999 are the deleted user11002 and user12999, as each name is 10000 plus
  // its number.
  for (int i = 1; i <= 3000; ++i)
    if (i != 1002 && i != 2999) expected.push_back("user" + std::to_string(10000 + i));
  expected.push_back("late");
  EXPECT_EQ(seen, expected);
}

TEST_P(DataSetTest, EmptyTableIsBofAndEofAndReadsNull) {
  TTable* t = OpenUsers();
  EXPECT_TRUE(t->Eof());
  EXPECT_TRUE(t->Bof());
  EXPECT_TRUE(t->IsEmpty());
  // The fields exist even without a row. Reading one gives null, which converts to an empty
  // string, 0 or false instead of raising.
  TField* f = t->FieldByName("AccessCount");
  EXPECT_TRUE(f->IsNull());
  EXPECT_EQ(f->AsString(), "");
  EXPECT_EQ(f->AsInteger(), 0);
  EXPECT_FALSE(f->AsBoolean());
}

TEST_P(DataSetTest, PriorAndLastMoveBackwards) {
  AddUsers({"a", "b", "c"});
  TTable* t = OpenUsers();
  // Last sets Eof at once although it stands on a real row; the Prior below moves to b and clears
  // it again.
  t->Last();
  EXPECT_TRUE(t->Eof());
  EXPECT_EQ(t->FieldByName("UserName")->AsString(), "c");
  t->Prior();
  EXPECT_EQ(t->FieldByName("UserName")->AsString(), "b");
  EXPECT_FALSE(t->Eof());
  t->Prior();
  // The first of these two calls reaches a, the second finds nothing before it: only then is Bof
  // set, and a stays current.
  t->Prior();
  EXPECT_TRUE(t->Bof());
  EXPECT_EQ(t->FieldByName("UserName")->AsString(), "a");
  // Goes straight to b, since Bof is a mark on the first row and not a place in front of it.
  t->Next();
  EXPECT_EQ(t->FieldByName("UserName")->AsString(), "b");
}

TEST_P(DataSetTest, LocateFindsRowsByOneOrSeveralColumns) {
  Db->Exec("CREATE TABLE \"Access\" (\"Id\" %ID%, \"UserName\" VARCHAR(50), \"Permission\" VARCHAR(50))");
  // The ids follow the order of this list: ann 1, bob 2, Bob 3, Émile 4, o'hara 5. The cases below
  // name the expected rows by these numbers.
  for (auto [u, p] : {std::pair{"ann", "Read"}, {"bob", "Read"}, {"Bob", "Write"}, {"Émile", "Read"},
                      {"o'hara", "Write"}})
    Db->Exec("INSERT INTO \"Access\" (\"UserName\", \"Permission\") VALUES (?, ?)", {u, p});
  TTable* t = NewTable("Access");
  t->Open();
  // Values belong to the fields by position, and spaces around field names do not count. Where
  // several rows match, the one with the lowest id wins: "BOB" without regard to case is 2, not 3.
  // Accents still count, so "emile" finds nothing. A quote inside a value is plain data, and text
  // that is no number, sought in Id, is no match rather than an error.
  struct Case {
    const char* fields;
    std::vector<TVariant> values;
    TLocateOptions options;
    int64_t expectedId;  // 0: no match
  } cases[] = {
      {"UserName", {"bob"}, loNone, 2},
      {"UserName", {"BOB"}, loNone, 0},
      {"UserName", {"BOB"}, loCaseInsensitive, 2},
      {"Permission;UserName", {"write", "BOB"}, loCaseInsensitive, 3},
      {"Permission;UserName", {"Write", "bob"}, loNone, 0},
      {" Permission ; UserName ", {"Write", "Bob"}, loNone, 3},
      {"UserName", {"émile"}, loCaseInsensitive, 4},
      {"UserName", {"ÉMILE"}, loCaseInsensitive, 4},
      {"UserName", {"emile"}, loCaseInsensitive, 0},
      {"UserName", {"O'HARA"}, loCaseInsensitive, 5},
      {"UserName", {"x' OR '1'='1"}, loCaseInsensitive, 0},
      {"Id", {"3"}, loNone, 3},
      {"Id", {"three"}, loNone, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.fields) + " = " + VarToStr(c.values[0]));
    // Each case starts from the same row, so the result of one cannot carry over into the next.
    t->First();
    bool found = t->Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, c.expectedId != 0);
    // After a failed search the current row says nothing about the match, so its id is compared
    // only on success.
    if (found) {
      EXPECT_EQ(t->FieldByName("Id")->AsInteger(), c.expectedId);
    }
  }
  EXPECT_TRUE(t->Locate("UserName", "ann", loNone));  // the single-value form
  EXPECT_FALSE(t->Eof());
  t->Next();
  EXPECT_EQ(t->FieldByName("UserName")->AsString(), "bob");  // walking on from the found row
}

TEST_P(DataSetTest, CaseInsensitiveLocateReturnsFirstMatchInKeyOrder) {
  // More rows than the first page of candidates, only some of which match.
  for (int i = 0; i < 40; ++i) AddUsers({("zoë" + std::to_string(i)).c_str()});
  // The 40 rows before these only begin with the name and must not match, as whole values are
  // compared. ZOË is inserted before zoë, has the lower id and so is the one to find.
  AddUsers({"ZOË", "zoë"});
  TTable* t = OpenUsers();
  ASSERT_TRUE(t->Locate("UserName", "Zoë", loCaseInsensitive));
  EXPECT_EQ(t->FieldByName("UserName")->AsString(), "ZOË");
}

TEST_P(DataSetTest, LocateNextVisitsEveryMatchInKeyOrder) {
  for (int i = 0; i < 40; ++i) AddUsers({("ann" + std::to_string(i)).c_str()});
  AddUsers({"Zed", "bob", "ZED", "zed"});
  TTable* t = OpenUsers();
  // The full pattern of a search through all matches: Locate finds the first, then LocateNext with
  // the same arguments goes on from the current row until it returns false.
  auto matches = [&](const char* name, TLocateOptions o) {
    std::vector<std::string> out;
    for (bool f = t->Locate("UserName", name, o); f; f = t->LocateNext("UserName", name, o))
      out.push_back(t->FieldByName("UserName")->AsString());
    return out;
  };
  EXPECT_EQ(matches("zed", loCaseInsensitive), (std::vector<std::string>{"Zed", "ZED", "zed"}));
  EXPECT_EQ(t->FieldByName("UserName")->AsString(), "zed");  // a failed LocateNext stays put
  EXPECT_EQ(matches("zed", loNone), (std::vector<std::string>{"zed"}));
  // Every row has AccessCount 0, so this filter removes nothing; it checks that filter and search
  // work together, with a quoted value against an integer column.
  t->SetFilter("AccessCount='0'");
  t->SetFiltered(true);
  EXPECT_EQ(matches("ZED", loCaseInsensitive).size(), 3u);  // within the filter
  Db->Exec("CREATE TABLE \"Empty\" (\"Id\" %ID%, \"UserName\" VARCHAR(50))");
  TTable* e = NewTable("Empty");
  e->Open();
  EXPECT_FALSE(e->LocateNext("UserName", "x", loNone));  // no current row
}

// The matches of a look-up come a page at a time; LocateNext serves them, and reads again
// from where it stands once something was written.
TEST_P(DataSetTest, LocateAnyVisitsTheMatchesOfEveryValueInKeyOrder) {
  const char* kinds[] = {"a", "B", "c"};
  // FullName cycles through a, B and c, so each of the three has 50 of the 150 rows.
  for (int i = 0; i < 150; ++i)
    Db->Exec("INSERT INTO \"Users\" (\"UserName\", \"FullName\") VALUES (?, ?)",
             {"u" + std::to_string(i), std::string(kinds[i % 3])});
  TTable* t = OpenUsers();
  // LocateNext without arguments continues the look-up that LocateAny began, so the values are
  // given only once.
  auto visit = [&](const std::vector<TVariant>& values, TLocateOptions o) {
    std::vector<std::string> out;
    for (bool f = t->LocateAny("FullName", values, o); f; f = t->LocateNext())
      out.push_back(t->FieldByName("UserName")->AsString());
    return out;
  };
  // Rows whose number leaves remainder 2 hold c; the other 100 hold a or B and must come in one
  // sequence by key, not grouped by value.
  std::vector<std::string> expected;
  for (int i = 0; i < 150; ++i)
    if (i % 3 != 2) expected.push_back("u" + std::to_string(i));
  EXPECT_EQ(visit({"A", "b"}, loCaseInsensitive), expected);
  EXPECT_EQ(visit({"B", TVariant{}, "x"}, loNone).size(), 50u);  // nulls match nothing
  EXPECT_TRUE(visit({"x"}, loNone).empty());
  // An empty list of values is allowed and matches nothing.
  EXPECT_TRUE(visit({}, loNone).empty());

  // Another session's row, added while the walk over the matches goes on, is seen.
  TConnection* other = Db->NewConnection(Owner.get());
  std::vector<std::string> seen;
  for (bool f = t->LocateAny("FullName", {"b"}, loCaseInsensitive); f; f = t->LocateNext()) {
    seen.push_back(t->FieldByName("UserName")->AsString());
    // The new row is added at the 10th match and has the highest id, so it follows the 50 matches
    // already there and makes 51.
    if (seen.size() == 10)
      other->ExecSQL("INSERT INTO \"Users\" (\"UserName\", \"FullName\") VALUES ('late', 'b')");
  }
  EXPECT_EQ(seen.size(), 51u);
  EXPECT_EQ(seen.back(), "late");

  // LocateNext goes on only from the look-up's own row.
  ASSERT_TRUE(t->LocateAny("FullName", {"c"}, loNone));
  // Steps off the row that the look-up found; LocateNext then has no place to go on from and
  // returns false.
  t->Next();
  EXPECT_FALSE(t->LocateNext());
  // One value more than the limit must be refused with an error and not cut short silently.
  const std::vector<TVariant> tooMany(TDataSet::kMaxLocateAny + 1, TVariant("a"));
  EXPECT_THROW(t->LocateAny("FullName", tooMany, loNone), cmp::EDatabaseError);
}

TEST_P(DataSetTest, BookmarksCompareInKeyOrder) {
  AddUsers({"ann", "bob", "cid"});
  TTable* t = OpenUsers();
  ASSERT_TRUE(t->BookmarksOrdered());
  // The later row's bookmark is taken first, so the comparison has to come from the keys and not
  // from when a bookmark was made.
  ASSERT_TRUE(t->Locate("UserName", "cid", loNone));
  TTable::TBookmark c = t->GetBookmark();
  ASSERT_TRUE(t->Locate("UserName", "ann", loNone));
  TTable::TBookmark a = t->GetBookmark();
  EXPECT_LT(t->CompareBookmarks(a, c), 0);
  EXPECT_GT(t->CompareBookmarks(c, a), 0);
  // A second bookmark of the same row equals the first, so they are compared by content.
  EXPECT_EQ(t->CompareBookmarks(a, t->GetBookmark()), 0);
  // An empty bookmark, such as a closed table returns, has no place in the order and raises.
  EXPECT_THROW(t->CompareBookmarks(a, {}), cmp::EDatabaseError);
  t->Close();
  EXPECT_TRUE(t->GetBookmark().empty());
  EXPECT_FALSE(t->BookmarksOrdered());
  // A table ordered by something other than integers cannot compare its bookmarks.
  Db->Exec("CREATE TABLE \"Named\" (\"Name\" VARCHAR(20) PRIMARY KEY, \"Note\" VARCHAR(20))");
  TTable* n = NewTable("Named");
  n->Open();
  // In SQLite only an INTEGER PRIMARY KEY stands for the rowid, so for this text key the driver
  // reports no key columns and an integer row id. PostgreSQL is left with the text key itself.
  EXPECT_EQ(n->BookmarksOrdered(), GetParam() == TBackend::Sqlite);  // SQLite: still the rowid
}

TEST_P(DataSetTest, UnknownColumnsRaiseNamingThem) {
  AddUsers({"ann"});
  TTable* t = OpenUsers();
  // FindField answers an unknown name with null, whereas FieldByName raises.
  EXPECT_EQ(t->FindField("Nope"), nullptr);
  try {
    t->FieldByName("Nope");
    FAIL();
  } catch (const cmp::EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Nope"));
  }
  try {
    // One good name does not save the call: the error must name the column that is missing, not
    // the first in the list.
    t->Locate("UserName;Missing", {"ann", "x"}, loCaseInsensitive);
    FAIL();
  } catch (const cmp::EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Missing"));
  }
  // The field reports the spelling of the table's declaration, not the one it was asked for.
  EXPECT_EQ(t->FieldByName("username")->GetFieldName(), "UserName");  // names ignore case
  cmp::TStringList names;
  t->GetFieldNames(names);
  EXPECT_EQ(names.Items(), (std::vector<std::string>{"Id", "UserName", "FullName", "AccessCount", "Enabled"}));
}

TEST_P(DataSetTest, MissingTableRaisesAndWorksOnceCreated) {
  TTable* t = NewTable("Later");
  try {
    t->Open();
    FAIL();
  } catch (const cmp::EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Later"));
  }
  // A failed Open leaves the table closed and usable, so the same object opens once the table
  // exists.
  EXPECT_FALSE(t->GetActive());
  Db->Exec("CREATE TABLE \"Later\" (\"Id\" %ID%, \"Name\" TEXT)");
  t->Open();
  EXPECT_TRUE(t->IsEmpty());
}

TEST_P(DataSetTest, AppendPostAddsRowThatBecomesCurrent) {
  AddUsers({"ann"});
  TTable* t = OpenUsers();
  t->Append();
  EXPECT_EQ(t->State(), dsInsert);
  EXPECT_TRUE(t->FieldByName("UserName")->IsNull());
  t->FieldByName("UserName")->SetAsString("bob");
  t->FieldByName("AccessCount")->SetAsInteger(4);
  t->FieldByName("Enabled")->SetAsBoolean(true);
  t->Post();
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_EQ(t->FieldByName("UserName")->AsString(), "bob");
  // Id was never assigned and ann already has 1, so a larger value shows that the generated key
  // was read back after the post.
  EXPECT_GT(t->FieldByName("Id")->AsInteger(), 1);  // the key the database gave it
  EXPECT_EQ(Walk(t), (std::vector<std::string>{"ann", "bob"}));
}

TEST_P(DataSetTest, EditPostCancelAndDelete) {
  AddUsers({"ann", "bob", "cid"});
  TTable* t = OpenUsers();
  ASSERT_TRUE(t->Locate("UserName", "bob", loNone));
  t->Edit();
  EXPECT_EQ(t->State(), dsEdit);
  t->FieldByName("FullName")->SetAsString("Bob B.");
  // A field can be read during the edit, and the new value builds on the old: 0 becomes 1, which
  // the second table below confirms.
  t->FieldByName("AccessCount")->SetAsInteger(t->FieldByName("AccessCount")->AsInteger() + 1);
  t->Post();
  EXPECT_EQ(t->FieldByName("FullName")->AsString(), "Bob B.");

  t->Edit();
  t->FieldByName("FullName")->SetAsString("dropped");
  // Cancel goes back to the last posted values, so "Bob B." stays and only the later text is lost.
  t->Cancel();
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_EQ(t->FieldByName("FullName")->AsString(), "Bob B.");

  // A second table on the same rows shows that the post reached the database and not just the
  // first table's own copy.
  TTable* other = OpenUsers();
  ASSERT_TRUE(other->Locate("UserName", "bob", loNone));
  EXPECT_EQ(other->FieldByName("FullName")->AsString(), "Bob B.");
  EXPECT_EQ(other->FieldByName("AccessCount")->AsInteger(), 1);

  t->Edit();  // a row in edit state can still be deleted
  t->Delete();
  EXPECT_EQ(t->FieldByName("UserName")->AsString(), "cid");  // the next row becomes current
  t->Delete();
  EXPECT_EQ(t->FieldByName("UserName")->AsString(), "ann");  // no next: the one before
  t->Delete();
  EXPECT_TRUE(t->IsEmpty());
  // With no row left there is nothing to delete, which raises instead of passing silently.
  EXPECT_THROW(t->Delete(), cmp::EDatabaseError);
}

TEST_P(DataSetTest, AppendCancelRestoresPosition) {
  AddUsers({"ann", "bob"});
  TTable* t = OpenUsers();
  t->Next();
  t->Append();
  t->FieldByName("UserName")->SetAsString("new");
  // The position from before Append comes back, although the new row had taken over as the current
  // one.
  t->Cancel();
  EXPECT_EQ(t->FieldByName("UserName")->AsString(), "bob");
  EXPECT_EQ(Walk(t).size(), 2u);
}

TEST_P(DataSetTest, WritesOutsideEditOrInsertRaise) {
  AddUsers({"ann"});
  TTable* t = OpenUsers();
  EXPECT_THROW(t->FieldByName("FullName")->SetAsString("x"), cmp::EDatabaseError);
  EXPECT_THROW(t->FieldByName("AccessCount")->Clear(), cmp::EDatabaseError);
  t->Edit();
  // The conversion fails at the assignment, not at Post, and leaves the edit open, so the next
  // line can set a good value.
  EXPECT_THROW(t->FieldByName("AccessCount")->SetAsString("many"), cmp::EDatabaseError);
  // Spaces around a number are ignored, so this is stored as 12.
  t->FieldByName("AccessCount")->SetAsString(" 12 ");
  t->Post();
  EXPECT_EQ(t->FieldByName("AccessCount")->AsInteger(), 12);
}

TEST_P(DataSetTest, RefusedPostNamesTheCauseKeepsTheRowAndWorksOnceFixed) {
  AddUsers({"ann"});
  TTable* t = OpenUsers();
  t->Append();
  t->FieldByName("UserName")->SetAsString("ann");
  try {
    t->Post();
    FAIL();
  } catch (const cmp::EDatabaseError& e) {
    // SQLite names the column, PostgreSQL the constraint (which names the column).
    EXPECT_THAT(cmp::LowerCaseAscii(e.what()), HasSubstr("username"));
    EXPECT_THAT(e.what(), HasSubstr("Users"));
  }
  // The refused row keeps its state and its values, so the user can correct one field and post
  // again.
  EXPECT_EQ(t->State(), dsInsert);
  EXPECT_EQ(t->FieldByName("UserName")->AsString(), "ann");
  t->FieldByName("UserName")->SetAsString("ann2");
  t->Post();
  EXPECT_EQ(t->State(), dsBrowse);

  t->Edit();
  // Clear sets null, which the NOT NULL column refuses when the row is posted; this time the state
  // to keep is dsEdit.
  t->FieldByName("UserName")->Clear();
  try {
    t->Post();
    FAIL();
  } catch (const cmp::EDatabaseError& e) {
    EXPECT_THAT(cmp::LowerCaseAscii(e.what()), HasSubstr("username"));
  }
  EXPECT_EQ(t->State(), dsEdit);
  t->Cancel();
  EXPECT_EQ(Walk(t), (std::vector<std::string>{"ann", "ann2"}));
}

TEST_P(DataSetTest, MovingPostsThePendingRowAndClosingDropsIt) {
  AddUsers({"ann", "bob"});
  TTable* t = OpenUsers();
  t->Edit();
  t->FieldByName("FullName")->SetAsString("Ann A.");
  // The movement posts ann's changed row first; Walk finds the new FullName further down.
  t->Next();
  EXPECT_EQ(t->State(), dsBrowse);
  t->Append();
  t->FieldByName("UserName")->SetAsString("cid");
  t->First();  // posts the insert
  EXPECT_EQ(Walk(t), (std::vector<std::string>{"ann", "bob", "cid"}));
  EXPECT_EQ(Walk(t, "FullName")[0], "Ann A.");

  t->Append();
  t->FieldByName("UserName")->SetAsString("dropped");
  // Unlike a movement, Close discards the pending row, so the count stays at 3 after opening
  // again.
  t->Close();
  t->Open();
  EXPECT_EQ(Walk(t).size(), 3u);

  // A movement whose post fails stays where it was.
  t->Locate("UserName", "bob", loNone);
  t->Edit();
  // Makes bob a second ann, which the UNIQUE column refuses when Next tries to post it.
  t->FieldByName("UserName")->SetAsString("ann");
  EXPECT_THROW(t->Next(), cmp::EDatabaseError);
  EXPECT_EQ(t->State(), dsEdit);
  t->Cancel();
  EXPECT_EQ(t->FieldByName("UserName")->AsString(), "bob");
}

TEST_P(DataSetTest, FilterRestrictsTheRowsWalked) {
  Db->Exec("CREATE TABLE \"Perms\" (\"Id\" %ID%, \"Permission\" TEXT, \"FormName\" TEXT, \"Kind\" TEXT)");
  for (auto [p, f, k] : {std::tuple{"a", "IWForm1", "x"}, {"b", "IWForm2", "x"}, {"c", "IWForm1", "y"},
                         {"d", "O'Brien", "x"}, {"e", "iwform1", "x"}})
    Db->Exec("INSERT INTO \"Perms\" (\"Permission\", \"FormName\", \"Kind\") VALUES (?, ?, ?)", {p, f, k});
  TTable* t = NewTable("Perms");
  t->Open();
  // Conditions compare exactly, case included, so row e with "iwform1" matches none of them. Two
  // quotes inside a value stand for one, which keeps the text with OR a single value that no row
  // has. Brackets may enclose a column name, and a blank filter lets all rows through.
  struct Case {
    const char* filter;
    std::vector<std::string> rows;
  } cases[] = {
      {"FormName='IWForm1'", {"a", "c"}},
      {"FormName = 'IWForm1' and Kind='y'", {"c"}},
      {"FormName='O''Brien'", {"d"}},
      {"[FormName]='IWForm2'", {"b"}},
      {"FormName='x'' OR ''1''=''1'", {}},
      {"  ", {"a", "b", "c", "d", "e"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.filter);
    t->SetFilter(c.filter);
    t->SetFiltered(true);
    EXPECT_EQ(Walk(t, "Permission"), c.rows);
    t->SetFiltered(false);
  }
  t->SetFilter("FormName='IWForm1'");
  t->SetFiltered(true);
  EXPECT_TRUE(t->Locate("Permission", "c", loNone));
  EXPECT_FALSE(t->Locate("Permission", "b", loNone));  // outside the filter
  // Last obeys the filter as well: it stops at c, although d and e follow in the table.
  t->Last();
  EXPECT_EQ(t->FieldByName("Permission")->AsString(), "c");
  t->SetFiltered(false);
  EXPECT_EQ(Walk(t, "Permission").size(), 5u);
}

TEST_P(DataSetTest, UnsupportedFilterRaisesAndLeavesTheDataSetUsable) {
  AddUsers({"ann", "bob"});
  TTable* t = OpenUsers();
  // A filter may only join comparisons of the form column='value' with "and". Each of these breaks
  // that in its own way, by another operator, a missing quote, text after the end or an unknown
  // column.
  for (const char* bad : {"UserName='ann' OR 1=1", "UserName=ann", "UserName<>'ann'", "UserName='ann",
                          "UserName='a'; DROP TABLE Users", "UserName='a' AND", "1=1", "Missing='x'"}) {
    SCOPED_TRACE(bad);
    // While filtering is off SetFilter takes any text; the check comes when filtering is switched
    // on.
    t->SetFiltered(false);
    t->SetFilter(bad);
    EXPECT_THROW(t->SetFiltered(true), cmp::EDatabaseError);
    EXPECT_FALSE(t->GetFiltered());
    EXPECT_EQ(Walk(t).size(), 2u);
  }
  // Set while filtering is on: the old filter stays in force.
  t->SetFilter("UserName='bob'");
  t->SetFiltered(true);
  // With filtering on, the new text is checked at once and refused before it replaces the old one.
  EXPECT_THROW(t->SetFilter("UserName LIKE 'a%'"), cmp::EDatabaseError);
  EXPECT_EQ(t->GetFilter(), "UserName='bob'");
  EXPECT_EQ(Walk(t), (std::vector<std::string>{"bob"}));
  // Opening with a bad filter fails and can be retried once it is mended.
  t->Close();
  // On a closed table the bad text is accepted even though filtering is still on; Open is what
  // raises.
  t->SetFilter("UserName=1");
  EXPECT_THROW(t->Open(), cmp::EDatabaseError);
  t->SetFilter("UserName='ann'");
  t->Open();
  EXPECT_EQ(Walk(t), (std::vector<std::string>{"ann"}));
}

TEST_P(DataSetTest, OpenDataSetSeesOtherSessionsChangesAtItsNextMovement) {
  AddUsers({"ann", "bob", "cid"});
  TTable* mine = OpenUsers();
  TConnection* otherConn = Db->NewConnection(Owner.get());
  TTable* theirs = OpenUsers(otherConn);

  ASSERT_TRUE(theirs->Locate("UserName", "bob", loNone));
  theirs->Edit();
  theirs->FieldByName("FullName")->SetAsString("changed");
  theirs->Post();
  // The row may have been read ahead before the other session changed it, yet the movement must
  // show the new text.
  mine->Next();
  EXPECT_EQ(mine->FieldByName("FullName")->AsString(), "changed");

  ASSERT_TRUE(theirs->Locate("UserName", "cid", loNone));
  theirs->Delete();
  theirs->Append();
  theirs->FieldByName("UserName")->SetAsString("dan");
  theirs->Post();
  // From bob the next row is now dan, as cid was deleted and dan has the highest id.
  mine->Next();
  EXPECT_EQ(mine->FieldByName("UserName")->AsString(), "dan");
  mine->Next();
  EXPECT_TRUE(mine->Eof());

  Db->Exec("INSERT INTO \"Users\" (\"UserName\") VALUES ('eve')");
  // Eof is not final: another Next looks again and finds the row added since.
  mine->Next();
  EXPECT_FALSE(mine->Eof());
  EXPECT_EQ(mine->FieldByName("UserName")->AsString(), "eve");

  // Editing a row that another session deleted meanwhile says so.
  ASSERT_TRUE(theirs->Locate("UserName", "eve", loNone));
  theirs->Delete();
  // mine still shows eve's values, but Edit notices that the row is gone and stays in browse
  // state.
  EXPECT_THROW(mine->Edit(), cmp::EDatabaseError);
  EXPECT_EQ(mine->State(), dsBrowse);
  mine->First();
  EXPECT_EQ(Walk(mine), (std::vector<std::string>{"ann", "bob", "dan"}));
}

TEST_P(DataSetTest, DataSetsHoldNoConnectionBetweenOperations) {
  AddUsers({"ann"});
  std::vector<TTable*> tables;
  // If each open table kept a connection for itself, 40 of them would be in use and the count
  // below would not be 1.
  for (int i = 0; i < 40; ++i) tables.push_back(OpenUsers());
  for (TTable* t : tables) ASSERT_TRUE(t->Locate("UserName", "ANN", loCaseInsensitive));
  // Every operation took the one idle connection and gave it back.
  EXPECT_EQ(Conn->Pool()->IdleCount(), 1u);
}

TEST_P(DataSetTest, IdentifiersAreQuoted) {
  // The table's name itself contains quotes, Odd "Table", written doubled in SQL. One column has a
  // space and another is an SQL keyword, so each name must be quoted wherever a statement uses it.
  Db->Exec("CREATE TABLE \"Odd \"\"Table\"\"\" (\"Id\" %ID%, \"Full Name\" TEXT, \"select\" TEXT)");
  TTable* t = NewTable("Odd \"Table\"");
  t->Open();
  t->Append();
  t->FieldByName("Full Name")->SetAsString("x");
  t->FieldByName("select")->SetAsString("y");
  t->Post();
  // The name contains a space, so the filter needs the brackets to see where it ends.
  t->SetFilter("[Full Name]='x'");
  t->SetFiltered(true);
  EXPECT_EQ(Walk(t, "select"), (std::vector<std::string>{"y"}));
  EXPECT_TRUE(t->Locate("Full Name;select", {"X", "Y"}, loCaseInsensitive));
}

TEST_P(DataSetTest, QueryIsReadOnlyAndNavigable) {
  AddUsers({"ann", "bob", "cid"});
  auto* q = new TQuery(Owner.get());
  q->SetConnection(Conn);
  // The trailing semicolon must not stop the query from opening or from being searched and
  // filtered later.
  q->SetSQL("SELECT \"UserName\", \"AccessCount\" FROM \"Users\" WHERE \"UserName\" <> 'bob' ORDER BY \"UserName\";");
  q->Open();
  EXPECT_EQ(Walk(q), (std::vector<std::string>{"ann", "cid"}));
  q->Last();
  EXPECT_EQ(q->FieldByName("UserName")->AsString(), "cid");
  q->Prior();
  EXPECT_EQ(q->FieldByName("UserName")->AsString(), "ann");
  EXPECT_TRUE(q->Locate("UserName", "CID", loCaseInsensitive));
  EXPECT_EQ(q->FieldByName("UserName")->AsString(), "cid");
  EXPECT_THROW(q->Edit(), cmp::EDatabaseError);
  EXPECT_THROW(q->Append(), cmp::EDatabaseError);
  EXPECT_THROW(q->Delete(), cmp::EDatabaseError);
  // A query can be filtered by its result columns just like a table, and its own WHERE still
  // applies.
  q->SetFilter("UserName='ann'");
  q->SetFiltered(true);
  EXPECT_EQ(Walk(q), (std::vector<std::string>{"ann"}));
}

TEST_P(DataSetTest, ALongQueryWalkNumbersItsRowsAcrossPages) {
  Db->Exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO \"Users\" (\"UserName\") SELECT 'user' || (10000 + i) FROM n");
  auto* q = new TQuery(Owner.get());
  q->SetConnection(Conn);
  q->SetSQL("SELECT \"UserName\" FROM \"Users\" ORDER BY \"UserName\" DESC");
  q->Open();
  int n = 0;
  for (q->First(); !q->Eof(); q->Next()) {
    ++n;
    // The order is descending, so row 1 is user13000, or 13001 minus 1. ASSERT stops at the first
    // wrong row instead of reporting thousands.
    ASSERT_EQ(q->FieldByName("UserName")->AsString(), "user" + std::to_string(13001 - n));
    // A query has no key to go by, so its bookmark is the row's number counted from 1, which must
    // run on across page borders.
    ASSERT_EQ(q->GetBookmark(), TDataSet::TBookmark{TVariant(int64_t{n})});
  }
  EXPECT_EQ(n, 3000);
  // The walk ended on the last row, user10001, so one step back is user10002.
  q->Prior();
  EXPECT_EQ(q->FieldByName("UserName")->AsString(), "user10002");
}

TEST_P(DataSetTest, TableThatChangedShapeIsRefusedUntilReopened) {
  AddUsers({"ann", "bob"});
  auto* q = new TQuery(Owner.get());
  q->SetConnection(Conn);
  q->SetSQL("SELECT * FROM \"Users\"");
  q->Open();
  Db->Exec("ALTER TABLE \"Users\" ADD COLUMN \"Email\" VARCHAR(100)");
  Db->Exec("UPDATE \"Users\" SET \"Email\" = 'ann@example.org'");
  EXPECT_THROW(q->Next(), cmp::EDatabaseError);  // rows of another shape are refused, not misread
  q->Close();
  q->Open();  // the same statement text, now with one more column
  // The driver's DescribeQuery prepares the text afresh, so a statement kept from the first Open
  // does not hide the new column.
  EXPECT_EQ(q->FieldByName("Email")->AsString(), "ann@example.org");
  TTable* t = OpenUsers();
  EXPECT_EQ(t->FieldByName("Email")->AsString(), "ann@example.org");
}

TEST_P(DataSetTest, DataSourceForgetsADestroyedDataSet) {
  auto* ds = new TDataSource(Owner.get());
  EXPECT_EQ(ds->GetDataSet(), nullptr);
  // An owner apart from the fixture's, declared in the test so that the table can be deleted on
  // its own below.
  cmp::TComponent otherOwner(nullptr);
  auto* t = new TTable(&otherOwner);
  ds->SetDataSet(t);
  EXPECT_EQ(ds->GetDataSet(), t);
  delete t;
  EXPECT_EQ(ds->GetDataSet(), nullptr);
  // A destroyed connection closes the data sets that use it.
  TTable* u = OpenUsers();
  delete Conn;
  // Cleared at once, because the pointer would otherwise still lead to the deleted connection.
  Conn = nullptr;
  EXPECT_FALSE(u->GetActive());
  // The table outlives its connection: it is closed and unlinked, not deleted along with it.
  EXPECT_EQ(u->GetConnection(), nullptr);
}

TEST_P(DataSetTest, FormFilesWireConnectionTableAndSourceAndOpenTheTable) {
  AddUsers({"ann"});
  // The form names its components, and Connection and DataSet refer to others by those names, so
  // reading it has to turn names into pointers.
  nlohmann::json form = {
      {"class", "TComponent"},
      {"name", "Form1"},
      {"components",
       {{{"class", "TConnection"}, {"name", "Conn1"}, {"properties", {{"ConnectionString", Db->Uri()}}}},
        {{"class", "TTable"},
         {"name", "tbUsers"},
         {"properties", {{"Connection", "Conn1"}, {"TableName", "Users"}, {"Active", true}}}},
        {{"class", "TDataSource"}, {"name", "dsUsers"}, {"properties", {{"DataSet", "tbUsers"}}}}}}};
  cmp::TComponent root(nullptr);
  cmp::ReadComponent(root, form.dump());
  // FindComponent returns the base type, and the cast gives null if the name is missing or belongs
  // to another class; the ASSERT below stops before such a pointer is used.
  auto* ds = dynamic_cast<TDataSource*>(root.FindComponent("dsUsers"));
  ASSERT_NE(ds, nullptr);
  ASSERT_NE(ds->GetDataSet(), nullptr);
  EXPECT_TRUE(ds->GetDataSet()->GetActive());  // opened once the whole file was read
  EXPECT_EQ(ds->GetDataSet()->FieldByName("UserName")->AsString(), "ann");
}

// Makes one variant of every DataSetTest per backend, with BackendName supplying the suffix in the
// test's name. A new driver joins by being added to these values.
INSTANTIATE_TEST_SUITE_P(Drivers, DataSetTest, testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         dbtest::BackendName);

}  // namespace
