// SPDX-License-Identifier: MIT
#pragma once
// Data sets: TDataSet is a keyset cursor over a table (TTable) or a read-only query (TQuery).
//
// The position is the current row's key; every movement reads the database, so a data set
// that stays open sees other sessions' changes. Forward walks read ahead in pages whose size
// is bounded, and a page is dropped as soon as anything wrote to the database through this
// process (and after 0.2 s, for other processes' writes), so memory does not grow with the
// table and no stale row is served. A physical connection is held only for the length of one operation.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/components/Classes.h"
#include "platform/components/ComponentRef.h"
#include "platform/components/StringList.h"
#include "platform/data/Cursor.h"
#include "platform/data/Field.h"
#include "platform/data/ReadAhead.h"
#include "platform/data/RowSet.h"
#include "platform/data/Variant.h"

namespace db {

class TConnection;

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

enum TLocateOption : unsigned { loCaseInsensitive = 1u << 0 };

// The options of Locate, as a set.
class TLocateOptions {
 public:
  constexpr TLocateOptions() = default;
  constexpr TLocateOptions(TLocateOption o) : FBits(o) {}
  constexpr bool Contains(TLocateOption o) const { return (FBits & o) != 0; }
  constexpr TLocateOptions operator|(TLocateOptions o) const { return TLocateOptions(FBits | o.FBits); }
  constexpr bool operator==(const TLocateOptions&) const = default;

 private:
  constexpr explicit TLocateOptions(unsigned bits) : FBits(bits) {}
  unsigned FBits = 0;
};
inline constexpr TLocateOptions loNone{};

// A keyset cursor over a table or query with the states inactive, browse, edit and insert; every
// movement reads the database.
class TDataSet : public cmp::TComponent {
  CMP_CLASS(TDataSet, cmp::TComponent)

  explicit TDataSet(cmp::TComponent* AOwner);
  ~TDataSet() override;

  // Opening an open data set and closing a closed one do nothing. Opening positions on the
  // first row. Closing drops a pending insert or edit.
  void Open();
  void Close();
  // Frees what an open data set keeps only to move faster (rows read ahead, the last look-up's
  // matches) and keeps its current row, for one left alone for long; the next movement reads
  // what it needs. Does nothing outside browse state.
  void ReleaseReadAhead();
  bool GetActive() const { return FState != dsInactive; }
  void SetActive(bool Value);
  TDataSetState State() const { return FState; }

  // Movements post a pending insert or edit first; if that raises, the position stays.
  void First();
  void Next();
  void Prior();
  void Last();
  bool Eof() const { return FEof; }
  bool Bof() const { return FBof; }
  bool IsEmpty() const;
  // Reads the current row again (it may have changed or gone).
  void Refresh();

  // KeyFields: one column or several joined by ';'; KeyValues in the same order. On a match
  // the row becomes current and true is returned; otherwise false, position unchanged. With
  // loCaseInsensitive, text columns match ignoring letter case (Unicode case folding). A column
  // the data set lacks raises EDatabaseError naming it.
  bool Locate(const std::string& KeyFields, const std::vector<TVariant>& KeyValues,
              TLocateOptions Options);
  bool Locate(const std::string& KeyFields, const TVariant& KeyValue, TLocateOptions Options);
  // As Locate, but only rows after the current one count, so Locate then LocateNext until
  // false visits every match in the data set's order. False (position unchanged) when there
  // is no current row.
  bool LocateNext(const std::string& KeyFields, const std::vector<TVariant>& KeyValues,
                  TLocateOptions Options);
  bool LocateNext(const std::string& KeyFields, const TVariant& KeyValue, TLocateOptions Options);
  // As Locate on one column, for rows whose KeyField matches any of KeyValues (a null value
  // matches nothing): one query however many values. More than kMaxLocateAny values raise
  // EDatabaseError (a statement holds only so many).
  bool LocateAny(const std::string& KeyField, const std::vector<TVariant>& KeyValues,
                 TLocateOptions Options);
  static constexpr size_t kMaxLocateAny = 1000;
  // The next row after the current one that the last Locate, LocateNext or LocateAny matched;
  // false (position unchanged) when none follows or the data set moved elsewhere since.
  //
  // A look-up reads its matches a page at a time and LocateNext serves them from the page
  // while it is fresh (as a walk's pages are), so visiting every match of a look-up costs a
  // query per page of matches, not one per match.
  bool LocateNext();

  // The current row's position (its key); empty when there is no current row.
  using TBookmark = std::vector<TVariant>;
  TBookmark GetBookmark() const;
  // Whether bookmarks compare in the data set's order: open, and every key column an integer
  // (a SQLite rowid, an integer primary key, a query's row number).
  bool BookmarksOrdered() const;
  // <0, 0 or >0 as a comes before, at or after b. Raises EDatabaseError unless
  // BookmarksOrdered() and both are bookmarks of this data set.
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) const;

  // Raises EDatabaseError naming the column when the data set has none of that name.
  TField* FieldByName(const std::string& Name) const;
  TField* FindField(const std::string& Name) const;  // nullptr when none
  int FieldCount() const { return static_cast<int>(FFields.size()); }
  TField* Fields(int Index) const;
  // The column names; a closed data set is opened for the purpose and closed again.
  void GetFieldNames(cmp::TStringList& List) const;

  // Append starts a new row (it becomes the current row); Edit puts the current row into edit
  // state. Post writes the pending row in one statement; if it raises, the row stays in
  // insert or edit state. Delete removes the current row (dropping a pending edit first).
  void Append();
  void Insert() { Append(); }
  void Edit();
  void Post();
  void Cancel();
  void Delete();

  // For TRowUpdate (RowUpdate.h, which is how to use it): changes the current row of a
  // table in one statement that also reads it back, and makes the row as written current.
  // False when a ckUnchanged term no longer held or the row is gone; the row is then read
  // again. Requires: browsing a row of a table. Raises EDatabaseError.
  bool ChangeCurrentRow(const std::vector<TColumnChange>& Changes, bool Lasting);
  // The column index ChangeCurrentRow takes for a field of this data set.
  static int ColumnOf(const TField& Field) { return Field.FIndex; }

  // Filter: column='value' terms joined by AND (quotes doubled inside the value). Anything
  // else raises EDatabaseError when the filter takes effect. Values are bound, never pasted.
  const std::string& GetFilter() const { return FFilter; }
  void SetFilter(const std::string& Value);
  bool GetFiltered() const { return FFiltered; }
  void SetFiltered(bool Value);

  TConnection* GetConnection() const { return FConnection; }
  void SetConnection(TConnection* Value);

  void Loaded() override;

  // Used by TField: the current row's (or pending row's) value of column index, and the
  // current row's cell while browsing (nullptr otherwise).
  TVariant CurrentValue(int index) const;
  // The current row's value as read, pending edits aside; null while inserting.
  TVariant StoredValue(int index) const;
  const TCell* CurrentCell(int index) const;
  std::string_view CellText(const TCell& c) const { return FPage.Rows().TextOf(c); }
  void SetPendingValue(int index, TVariant v);

 protected:
  virtual std::string SourceName() const = 0;  // for messages: the table name or "query"
  virtual void CheckSource() const = 0;  // raises when TableName / SQL is not set
  // The cursor over the source, described afresh; raises EDatabaseError.
  virtual std::unique_ptr<TCursor> MakeCursor(std::shared_ptr<TConnectionPool> pool) const = 0;

 private:
  struct TMatchRun;
  bool LocateFrom(const std::string& KeyFields, const std::vector<TVariant>& KeyValues,
                  TLocateOptions Options, bool afterCurrent);
  // The run's conditions for field matching one of values; false when no row can match.
  bool AddMatch(TMatchRun& run, TField* field, const std::vector<TVariant>& values,
                TLocateOptions options) const;
  // Starts run (after the current row when afterCurrent), or goes on with the one in progress
  // when it has the same conditions.
  bool StartRun(std::unique_ptr<TMatchRun> run, bool afterCurrent);
  // The run's next match becomes current; false (position unchanged) when none is left.
  bool ContinueRun();
  void CheckActive() const;
  void CheckBrowseOrPost();  // posts a pending row; raises if that fails
  void CheckWritable() const;
  // The filter's terms as conditions on the open data set's columns.
  std::vector<TCondition> FilterConditions() const;
  void ApplyFilterChange();
  void ResetFields();

  uint64_t Writes() const;
  bool FetchFirst();
  void MoveAfterLoss();
  TKey CurrentKey() const;
  void SetCurrent(TRowSet rows) { FPage.SetCurrent(std::move(rows), 0); }
  void SetNoRow();

  // Not owned; when it goes the data set closes.
  cmp::TComponentRef<TConnection> FConnection{this, [this](TConnection*) { Close(); }};
  std::unique_ptr<TCursor> FCursor;    // while open
  TDataSetState FState = dsInactive;
  bool FEof = true, FBof = true;
  bool FStreamingOpen = false;  // Active set while loading; opened by Loaded
  std::string FFilter;
  bool FFiltered = false;
  std::vector<TCondition> FFilterConditions;

  // Columns of the open data set, in their order; FAllFields keeps every TField made so far
  // so pointers handed out stay valid across Close and Open.
  std::vector<TField*> FFields;
  std::vector<std::unique_ptr<TField>> FAllFields;

  TReadAheadPage FPage;
  std::unique_ptr<TMatchRun> FRun;  // the last look-up, while its row is current
  std::vector<TVariant> FPending;  // edit or insert buffer
  std::vector<bool> FPendingSet;
  TRowSet FBeforeInsert;
  bool FHadRowBeforeInsert = false;
};

// A table of the connection's database, in the order of its key (SQLite rowid, which an
// INTEGER PRIMARY KEY names; PostgreSQL primary key, else ctid).
class TTable : public TDataSet {
  CMP_CLASS(TTable, TDataSet)
  explicit TTable(cmp::TComponent* AOwner) : TDataSet(AOwner) {}

  const std::string& GetTableName() const { return FTableName; }
  // Requires: the data set is closed (raises otherwise).
  void SetTableName(const std::string& Value);

 protected:
  std::string SourceName() const override { return "table \"" + FTableName + "\""; }
  void CheckSource() const override;
  std::unique_ptr<TCursor> MakeCursor(std::shared_ptr<TConnectionPool> pool) const override;

 private:
  std::string FTableName;
};

// The rows of one SELECT statement, read-only. Its position is the row number.
class TQuery : public TDataSet {
  CMP_CLASS(TQuery, TDataSet)
  explicit TQuery(cmp::TComponent* AOwner) : TDataSet(AOwner) {}

  const std::string& GetSQL() const { return FSQL; }
  // Requires: the data set is closed (raises otherwise).
  void SetSQL(const std::string& Value);

 protected:
  std::string SourceName() const override { return "query"; }
  void CheckSource() const override;
  std::unique_ptr<TCursor> MakeCursor(std::shared_ptr<TConnectionPool> pool) const override;

 private:
  std::string FSQL;
};

}  // namespace db
