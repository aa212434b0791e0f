// SPDX-License-Identifier: MIT
#include "platform/data/QueryCursor.h"

#include "platform/components/TextUtils.h"

namespace db {

// Walks the result of one SELECT by row number, building a fresh statement around the text for
// each read. The constructor cleans the text and asks the database for its result columns before
// any row is fetched. A key holds a number counted from 1, which the movements turn into an offset
// counted from 0 for FetchSelect; Last must count the rows first.
TQueryCursor::TQueryCursor(std::shared_ptr<TConnectionPool> pool, const std::string& text,
                           std::string source)
    : TCursor(std::move(pool), std::move(source)) {
  FText = cmp::Trim(text);
  // A semicolon would end the statement inside the subquery it is placed in, so semicolons and
  // blanks are removed in any mix, as from "SELECT 1 ; ;".
  while (!FText.empty() && (FText.back() == ';' || static_cast<unsigned char>(FText.back()) <= ' '))
    FText.pop_back();
  TSqlDialect dialect;
  auto columns = FPool->Read([&](TDriverConnection& c) {
    dialect = c.Dialect();
    return c.DescribeQuery(sql::QueryRows(FText, "", -1, 0));
  });
  SetShape(dialect, std::move(columns), {ftInteger}, 0);
}

TCursor::TSelect TQueryCursor::FetchSelect(const TConditions& filter, int limit,
                                          int64_t offset) const {
  TSqlParams p(FDialect);
  std::string where = Where(p, filter);
  std::string sql = sql::QueryRows(FText, where, limit, offset);
  return {std::move(sql), std::move(p.Values), offset};
}

TRowSet TQueryCursor::First(const TConditions& filter, int limit) { return Fetch(filter, limit, 0); }

TCursor::TSelect TQueryCursor::AfterSelect(const TKey& key, const TConditions& filter,
                                          int limit) const {
  // Skipping as many rows as the key's number lands on the next one: key 5 gives offset 5, which
  // is row 6.
  return FetchSelect(filter, limit, RowNo(key));
}

TRowSet TQueryCursor::Before(const TKey& key, const TConditions& filter) {
  int64_t rn = RowNo(key);
  // Row 5 gives offset 3, which is row 4. Row 1 has nothing before it and would give a negative
  // offset.
  return rn > 1 ? Fetch(filter, 1, rn - 2) : TRowSet{};
}

TRowSet TQueryCursor::Last(const TConditions& filter) {
  TSqlParams p(FDialect);
  std::string sql = sql::QueryCount(FText, Where(p, filter));
  TRowSet count = Read(sql, p.Values, {ftInteger}, 1);
  int64_t n = count.Count == 0 ? 0 : count.Cells[0].I;
  return n > 0 ? Fetch(filter, 1, n - 1) : TRowSet{};
}

TRowSet TQueryCursor::ByKey(const TKey& key, const TConditions& filter) {
  return Fetch(filter, 1, RowNo(key) - 1);
}

TRowSet TQueryCursor::Matching(const TConditions& conditions, const TKey& after,
                               const TConditions& filter, int limit) {
  TSqlParams p(FDialect);
  std::string where = Where(p, conditions);
  std::string inner = Where(p, filter);  // numbered after the conditions
  // The comparison is strict, so a search that continues from a match does not find it again.
  if (!after.empty()) where = sql::AllOf({where, std::string(sql::kRowNumber) + " > " + p.Add(after[0])});
  return Read(sql::QueryNumbered(FText, inner, where, limit), p.Values, limit, true);
}

}  // namespace db
