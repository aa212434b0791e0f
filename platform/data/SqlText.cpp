// SPDX-License-Identifier: MIT
#include "platform/data/SqlText.h"

namespace db {

// Builds the SQL statements of the data layer as text, while values go into a TSqlParams and leave
// just their placeholders behind. Callers quote names with Ident, make conditions with Test,
// TestAny or KeyCompare, and pass both to the statement functions. A placeholder carries its
// value's number, so one TSqlParams must serve all parts of a statement, and those parts may be
// joined in another order than they were made.
std::string TSqlParams::Add(TVariant v) {
  Values.push_back(std::move(v));
  // The size is read after the push, so numbers start at 1: with the prefix $ the first value
  // gives $1, the next $2.
  return Prefix + std::to_string(Values.size());
}

namespace sql {

std::string Ident(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    // A quote inside the name is doubled so that it does not end the identifier: a"b becomes
    // "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

namespace {
std::string Join(const std::vector<std::string>& items, const char* sep) {
  std::string s;
  for (auto& i : items) {
    if (i.empty()) continue;
    // The separator depends on what is already in s, not on the position, so empty items leave no
    // stray one: "", "a", "", "b" gives a AND b.
    if (!s.empty()) s += sep;
    s += i;
  }
  return s;
}
}  // namespace

// Terms are joined without parentheses, so a term with an OR at its top level must bring its own.
std::string AllOf(const std::vector<std::string>& terms) { return Join(terms, " AND "); }
std::string List(const std::vector<std::string>& items) { return Join(items, ", "); }

std::string Test(const TSqlDialect& d, TSqlParams& p, TTest test, const std::string& column,
                 TVariant value) {
  switch (test) {
    case tIsNull:
      return column + " IS NULL";
    case tEquals:
      // A null value never matches here, since = NULL is not true in SQL; callers choose tIsNull
      // for it.
      return column + " = " + p.Add(std::move(value));
    case tAsciiCaseEquals: {
      std::string param = p.Add(std::move(value));
      if (d.AsciiCase == TSqlDialect::acCollateNocase) return column + " = " + param + " COLLATE NOCASE";
      // In the C collation lower() changes exactly the letters A to Z, whatever the
      // database's locale (a Turkish one would lower I to a dotless i).
      return "lower(" + column + " COLLATE \"C\") = lower(" + param + " COLLATE \"C\")";
    }
    case tFoldedEquals:
      // Returning before Add keeps p free of a value that no placeholder in the text refers to.
      if (d.FoldFunction.empty()) return {};
      return d.FoldFunction + "(" + column + ") = " + p.Add(std::move(value));
  }
  return {};
}

namespace {
// One place per value.
std::string TestAnyOf(const TSqlDialect& d, TSqlParams& p, TTest test, const std::string& column,
                      const std::vector<TVariant>& values) {
  std::vector<std::string> params;
  switch (test) {
    case tIsNull:
      return column + " IS NULL";
    case tEquals:
      for (auto& v : values) params.push_back(p.Add(v));
      return column + " IN (" + List(params) + ")";
    case tAsciiCaseEquals:
      if (d.AsciiCase == TSqlDialect::acCollateNocase) {
        for (auto& v : values) params.push_back(p.Add(v));
        // SQLite takes the collation of IN from its left operand, so COLLATE stands on the column
        // here and not after the values.
        return column + " COLLATE NOCASE IN (" + List(params) + ")";
      }
      // The values are lowered as the column is, so both sides are compared in the same form.
      for (auto& v : values) params.push_back("lower(" + p.Add(v) + " COLLATE \"C\")");
      return "lower(" + column + " COLLATE \"C\") IN (" + List(params) + ")";
    case tFoldedEquals:
      if (d.FoldFunction.empty()) return {};
      for (auto& v : values) params.push_back(p.Add(v));
      return d.FoldFunction + "(" + column + ") IN (" + List(params) + ")";
  }
  return {};
}
}  // namespace

std::string TestAny(const TSqlDialect& d, TSqlParams& p, TTest test, const std::string& column,
                    const std::vector<TVariant>& values) {
  // values must not be empty, because the padding below reads its last entry.
  if (values.size() == 1) return Test(d, p, test, column, values[0]);
  // Lists of 2, 4, 8, ... places (the last value repeated), so a database that keeps
  // prepared statements keeps a few of them, not one per count.
  std::vector<TVariant> padded = values;
  size_t places = 2;
  while (places < values.size()) places *= 2;
  // Repeating a value does not change what IN matches. Values 7, 8, 9 become 7, 8, 9, 9, so three
  // and four values share one statement text, and five to eight share the next.
  padded.resize(places, values.back());
  return TestAnyOf(d, p, test, column, padded);
}

std::string KeyCompare(TSqlParams& p, const std::vector<std::string>& keys, const char* op,
                       const std::vector<TVariant>& values) {
  if (keys.size() == 1) return keys[0] + " " + op + " " + p.Add(values.at(0));
  // op is made a string because comparing the pointers would compare addresses, not text.
  if (std::string(op) == "=") {
    std::vector<std::string> terms;
    // at() throws when the key has fewer values than columns, where an index would read past the
    // end.
    for (size_t i = 0; i < keys.size(); ++i) terms.push_back(keys[i] + " = " + p.Add(values.at(i)));
    return AllOf(terms);
  }
  std::vector<std::string> params;
  for (size_t i = 0; i < keys.size(); ++i) params.push_back(p.Add(values.at(i)));
  // The row comparison looks at later columns only when the earlier ones are equal: (a, b) > (1,
  // 5) holds for (1, 6) and (2, 0). Writing a > 1 AND b > 5 would lose both.
  return "(" + List(keys) + ") " + op + " (" + List(params) + ")";
}

std::string KeyOrder(const std::vector<std::string>& keys, bool descending) {
  std::vector<std::string> parts;
  // DESC applies to a single term of ORDER BY, so it is repeated for every key column; otherwise
  // the order would not be the exact reverse.
  for (auto& k : keys) parts.push_back(descending ? k + " DESC" : k);
  return List(parts);
}

std::string Select(const std::string& list, const std::string& table, const std::string& where,
                   const std::string& order, int limit) {
  std::string s = "SELECT " + list + " FROM " + table;
  if (!where.empty()) s += " WHERE " + where;
  if (!order.empty()) s += " ORDER BY " + order;
  // A limit of 0 is written out and gives no rows; a negative one leaves the clause out.
  if (limit >= 0) s += " LIMIT " + std::to_string(limit);
  return s;
}

std::string InsertReturning(const std::string& table, const std::vector<std::string>& columns,
                            TSqlParams& p, const std::vector<TVariant>& values,
                            const std::string& returning) {
  std::string s = "INSERT INTO " + table;
  if (columns.empty()) {
    s += " DEFAULT VALUES";
  } else {
    std::vector<std::string> params;
    // Values match columns by position, so both lists need the same length and order.
    for (auto& v : values) params.push_back(p.Add(v));
    s += " (" + List(columns) + ") VALUES (" + List(params) + ")";
  }
  return s + " RETURNING " + returning;
}

std::string UpdateReturning(const std::string& table, const std::vector<std::string>& columns,
                            TSqlParams& p, const std::vector<TVariant>& values,
                            const std::vector<std::string>& keys, const std::vector<TVariant>& key,
                            const std::string& returning) {
  std::vector<std::string> set;
  for (size_t i = 0; i < columns.size(); ++i) set.push_back(columns[i] + " = " + p.Add(values.at(i)));
  // The key is the one the row has before the change, so a key column may itself be among those
  // set. Its values are added last: two columns and a one-column key use numbers 1 and 2 in SET
  // and 3 in WHERE.
  std::string where = KeyCompare(p, keys, "=", key);
  return "UPDATE " + table + " SET " + List(set) + " WHERE " + where + " RETURNING " + returning;
}

std::string Delete(const std::string& table, const std::string& where) {
  // WHERE is written even for an empty condition, so the statement then fails to parse instead of
  // deleting every row.
  return "DELETE FROM " + table + " WHERE " + where;
}

std::string QueryRows(const std::string& query, const std::string& where, int limit, int64_t offset) {
  // The query becomes a subselect, so where tests the columns it returns, whatever clauses it has
  // of its own.
  std::string s = "SELECT * FROM (" + query + ") AS ks_q";
  if (!where.empty()) s += " WHERE " + where;
  if (limit >= 0) s += " LIMIT " + std::to_string(limit);
  if (offset > 0) s += " OFFSET " + std::to_string(offset);
  return s;
}

std::string QueryCount(const std::string& query, const std::string& where) {
  std::string s = "SELECT COUNT(*) FROM (" + query + ") AS ks_q";
  if (!where.empty()) s += " WHERE " + where;
  return s;
}

std::string QueryNumbered(const std::string& query, const std::string& filter,
                          const std::string& where, int limit) {
  // Rows are numbered after filter has been applied: if it keeps the third and seventh rows, they
  // get 1 and 2. The outer where can test the number, which a WHERE beside row_number() could not.
  std::string s = "SELECT * FROM (SELECT row_number() OVER () AS " + std::string(kRowNumber) +
                  ", ks_q.* FROM (" + query + ") AS ks_q";
  if (!filter.empty()) s += " WHERE " + filter;
  s += ") AS ks_r";
  if (!where.empty()) s += " WHERE " + where;
  return s + " ORDER BY " + kRowNumber + " LIMIT " + std::to_string(limit);
}

// The depth makes the name, so nested savepoints stay apart; releasing or rolling back needs the
// depth the savepoint was made with.
std::string Savepoint(int depth) { return "SAVEPOINT ks_t" + std::to_string(depth); }
std::string ReleaseSavepoint(int depth) { return "RELEASE SAVEPOINT ks_t" + std::to_string(depth); }
std::string RollbackToSavepoint(int depth) {
  // Rolling back undoes the work since the savepoint but leaves the savepoint itself standing
  // until it is released.
  return "ROLLBACK TO SAVEPOINT ks_t" + std::to_string(depth);
}

}  // namespace sql
}  // namespace db
