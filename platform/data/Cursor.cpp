#include "platform/data/Cursor.h"

namespace db {

void TCursor::SetShape(const TSqlDialect& d, std::vector<TColumnDesc> columns,
                       std::vector<TFieldType> keyTypes, int keyCells) {
  FDialect = d;
  FColumns = std::move(columns);
  FKeyTypes = std::move(keyTypes);
  FKeyCells = keyCells;
  FQuoted.clear();
  for (auto& c : FColumns) FQuoted.push_back(sql::Ident(c.Name));
  FRowTypes.assign(FKeyTypes.begin(), FKeyTypes.begin() + FKeyCells);
  for (auto& c : FColumns) FRowTypes.push_back(c.Type);
}

TRowSet TCursor::Read(const std::string& sql, const std::vector<TVariant>& params, size_t limit,
                      bool rowNoFirst) {
  std::vector<TFieldType> withRowNo;
  if (rowNoFirst) {
    withRowNo.assign(FRowTypes.begin() + FKeyCells, FRowTypes.end());
    withRowNo.insert(withRowNo.begin(), ftInteger);
  }
  return Read(sql, params, rowNoFirst ? withRowNo : FRowTypes, limit, rowNoFirst);
}

TRowSet TCursor::Read(const std::string& sql, const std::vector<TVariant>& params,
                      const std::vector<TFieldType>& types, size_t limit, bool rowNoFirst) {
  const size_t width = types.size() - (rowNoFirst ? 1 : 0);
  try {
    return FPool->Read([&](TDriverConnection& c) {
      TRowBuilder sink(width, limit, rowNoFirst);
      c.Query(sql, params, types, sink);
      return std::move(sink.Rows);
    });
  } catch (const cmp::EDatabaseError&) {
    RethrowWithContext("Cannot read " + FSource);
  }
}

std::string TCursor::Where(TSqlParams& p, const TConditions& conditions) const {
  std::vector<std::string> terms;
  for (auto& c : conditions)
    terms.push_back(c.AnyOf.empty() ? sql::Test(FDialect, p, c.Test, FQuoted[c.Column], c.Value)
                                    : sql::TestAny(FDialect, p, c.Test, FQuoted[c.Column], c.AnyOf));
  return sql::AllOf(terms);
}

// Only tables are written; data sets check ReadOnly() first.
TRowSet TCursor::Insert(const std::vector<int>&, const std::vector<TVariant>&) {
  throw cmp::EDatabaseError("Cannot modify a read-only data set (" + FSource + ")");
}

TRowSet TCursor::Update(const TKey&, const std::vector<int>&, const std::vector<TVariant>&) {
  throw cmp::EDatabaseError("Cannot modify a read-only data set (" + FSource + ")");
}

TRowSet TCursor::Change(const TKey&, const std::vector<TColumnChange>&, bool) {
  throw cmp::EDatabaseError("Cannot modify a read-only data set (" + FSource + ")");
}

void TCursor::Delete(const TKey&) {
  throw cmp::EDatabaseError("Cannot modify a read-only data set (" + FSource + ")");
}

}  // namespace db
