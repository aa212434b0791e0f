// SPDX-License-Identifier: MIT
#include "platform/data/RowUpdate.h"

#include <algorithm>

#include "platform/components/Exceptions.h"
#include "platform/data/Connection.h"
#include "platform/data/DataSet.h"
#include "platform/data/Driver.h"
#include "platform/data/Field.h"
#include "platform/data/SqlText.h"

namespace db {

// Collects the changes and conditions for one update of the current row and hands them over in a
// single call. The setters look up their column at once and append a term to FTerms in call order.
// Execute checks that the data set can take the write, then passes the terms and FLasting to
// ChangeCurrentRow.
TRowUpdate::TRowUpdate(TDataSet& DataSet) : FDataSet(DataSet) {}

TField& TRowUpdate::Column(const std::string& Name) const { return *FDataSet.FieldByName(Name); }

TRowUpdate& TRowUpdate::Set(const std::string& ColumnName, const TVariant& Value) {
  TField& f = Column(ColumnName);
  // The field converts the value before the term is added, so a value that raises leaves FTerms as
  // it was.
  FTerms.push_back({TColumnChange::ckSet, TDataSet::ColumnOf(f), f.StoredValue(Value)});
  return *this;
}

TRowUpdate& TRowUpdate::SetDateTime(const std::string& ColumnName, cmp::TDateTime Value) {
  TField& f = Column(ColumnName);
  FTerms.push_back({TColumnChange::ckSet, TDataSet::ColumnOf(f), f.StoredDateTime(Value)});
  return *this;
}

TRowUpdate& TRowUpdate::Increment(const std::string& ColumnName, int64_t By) {
  TField& f = Column(ColumnName);
  // By skips the field's conversion because the database makes the sum: a stored 5 with By 2
  // becomes 7 even if the row in memory still shows 4.
  FTerms.push_back({TColumnChange::ckIncrement, TDataSet::ColumnOf(f), By});
  return *this;
}

TRowUpdate& TRowUpdate::WhereUnchanged(const std::string& ColumnName, const TVariant& Expected) {
  TField& f = Column(ColumnName);
  FTerms.push_back({TColumnChange::ckUnchanged, TDataSet::ColumnOf(f), f.StoredValue(Expected)});
  return *this;
}

TRowUpdate& TRowUpdate::MayBeLostInPowerCut() {
  FLasting = false;
  return *this;
}

bool TRowUpdate::Execute() {
  // The cast gives null for a data set that is not a TTable, so table may be used only after the
  // check below.
  auto* table = dynamic_cast<TTable*>(&FDataSet);
  if (!table || !FDataSet.GetActive() || !FDataSet.GetConnection())
    throw cmp::EDatabaseError("An update of the current row needs an open table");
  const std::string what = "table \"" + table->GetTableName() + "\"";
  if (FDataSet.State() != dsBrowse)
    throw cmp::EDatabaseError("Cannot update " + what + " while a row is being edited");
  if (FDataSet.GetBookmark().empty())
    throw cmp::EDatabaseError("Cannot update " + what + ": there is no current row");
  // Conditions alone would leave the SET list empty, which is not valid SQL. The same test holds
  // for no terms at all, as none_of is true for an empty range.
  if (std::none_of(FTerms.begin(), FTerms.end(),
                   [](const TColumnChange& t) { return t.Kind != TColumnChange::ckUnchanged; }))
    return false;
  return FDataSet.ChangeCurrentRow(FTerms, FLasting);
}

}  // namespace db
