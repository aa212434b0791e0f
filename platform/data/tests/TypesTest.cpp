// SPDX-License-Identifier: MIT
// Column types: how declared types map to field types, and that every type round-trips.
#include <gtest/gtest.h>

#include <cmath>

#include "TestDb.h"
#include "platform/components/DateUtils.h"
#include "platform/data/DB.h"

using namespace db;
using dbtest::TBackend;
using dbtest::TTestDb;

namespace {

// Checks column types against real tables on each backend: which field type a declared type gives,
// whether values survive being written and read back, and how text reads as other types. SetUp
// makes just the database and a connection; each test creates its own table through Db and opens
// it with Open. Those table components belong to Owner, which TearDown deletes before the
// database.
class TypesTest : public testing::TestWithParam<TBackend> {
 protected:
  void SetUp() override {
    Db = std::make_unique<TTestDb>(GetParam());
    if (!Db->Available()) GTEST_SKIP() << "KS_PG_URI is not set";
    Conn = Db->NewConnection(Owner.get());
  }
  void TearDown() override {
    Owner.reset();
    Db.reset();
  }
  TTable* Open(const std::string& name) {
    auto* t = new TTable(Owner.get());
    t->SetConnection(Conn);
    t->SetTableName(name);
    t->Open();
    return t;
  }
  bool Sqlite() const { return GetParam() == TBackend::Sqlite; }

  std::unique_ptr<cmp::TComponent> Owner = std::make_unique<cmp::TComponent>(nullptr);
  std::unique_ptr<TTestDb> Db;
  TConnection* Conn = nullptr;
};

TEST_P(TypesTest, DeclaredTypesMapToFieldTypes) {
  std::vector<std::pair<std::string, TFieldType>> cols;
  if (Sqlite()) {
    // SQLite takes nearly any words as a declared type, hence spellings such as UNSIGNED BIG INT.
    // BLOB is expected to come out as ftUnknown, as bytea is on PostgreSQL.
    cols = {{"TEXT", ftString},        {"VARCHAR(20)", ftString},   {"NVARCHAR(20)", ftWideString},
            {"INTEGER", ftInteger},    {"BIGINT", ftInteger},       {"BOOLEAN", ftBoolean},
            {"DATE", ftDate},          {"TIME", ftTime},            {"DATETIME", ftDateTime},
            {"TIMESTAMP", ftDateTime}, {"REAL", ftFloat},           {"DOUBLE PRECISION", ftFloat},
            {"BLOB", ftUnknown},       {"UNSIGNED BIG INT", ftInteger}};
  } else {
    cols = {{"text", ftString},       {"varchar(20)", ftString},   {"char(3)", ftString},
            {"integer", ftInteger},   {"bigint", ftInteger},       {"smallint", ftInteger},
            {"boolean", ftBoolean},   {"date", ftDate},            {"time", ftTime},
            {"timestamp", ftDateTime}, {"real", ftFloat},          {"double precision", ftFloat},
            {"numeric(10,2)", ftFloat}, {"bytea", ftUnknown},      {"timestamptz", ftDateTime}};
  }
  std::string ddl = "CREATE TABLE \"T\" (\"Id\" %ID%";
  // Columns are named by position, c0, c1 and so on, so the loop below can find the field that
  // belongs to cols[i].
  for (size_t i = 0; i < cols.size(); ++i) ddl += ", \"c" + std::to_string(i) + "\" " + cols[i].first;
  Db->Exec(ddl + ")");
  TTable* t = Open("T");
  for (size_t i = 0; i < cols.size(); ++i) {
    SCOPED_TRACE(cols[i].first);
    // Compares the names of the types, so that a failure prints words rather than enum numbers.
    EXPECT_EQ(FieldTypeName(t->FieldByName("c" + std::to_string(i))->DataType()), FieldTypeName(cols[i].second));
  }
}

TEST_P(TypesTest, EveryTypeRoundTrips) {
  Db->Exec(
      "CREATE TABLE \"R\" (\"Id\" %ID%, \"S\" VARCHAR(40), \"I\" BIGINT, \"B\" BOOLEAN, \"D\" DATE, "
      "\"T\" TIME, \"DT\" TIMESTAMP, \"F\" DOUBLE PRECISION)");
  const cmp::TDateTime date = cmp::EncodeDate(2024, 2, 29);
  // The 250 milliseconds show whether fractions of a second survive.
  const cmp::TDateTime time = cmp::EncodeTime(13, 45, 7, 250);
  {
    TTable* t = Open("R");
    t->Append();
    t->FieldByName("S")->SetAsString("Ünïcödé 'quoted' \"too\"");
    // This is -(2^53 + 1), which a double cannot hold: a detour through floating point would turn
    // the final 3 into a 2.
    t->FieldByName("I")->SetAsInteger(-9007199254740993);
    t->FieldByName("B")->SetAsBoolean(true);
    t->FieldByName("D")->SetAsDateTime(date + time);  // a date column keeps the day only
    t->FieldByName("T")->SetAsDateTime(date + time);  // a time column the time only
    t->FieldByName("DT")->SetAsDateTime(date + time);
    t->FieldByName("F")->SetAsFloat(0.1);
    t->Post();
    // The second row sets only B, so its other fields stay null, and a stored false can be told
    // from a null below.
    t->Append();
    t->FieldByName("B")->SetAsBoolean(false);
    t->Post();
  }
  // Reads through a new component, not the one that wrote the rows.
  TTable* t = Open("R");
  EXPECT_EQ(t->FieldByName("S")->AsString(), "Ünïcödé 'quoted' \"too\"");
  EXPECT_EQ(t->FieldByName("I")->AsInteger(), -9007199254740993);
  EXPECT_TRUE(t->FieldByName("B")->AsBoolean());
  EXPECT_EQ(t->FieldByName("B")->AsString(), "True");
  EXPECT_EQ(t->FieldByName("D")->AsDateTime(), date);
  EXPECT_EQ(t->FieldByName("D")->AsString(), "2024-02-29");
  // A day is 1, so 1e-9 is about 0.09 milliseconds, far finer than the 250 written.
  EXPECT_NEAR(t->FieldByName("T")->AsDateTime(), time, 1e-9);
  // The first 12 characters reach just to the milliseconds; further digits are ignored.
  EXPECT_EQ(t->FieldByName("T")->AsString().substr(0, 12), "13:45:07.250");
  EXPECT_NEAR(t->FieldByName("DT")->AsDateTime(), date + time, 1e-8);
  EXPECT_EQ(t->FieldByName("F")->AsFloat(), 0.1);
  t->Next();
  EXPECT_FALSE(t->FieldByName("B")->AsBoolean());
  EXPECT_FALSE(t->FieldByName("B")->IsNull());
  EXPECT_TRUE(t->FieldByName("S")->IsNull());
  EXPECT_TRUE(t->FieldByName("DT")->IsNull());
  // A null date reads as 0, so only IsNull tells it from a real zero.
  EXPECT_EQ(t->FieldByName("DT")->AsDateTime(), 0);

  // Locate and filters take values in the column's type.
  EXPECT_TRUE(t->Locate("B;D", {true, "2024-02-29"}, loNone));
  EXPECT_TRUE(t->Locate("I", int64_t{-9007199254740993}, loNone));
  t->SetFilter("B='True'");
  t->SetFiltered(true);
  EXPECT_EQ(t->FieldByName("I")->AsInteger(), -9007199254740993);
}

TEST_P(TypesTest, TextReadsConvertToOtherTypes) {
  Db->Exec("CREATE TABLE \"C\" (\"Id\" %ID%, \"S\" TEXT)");
  TTable* t = Open("C");
  struct Case {
    const char* text;
    // -1 marks text that is not an integer, where AsInteger must raise instead of returning a
    // default.
    int64_t asInt;
    bool asBool;
  } cases[] = {{"1", 1, true}, {" 0 ", 0, false}, {"T", -1, true}, {"False", -1, false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    t->Append();
    t->FieldByName("S")->SetAsString(c.text);
    t->Post();
    if (c.asInt >= 0)
      EXPECT_EQ(t->FieldByName("S")->AsInteger(), c.asInt);
    else
      EXPECT_THROW(t->FieldByName("S")->AsInteger(), cmp::EDatabaseError);
    EXPECT_EQ(t->FieldByName("S")->AsBoolean(), c.asBool);
  }
  // The table still stands on the last row posted, the one holding "False". The integer written to
  // its text column must read back as plain digits.
  t->Edit();
  t->FieldByName("S")->SetAsInteger(7);
  t->Post();
  EXPECT_EQ(t->FieldByName("S")->AsString(), "7");
}

INSTANTIATE_TEST_SUITE_P(Drivers, TypesTest, testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         dbtest::BackendName);

}  // namespace
