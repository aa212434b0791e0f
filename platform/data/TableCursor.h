// SPDX-License-Identifier: MIT
#pragma once
// A table in the order of its key: the columns of its primary key where the driver names
// them, else the driver's row identifier (SQLite rowid, PostgreSQL ctid), read before the
// columns. The key is the position, so movements find their place by a keyed comparison.
#include "platform/data/Cursor.h"

namespace db {

// The cursor of a table in its key order, read ahead in pages.
class TTableCursor final : public TCursor {
 public:
  // Describes the table (its name is matched ignoring case); raises EDatabaseError naming it
  // when it does not exist.
  TTableCursor(std::shared_ptr<TConnectionPool> pool, const std::string& table, std::string source);

  bool ReadOnly() const override { return false; }
  TKey KeyOf(const TRowSet& rows, size_t i) const override;
  bool KeyOutlivesRow() const override { return true; }

  TRowSet First(const TConditions& filter, int limit) override;
  TRowSet Before(const TKey& key, const TConditions& filter) override;
  TRowSet Last(const TConditions& filter) override;
  TRowSet ByKey(const TKey& key, const TConditions& filter) override;
  TRowSet Matching(const TConditions& conditions, const TKey& after, const TConditions& filter,
                   int limit) override;

  TRowSet Insert(const std::vector<int>& columns, const std::vector<TVariant>& values) override;
  TRowSet Update(const TKey& key, const std::vector<int>& columns,
                 const std::vector<TVariant>& values) override;
  void Delete(const TKey& key) override;
  TRowSet Change(const TKey& key, const std::vector<TColumnChange>& changes, bool lasting) override;

 protected:
  TSelect AfterSelect(const TKey& key, const TConditions& filter, int limit) const override;

 private:
  // The rows meeting where (its values in p) and filter, in key order or reversed.
  TRowSet Fetch(TSqlParams& p, const std::string& where, const TConditions& filter,
                bool descending, int limit);
  std::string FetchSql(TSqlParams& p, const std::string& where, const TConditions& filter,
                       bool descending, int limit) const;
  std::vector<std::string> Names(const std::vector<int>& columns) const;
  TRowSet Write(const std::string& sql, const std::vector<TVariant>& params, bool lasting = true);

  std::string FTable;  // quoted, as the database spells it
  std::vector<std::string> FKey;  // quoted key columns, or the row identifier
  std::vector<int> FKeyPos;  // cell of each key part within a row
  // Fixed while open; made once, since every movement sends them.
  std::string FSelectList;
  std::string FOrder[2];  // ascending, descending
};

}  // namespace db
