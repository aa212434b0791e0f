// SPDX-License-Identifier: MIT
#pragma once
// The rows of one SELECT statement, read-only, positioned by row number (1 for the first row
// the filter lets through). The statement is wrapped as a subquery, so the filter and a
// look-up apply to its result columns.
#include "platform/data/Cursor.h"

namespace db {

// The cursor of a read-only query, read ahead in pages.
class TQueryCursor final : public TCursor {
 public:
  // Describes the result of text (a trailing ';' is dropped); raises EDatabaseError when the
  // database refuses it.
  TQueryCursor(std::shared_ptr<TConnectionPool> pool, const std::string& text, std::string source);

  bool ReadOnly() const override { return true; }
  TKey KeyOf(const TRowSet& rows, size_t i) const override { return {TVariant(rows.RowNos[i])}; }
  bool KeyOutlivesRow() const override { return false; }

  TRowSet First(const TConditions& filter, int limit) override;
  TRowSet Before(const TKey& key, const TConditions& filter) override;
  TRowSet Last(const TConditions& filter) override;
  TRowSet ByKey(const TKey& key, const TConditions& filter) override;
  TRowSet Matching(const TConditions& conditions, const TKey& after, const TConditions& filter,
                   int limit) override;

 protected:
  TSelect AfterSelect(const TKey& key, const TConditions& filter, int limit) const override;

 private:
  // limit rows meeting filter from the 0-based offset on, numbered.
  TSelect FetchSelect(const TConditions& filter, int limit, int64_t offset) const;
  TRowSet Fetch(const TConditions& filter, int limit, int64_t offset) {
    return Read(FetchSelect(filter, limit, offset), limit);
  }
  static int64_t RowNo(const TKey& key) { return std::get<int64_t>(key.at(0)); }

  std::string FText;
};

}  // namespace db
