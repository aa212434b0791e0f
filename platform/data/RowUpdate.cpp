#include "platform/data/RowUpdate.h"

#include <algorithm>

#include "platform/components/Exceptions.h"
#include "platform/data/Connection.h"
#include "platform/data/DataSet.h"
#include "platform/data/Driver.h"
#include "platform/data/Field.h"
#include "platform/data/SqlText.h"

namespace db {

TRowUpdate::TRowUpdate(TDataSet& DataSet) : FDataSet(DataSet) {}

TField& TRowUpdate::Column(const std::string& Name) const { return *FDataSet.FieldByName(Name); }

TRowUpdate& TRowUpdate::Set(const std::string& ColumnName, const TVariant& Value) {
  TField& f = Column(ColumnName);
  FTerms.push_back({TKind::Set, f.GetFieldName(), f.StoredValue(Value)});
  return *this;
}

TRowUpdate& TRowUpdate::SetDateTime(const std::string& ColumnName, cmp::TDateTime Value) {
  TField& f = Column(ColumnName);
  FTerms.push_back({TKind::Set, f.GetFieldName(), f.StoredDateTime(Value)});
  return *this;
}

TRowUpdate& TRowUpdate::Increment(const std::string& ColumnName, int64_t By) {
  TField& f = Column(ColumnName);
  FTerms.push_back({TKind::Increment, f.GetFieldName(), By});
  return *this;
}

TRowUpdate& TRowUpdate::WhereUnchanged(const std::string& ColumnName, const TVariant& Expected) {
  TField& f = Column(ColumnName);
  FTerms.push_back({TKind::Unchanged, f.GetFieldName(), f.StoredValue(Expected)});
  return *this;
}

bool TRowUpdate::Execute() {
  auto* table = dynamic_cast<TTable*>(&FDataSet);
  if (!table || !FDataSet.GetActive() || !FDataSet.GetConnection())
    throw cmp::EDatabaseError("An update of the current row needs an open table");
  const std::string what = "table \"" + table->GetTableName() + "\"";
  if (FDataSet.State() != dsBrowse)
    throw cmp::EDatabaseError("Cannot update " + what + " while a row is being edited");
  const TDataSet::TBookmark key = FDataSet.GetBookmark();
  if (key.empty()) throw cmp::EDatabaseError("Cannot update " + what + ": there is no current row");

  if (std::none_of(FTerms.begin(), FTerms.end(), [](const TTerm& t) { return t.Kind != TKind::Unchanged; }))
    return false;
  auto pool = FDataSet.GetConnection()->Pool();
  const int64_t changed = pool->Write([&](TDriverConnection& c) -> int64_t {
    // The data set's own description is private to it; the driver gives the same one.
    const TTableDesc desc = c.DescribeTable(table->GetTableName());
    const TSqlDialect d = c.Dialect();
    std::vector<std::string> keys;
    for (const std::string& k : desc.KeyColumns) keys.push_back(sql::Ident(k));
    if (keys.empty()) keys.push_back(d.RowId);
    if (keys.size() != key.size())
      throw cmp::EDatabaseError("Cannot update " + what + ": its key changed while it was open");
    TSqlParams p(d);
    std::vector<std::string> set, where;
    for (const TTerm& t : FTerms) {
      const std::string col = sql::Ident(t.Column);
      if (t.Kind == TKind::Set) set.push_back(col + " = " + p.Add(t.Value));
      if (t.Kind == TKind::Increment) set.push_back(col + " = COALESCE(" + col + ", 0) + " + p.Add(t.Value));
    }
    where.push_back(sql::KeyCompare(p, keys, "=", key));
    for (const TTerm& t : FTerms)
      if (t.Kind == TKind::Unchanged)
        where.push_back(sql::Test(d, p, VarIsNull(t.Value) ? sql::tIsNull : sql::tEquals,
                                  sql::Ident(t.Column), t.Value));
    return c.Execute("UPDATE " + sql::Ident(desc.Name) + " SET " + sql::List(set) + " WHERE " +
                         sql::AllOf(where),
                     p.Values);
  });
  FDataSet.Refresh();
  return changed > 0;
}

}  // namespace db
