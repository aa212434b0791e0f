// SPDX-License-Identifier: MIT
#pragma once
// The SQL the data layer sends, as pure functions of a dialect value that each driver gives.
// Identifiers are quoted here; every value goes through TSqlParams as a bound parameter.
#include <string>
#include <vector>

#include "platform/data/Variant.h"

namespace db {

// How one database's SQL differs from another's, as data.
struct TSqlDialect {
  // A placeholder is this character and the parameter's 1-based number ("?1", "$1").
  char ParamPrefix = '?';
  // Expression of the row identifier, the key of a table without one of its own.
  std::string RowId;
  // How a text column is compared with a parameter ignoring ASCII letter case, in the form
  // the host's index serves (see README, "Case-insensitive look-ups").
  enum TAsciiCase { acCollateNocase, acLowerInC };
  TAsciiCase AsciiCase = acCollateNocase;
  // SQL function applying Unicode case folding to text; empty when the database has none
  // (the data set then folds the rows itself).
  std::string FoldFunction;
  // Statement starting a transaction.
  std::string Begin = "BEGIN";
};

// The parameters of one statement, in placeholder order.
struct TSqlParams {
  explicit TSqlParams(const TSqlDialect& d, std::vector<TVariant> values = {})
      : Prefix(d.ParamPrefix), Values(std::move(values)) {}
  // Keeps v and returns its placeholder.
  std::string Add(TVariant v);

  char Prefix;
  std::vector<TVariant> Values;
};

namespace sql {

// name as a quoted identifier: inside double quotes, quotes doubled.
std::string Ident(const std::string& name);
// Terms joined by " AND "; empty terms are left out.
std::string AllOf(const std::vector<std::string>& terms);
std::string List(const std::vector<std::string>& items);  // joined by ", "

// One column's condition on one value.
enum TTest { tIsNull, tEquals, tAsciiCaseEquals, tFoldedEquals };
// The condition on column, adding its value to p (tIsNull adds none). tFoldedEquals expects
// the value folded already and is empty when the dialect cannot fold.
std::string Test(const TSqlDialect& d, TSqlParams& p, TTest test, const std::string& column,
                 TVariant value);
// The condition that column passes test with one of values (none null; tIsNull not allowed),
// as one IN list that an index on the column serves.
std::string TestAny(const TSqlDialect& d, TSqlParams& p, TTest test, const std::string& column,
                    const std::vector<TVariant>& values);

// Key columns compared with values, op one of = < >: a row-value comparison when the key has
// several columns, so < and > follow the key order.
std::string KeyCompare(TSqlParams& p, const std::vector<std::string>& keys, const char* op,
                       const std::vector<TVariant>& values);
std::string KeyOrder(const std::vector<std::string>& keys, bool descending);

// A table's rows: select, where (may be empty), order by, limit (< 0: none).
std::string Select(const std::string& list, const std::string& table, const std::string& where,
                   const std::string& order, int limit);
// A new row with the given columns (none: every column takes its default), and the row of
// key (keys = values) changed in the given columns; both return the list's values.
std::string InsertReturning(const std::string& table, const std::vector<std::string>& columns,
                            TSqlParams& p, const std::vector<TVariant>& values,
                            const std::string& returning);
std::string UpdateReturning(const std::string& table, const std::vector<std::string>& columns,
                            TSqlParams& p, const std::vector<TVariant>& values,
                            const std::vector<std::string>& keys, const std::vector<TVariant>& key,
                            const std::string& returning);
std::string Delete(const std::string& table, const std::string& where);

// Over the rows of a query's text: all of them, their count, and a page of them numbered
// (the number first, as ks_n) with filter inside the numbering and where outside it.
std::string QueryRows(const std::string& query, const std::string& where, int limit, int64_t offset);
std::string QueryCount(const std::string& query, const std::string& where);
std::string QueryNumbered(const std::string& query, const std::string& filter,
                          const std::string& where, int limit);
// The name query results are numbered by in QueryNumbered.
inline constexpr const char* kRowNumber = "ks_n";

// Transactions; a savepoint stands for a transaction begun inside another.
std::string Savepoint(int depth);
std::string ReleaseSavepoint(int depth);
std::string RollbackToSavepoint(int depth);

}  // namespace sql
}  // namespace db
