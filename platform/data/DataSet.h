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
#include "platform/data/Field.h"
#include "platform/data/RowSet.h"
#include "platform/data/Variant.h"

namespace db {

class TConnection;
class TConnectionPool;

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

enum TLocateOption : unsigned { loCaseInsensitive = 1u << 0 };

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

class TDataSet : public cmp::TComponent {
  CMP_CLASS(TDataSet, cmp::TComponent)

  explicit TDataSet(cmp::TComponent* AOwner);
  ~TDataSet() override;

  // Opening an open data set and closing a closed one do nothing. Opening positions on the
  // first row. Closing drops a pending insert or edit.
  void Open();
  void Close();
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
  const TCell* CurrentCell(int index) const;
  std::string_view CellText(const TCell& c) const { return FRows.TextOf(c); }
  void SetPendingValue(int index, TVariant v);

 protected:
  // What the cursor runs over: a table or a query. Set up by Open.
  virtual bool IsReadOnly() const = 0;
  virtual std::string SourceName() const = 0;  // for messages: the table name or "query"
  virtual void CheckSource() const = 0;  // raises when TableName / SQL is not set
  bool FIsQuery = false;
  std::string FSourceSql;  // table name (TTable) or SQL text (TQuery)

 private:
  using TRows = TRowSet;
  struct TFilterTerm {
    int Field;
    std::string Value;
  };

  bool LocateFrom(const std::string& KeyFields, const std::vector<TVariant>& KeyValues,
                  TLocateOptions Options, bool afterCurrent);
  void CheckActive() const;
  void CheckBrowseOrPost();  // posts a pending row; raises if that fails
  void CheckWritable() const;
  std::vector<TFilterTerm> ParseFilter() const;
  void ApplyFilterChange();
  // Forgets the rows read ahead; the current row stays.
  void ClearPage() {
    FRowsEnd = FCur + 1;
    FPageComplete = false;
  }
  bool PageUsable() const;

  // rowNoFirst: a query's result whose first column is the row number.
  TRows Run(const std::string& sql, const std::vector<TVariant>& params, bool rowNoFirst, size_t limit,
            bool retry);
  std::vector<TVariant> KeyOf(const TRows& r, size_t i) const;
  // Cells before the columns' in each row: the row identifier when the key is not a column.
  int KeyWidth() const { return FKeyCells; }
  // Rows of the cursor (filter applied) meeting where, in key order or reversed; a query's
  // rows from offset on.
  TRows Fetch(const std::string& where, const std::vector<TVariant>& whereParams, bool descending,
              int limit, int64_t offset = 0);
  bool FetchFirst();
  void SetCurrent(TRows rows, size_t index);
  void SetNoRow();
  TRows CopyCurrent() const;
  void TakePage(TRows rows, int limit);
  void StampPage();
  void MoveAfterLoss();
  TRows ReadByKey(const std::vector<TVariant>& key);
  std::string P(int n) const;
  std::string AsciiCi(const std::string& col, const std::string& param) const;
  static std::string FillTemplate(const std::string& tmpl, const std::string& col, const std::string& param);
  std::string KeyOrder(bool descending) const;
  std::string KeyCompare(const char* op, int& n) const;
  std::string FilterWhere(std::vector<TVariant>& params, int& n) const;
  std::string SelectList() const;
  [[noreturn]] void Rethrow(const char* action) const;

  // Not owned; when it goes the data set closes.
  cmp::TComponentRef<TConnection> FConnection{this, [this](TConnection*) { Close(); }};
  std::shared_ptr<TConnectionPool> FPool;
  TDataSetState FState = dsInactive;
  bool FEof = true, FBof = true;
  bool FHasRow = false;
  bool FStreamingOpen = false;  // Active set while loading; opened by Loaded
  std::string FFilter;
  bool FFiltered = false;
  std::vector<TFilterTerm> FFilterTerms;

  // Columns of the open data set, in their order; FAllFields keeps every TField made so far
  // so pointers handed out stay valid across Close and Open.
  std::vector<TField*> FFields;
  std::vector<std::unique_ptr<TField>> FAllFields;
  std::vector<TFieldType> FFieldTypes;
  std::vector<TFieldType> FKeyTypes;
  std::vector<TFieldType> FRowTypes;  // FKeyCells key cells, then FFields
  int FKeyCells = 0;
  std::vector<int> FKeyPos;  // cell of each key part within a row
  std::vector<std::string> FKeyColumns;  // empty: the driver's row id (tables) / row number (queries)
  std::string FRowIdExpr;
  // SQL pieces fixed while open, in the dialect of the database.
  std::string FTableName;  // as the database spells it
  std::string FQueryText;
  std::string FQuotedTable;
  std::vector<std::string> FQuoted;  // column identifiers
  std::vector<std::string> FQuotedKey;
  std::string FParamPrefix;
  std::string FAsciiCiTemplate;
  std::string FFoldTemplate;  // empty: the database cannot fold

  // The current row is FRows' row FCur; rows after it up to FRowsEnd were read ahead.
  TRows FRows;
  size_t FCur = 0;
  size_t FRowsEnd = 0;
  std::vector<TVariant> FPending;  // edit or insert buffer
  std::vector<bool> FPendingSet;
  TRows FBeforeInsert;
  bool FHadRowBeforeInsert = false;

  bool FPageComplete = false;  // the page holds every row up to the end
  uint64_t FPageWrites = 0;
  int64_t FPageTime = 0;  // coarse monotonic clock, ms
  int FPageSize = 0;
};

// A table of the connection's database, in the order of its key (SQLite rowid, which an
// INTEGER PRIMARY KEY names; PostgreSQL primary key, else ctid).
class TTable : public TDataSet {
  CMP_CLASS(TTable, TDataSet)
  explicit TTable(cmp::TComponent* AOwner) : TDataSet(AOwner) {}

  const std::string& GetTableName() const { return FSourceSql; }
  // Requires: the data set is closed (raises otherwise).
  void SetTableName(const std::string& Value);

 protected:
  bool IsReadOnly() const override { return false; }
  std::string SourceName() const override { return "table \"" + FSourceSql + "\""; }
  void CheckSource() const override;
};

// The rows of one SELECT statement, read-only. Its position is the row number.
class TQuery : public TDataSet {
  CMP_CLASS(TQuery, TDataSet)
  explicit TQuery(cmp::TComponent* AOwner) : TDataSet(AOwner) { FIsQuery = true; }

  const std::string& GetSQL() const { return FSourceSql; }
  // Requires: the data set is closed (raises otherwise).
  void SetSQL(const std::string& Value);

 protected:
  bool IsReadOnly() const override { return true; }
  std::string SourceName() const override { return "query"; }
  void CheckSource() const override;
};

}  // namespace db
