// SPDX-License-Identifier: MIT
#include "platform/data/TableCursor.h"

#include <algorithm>

namespace db {

// Reads and writes the rows of a table by key. The constructor describes the table and prepares
// the quoted key, the select list and both orders; the movements then add a key comparison and the
// filter to these. Inserts and updates return the row through the same select list as reads, so
// KeyOf finds the key in the same cells for both. Writes call DropAhead before they run their
// statement.
TTableCursor::TTableCursor(std::shared_ptr<TConnectionPool> pool, const std::string& table,
                           std::string source)
    : TCursor(std::move(pool), std::move(source)) {
  TSqlDialect dialect;
  TTableDesc t = FPool->Read([&](TDriverConnection& c) {
    dialect = c.Dialect();
    return c.DescribeTable(table);
  });
  auto column = [&](const std::string& name) {
    return std::find_if(t.Columns.begin(), t.Columns.end(), [&](auto& d) { return d.Name == name; });
  };
  std::vector<TFieldType> keyTypes;
  if (t.KeyColumns.empty()) {
    keyTypes.push_back(t.RowIdType);
  } else {
    for (auto& k : t.KeyColumns) {
      auto it = column(k);
      keyTypes.push_back(it == t.Columns.end() ? ftUnknown : it->Type);
    }
  }
  // A key made of the table's own columns is read from them; a row identifier is read first.
  for (auto& k : t.KeyColumns) {
    auto it = column(k);
    // Stopping at a key column that is not among the described columns leaves FKeyPos shorter than
    // the key, which the test below detects.
    if (it == t.Columns.end()) break;
    FKeyPos.push_back(static_cast<int>(it - t.Columns.begin()));
  }
  int keyCells = 0;
  // Here the key is selected ahead of the columns and takes the cells from 0 on; positions found
  // so far are dropped because they count without those cells. A table with three columns and no
  // key gets four cells per row, the key in cell 0. With its second column as primary key, it gets
  // three cells and FKeyPos holds 1.
  if (t.KeyColumns.empty() || FKeyPos.size() != t.KeyColumns.size()) {
    keyCells = static_cast<int>(keyTypes.size());
    FKeyPos.clear();
    for (int i = 0; i < keyCells; ++i) FKeyPos.push_back(i);
  }
  if (t.KeyColumns.empty())
    FKey.push_back(dialect.RowId);
  else
    for (auto& k : t.KeyColumns) FKey.push_back(sql::Ident(k));
  FTable = sql::Ident(t.Name);
  // The columns and key types are moved away here, so whatever is worked out from them has to come
  // before this line.
  SetShape(dialect, std::move(t.Columns), std::move(keyTypes), keyCells);
  // With keyCells 0 this range is empty, and the key is not selected a second time.
  std::vector<std::string> items(FKey.begin(), FKey.begin() + keyCells);
  items.insert(items.end(), FQuoted.begin(), FQuoted.end());
  FSelectList = sql::List(items);
  FOrder[0] = sql::KeyOrder(FKey, false);
  FOrder[1] = sql::KeyOrder(FKey, true);
}

TKey TTableCursor::KeyOf(const TRowSet& r, size_t i) const {
  const TCell* c = r.Row(i);
  TKey key;
  key.reserve(FKeyPos.size());
  // Value copies text out of the row set, so the key stays usable after the rows are gone. Its
  // parts follow the order of FKey, as KeyCompare needs.
  for (int p : FKeyPos) key.push_back(r.Value(c[p]));
  return key;
}

std::string TTableCursor::FetchSql(TSqlParams& p, const std::string& where,
                                   const TConditions& filter, bool descending, int limit) const {
  // where already has its values in p, so the filter's placeholders are numbered after them.
  std::string cond = sql::AllOf({where, Where(p, filter)});
  return sql::Select(FSelectList, FTable, cond, FOrder[descending ? 1 : 0], limit);
}

TRowSet TTableCursor::Fetch(TSqlParams& p, const std::string& where, const TConditions& filter,
                            bool descending, int limit) {
  std::string sql = FetchSql(p, where, filter, descending, limit);
  return Read(sql, p.Values, limit);
}

TRowSet TTableCursor::First(const TConditions& filter, int limit) {
  TSqlParams p(FDialect);
  return Fetch(p, "", filter, false, limit);
}

TCursor::TSelect TTableCursor::AfterSelect(const TKey& key, const TConditions& filter,
                                          int limit) const {
  TSqlParams p(FDialect);
  std::string where = sql::KeyCompare(p, FKey, ">", key);
  std::string sql = FetchSql(p, where, filter, false, limit);
  return {std::move(sql), std::move(p.Values), -1, FKeyPos};
}

TRowSet TTableCursor::Before(const TKey& key, const TConditions& filter) {
  TSqlParams p(FDialect);
  std::string where = sql::KeyCompare(p, FKey, "<", key);
  // The descending order makes the single row the nearest one below the key: with keys 3, 5 and 8,
  // going back from 8 gives 5, where ascending order would give 3.
  return Fetch(p, where, filter, true, 1);
}

TRowSet TTableCursor::Last(const TConditions& filter) {
  TSqlParams p(FDialect);
  return Fetch(p, "", filter, true, 1);
}

// The filter takes no part, so a row is found by its key even when it does not meet the filter.
TRowSet TTableCursor::ByKey(const TKey& key, const TConditions&) {
  TSqlParams p(FDialect);
  std::string where = sql::KeyCompare(p, FKey, "=", key);
  return Read(sql::Select(FSelectList, FTable, where, "", -1), p.Values, 1);
}

TRowSet TTableCursor::Matching(const TConditions& conditions, const TKey& after,
                               const TConditions& filter, int limit) {
  TSqlParams p(FDialect);
  std::string where = Where(p, conditions);
  // An empty key starts at the first match. Otherwise the comparison is strict, so passing the key
  // of the last row seen continues without repeating it.
  if (!after.empty()) where = sql::AllOf({where, sql::KeyCompare(p, FKey, ">", after)});
  return Fetch(p, where, filter, false, limit);
}

std::vector<std::string> TTableCursor::Names(const std::vector<int>& columns) const {
  std::vector<std::string> out;
  for (int i : columns) out.push_back(FQuoted[i]);
  return out;
}

TRowSet TTableCursor::Write(const std::string& sql, const std::vector<TVariant>& params,
                            bool lasting) {
  DropAhead();
  try {
    return FPool->Write([&](TDriverConnection& c) {
      TLastingCommits relaxed(c, lasting);
      // With a limit of 2, EndRow still returns true after the one row that a write gives back.
      TRowBuilder sink(RowTypes().size(), 2);
      c.Query(sql, params, RowTypes(), sink);
      // Rows is a member of sink, so without the explicit move its cells and text would be copied.
      return std::move(sink.Rows);
    });
  } catch (const cmp::EDatabaseError&) {
    // Nothing is returned after this call, so it has to throw.
    RethrowWithContext("Cannot post to " + FSource);
  }
}

TRowSet TTableCursor::Insert(const std::vector<int>& columns, const std::vector<TVariant>& values) {
  TSqlParams p(FDialect);
  // Write takes p.Values by reference, so it sees the values InsertReturning adds, whichever
  // argument is evaluated first.
  return Write(sql::InsertReturning(FTable, Names(columns), p, values, FSelectList), p.Values);
}

TRowSet TTableCursor::Update(const TKey& key, const std::vector<int>& columns,
                             const std::vector<TVariant>& values) {
  TSqlParams p(FDialect);
  // The key finds the row as it was stored; the returned row carries the new key if one of its
  // columns changed.
  return Write(sql::UpdateReturning(FTable, Names(columns), p, values, FKey, key, FSelectList),
               p.Values);
}

TRowSet TTableCursor::Change(const TKey& key, const std::vector<TColumnChange>& changes,
                             bool lasting) {
  TSqlParams p(FDialect);
  std::vector<std::string> set, where;
  for (const TColumnChange& c : changes) {
    const std::string& col = FQuoted[c.Column];
    if (c.Kind == TColumnChange::ckSet) set.push_back(col + " = " + p.Add(c.Value));
    // Without COALESCE, a null column would stay null, as null plus a number is null; with it,
    // null incremented by 5 gives 5.
    if (c.Kind == TColumnChange::ckIncrement)
      set.push_back(col + " = COALESCE(" + col + ", 0) + " + p.Add(c.Value));
  }
  where.push_back(sql::KeyCompare(p, FKey, "=", key));
  // A condition that no longer holds makes the WHERE match nothing, so the result is an empty row
  // set and not an error. Null is tested with IS NULL because = NULL would never match.
  for (const TColumnChange& c : changes)
    if (c.Kind == TColumnChange::ckUnchanged)
      where.push_back(sql::Test(FDialect, p, VarIsNull(c.Value) ? sql::tIsNull : sql::tEquals,
                                FQuoted[c.Column], c.Value));
  // set must have at least one term for this to be valid SQL; TRowUpdate::Execute returns early
  // when there is none.
  return Write("UPDATE " + FTable + " SET " + sql::List(set) + " WHERE " + sql::AllOf(where) +
                   " RETURNING " + FSelectList,
               p.Values, lasting);
}

void TTableCursor::Delete(const TKey& key) {
  TSqlParams p(FDialect);
  std::string sql = sql::Delete(FTable, sql::KeyCompare(p, FKey, "=", key));
  DropAhead();
  try {
    // The result is not looked at, so deleting a row that is already gone passes quietly.
    FPool->Write([&](TDriverConnection& c) { return c.Execute(sql, p.Values); });
  } catch (const cmp::EDatabaseError&) {
    RethrowWithContext("Cannot delete from " + FSource);
  }
}

}  // namespace db
