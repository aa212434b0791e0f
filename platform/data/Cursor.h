// SPDX-License-Identifier: MIT
#pragma once
// What a data set moves over, one class per kind of source (TableCursor.h, QueryCursor.h).
// A cursor reads rows through the pool of its database, one operation per physical
// connection, and holds nothing between calls but what it learnt when it was made. Rows
// come as KeyCells() key cells (a row identifier that is no column), then the columns.
//
// Every read raises cmp::EDatabaseError "Cannot read <source>: ..." (EConnectionLost when
// the connection broke twice), every write "Cannot post to ..." or "Cannot delete from ...".
#include <memory>
#include <string>
#include <vector>

#include "platform/data/Driver.h"

namespace db {

// A condition on one column: a filter term or a part of a look-up.
struct TCondition {
  sql::TTest Test;
  int Column;  // index in Columns()
  TVariant Value;
  // When not empty: the column passes Test with one of these instead of Value.
  std::vector<TVariant> AnyOf = {};
  bool operator==(const TCondition&) const = default;
};
using TConditions = std::vector<TCondition>;

// One term of a change of a row: a column set to a value, a number added to it, or a column
// that must still hold a value for the row to be written.
struct TColumnChange {
  enum TKind { ckSet, ckIncrement, ckUnchanged };
  TKind Kind;
  int Column;  // index in Columns()
  TVariant Value;
};
using TKey = std::vector<TVariant>;

// A driver's walk over a table or query result: its columns, and the rows by key.
class TCursor {
 public:
  virtual ~TCursor();

  const std::vector<TColumnDesc>& Columns() const { return FColumns; }
  const std::vector<TFieldType>& KeyTypes() const { return FKeyTypes; }
  int KeyCells() const { return FKeyCells; }
  // The type of each cell of a row: KeyCells() key cells, then the columns.
  const std::vector<TFieldType>& RowTypes() const { return FRowTypes; }
  TConnectionPool& Pool() const { return *FPool; }

  virtual bool ReadOnly() const = 0;
  virtual TKey KeyOf(const TRowSet& rows, size_t i) const = 0;
  // Whether the rows around a key can be found once its row is gone (a table's key orders
  // still; a query's row numbers have moved).
  virtual bool KeyOutlivesRow() const = 0;

  // Rows meeting filter in the cursor's order, at most limit: from the first; after key;
  // the one before key; the last one.
  virtual TRowSet First(const TConditions& filter, int limit) = 0;
  TRowSet After(const TKey& key, const TConditions& filter, int limit);
  virtual TRowSet Before(const TKey& key, const TConditions& filter) = 0;
  virtual TRowSet Last(const TConditions& filter) = 0;
  // The row of key, read again; none when it is gone.
  virtual TRowSet ByKey(const TKey& key, const TConditions& filter) = 0;
  // Rows meeting conditions and filter, after key unless it is empty, at most limit.
  virtual TRowSet Matching(const TConditions& conditions, const TKey& after,
                           const TConditions& filter, int limit) = 0;

  // Reading ahead: SendAfter starts reading what After would return and returns at once,
  // with a ticket for TakeAhead; 0 when nothing was sent (inside a transaction, or the
  // driver reads only on demand). One read is ahead at a time; a new one drops the last.
  // With chain, a full page asks for the one after it, of the same size, as soon as it came
  // (where the cursor and driver can).
  uint64_t SendAfter(const TKey& key, const TConditions& filter, int limit, bool chain);
  // The rows of ticket into rows; false when they are gone (their connection served another
  // operation meanwhile, or was lost), and the caller reads them itself. next is the ticket
  // of the page after them when it was asked for meanwhile, else 0. Raises as After.
  bool TakeAhead(uint64_t ticket, TRowSet& rows, uint64_t& next);
  // Reads what has come of the rows read ahead without waiting for the rest.
  void ReceiveAhead() noexcept;
  // The rows read ahead will not be wanted: the server need not keep them waiting. Every
  // other operation of the cursor does this first.
  void DropAhead() noexcept;

  // Writes. Require: !ReadOnly(). Insert and Update return the row as written (none when
  // another session deleted it first); columns are indexes in Columns().
  virtual TRowSet Insert(const std::vector<int>& columns, const std::vector<TVariant>& values);
  virtual TRowSet Update(const TKey& key, const std::vector<int>& columns,
                         const std::vector<TVariant>& values);
  virtual void Delete(const TKey& key);
  // The row of key changed in one statement; returns it as written, none when a ckUnchanged
  // term no longer held or the row is gone. With lasting false the commit need not wait for
  // the disk (it may be lost in a power cut, never torn).
  virtual TRowSet Change(const TKey& key, const std::vector<TColumnChange>& changes, bool lasting);

 protected:
  TCursor(std::shared_ptr<TConnectionPool> pool, std::string source)
      : FPool(std::move(pool)), FSource(std::move(source)) {}

  // A SELECT of rows; with FirstRowNo set, its rows are numbered from FirstRowNo + 1. When
  // KeyCells is set, parameter i is the key after which the rows come, whose part i is cell
  // KeyCells[i] of a row.
  struct TSelect {
    std::string Sql;
    std::vector<TVariant> Params;
    int64_t FirstRowNo = -1;
    std::vector<int> KeyCells = {};
  };
  // The statement After runs.
  virtual TSelect AfterSelect(const TKey& key, const TConditions& filter, int limit) const = 0;
  // Runs s into at most limit rows, numbered as it says.
  TRowSet Read(const TSelect& s, int limit);
  // Sets the columns and key once the source was described.
  void SetShape(const TSqlDialect& d, std::vector<TColumnDesc> columns,
                std::vector<TFieldType> keyTypes, int keyCells);
  // Runs a SELECT (retried once on a lost connection) into at most limit rows; with
  // rowNoFirst the first result column is the row number kept beside each row.
  TRowSet Read(const std::string& sql, const std::vector<TVariant>& params, size_t limit,
               bool rowNoFirst = false);
  // As Read, for a result of other columns than the rows'.
  TRowSet Read(const std::string& sql, const std::vector<TVariant>& params,
               const std::vector<TFieldType>& types, size_t limit, bool rowNoFirst = false);
  // The conditions as SQL, their values added to p.
  std::string Where(TSqlParams& p, const TConditions& conditions) const;

  std::shared_ptr<TConnectionPool> FPool;
  std::string FSource;  // for messages: table "Users", query
  TSqlDialect FDialect;
  std::vector<std::string> FQuoted;  // column identifiers

 private:
  std::vector<TColumnDesc> FColumns;
  std::vector<TFieldType> FKeyTypes;
  std::vector<TFieldType> FRowTypes;
  int FKeyCells = 0;
  struct TAhead {
    uint64_t Ticket = 0;
    int Limit = 0;
    int64_t FirstRowNo = -1;
  } FAhead;
  bool FNoAhead = false;  // the driver reads only on demand
};

}  // namespace db
