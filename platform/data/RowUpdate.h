// SPDX-License-Identifier: MIT
#pragma once
// TRowUpdate: one UPDATE of the current row of an open table data set, for writes that the
// database must decide rather than the session that read the row: a counter that several
// sessions increment at once, or a value replaced only while it still holds what was read
// (compare and set). Values are converted as the row's fields convert them and bound as
// parameters; identifiers are quoted by the driver.
//
//   db::TRowUpdate u(*users);
//   u.Increment("AccessCount").Set("LastAccess", today);
//   u.WhereUnchanged("Password", storedValue);
//   bool written = u.Execute();
#include <cstdint>
#include <string>
#include <vector>

#include "platform/components/DateUtils.h"
#include "platform/data/Cursor.h"
#include "platform/data/Variant.h"

namespace db {

class TDataSet;
class TField;

class TRowUpdate {
 public:
  // Requires: DataSet is an open TTable standing on a row, and outlives this object.
  explicit TRowUpdate(TDataSet& DataSet);

  // Each column is looked up at once: a name the data set lacks raises EDatabaseError naming
  // the table and the column, and a value that does not fit the column raises as the field's
  // own writers do.
  TRowUpdate& Set(const std::string& Column, const TVariant& Value);
  TRowUpdate& SetDateTime(const std::string& Column, cmp::TDateTime Value);
  // Adds By to the column's value as it is when the statement runs; null counts as 0.
  TRowUpdate& Increment(const std::string& Column, int64_t By = 1);
  // The row is written only while Column still holds Expected (null matches null).
  TRowUpdate& WhereUnchanged(const std::string& Column, const TVariant& Expected);

  // The write may be lost in a power cut (never torn), so its commit need not wait for the
  // disk: for records whose loss harms nothing, such as when a user last logged in. Where
  // the database cannot make that safe, the commit waits as any other.
  TRowUpdate& MayBeLostInPowerCut();

  // Runs the statement, which also reads the row back as the current row. Returns whether
  // the row was written: false when a WhereUnchanged condition no longer held or the row is
  // gone (the row is then read again). Raises EDatabaseError when the database refuses the
  // write; nothing stays pending.
  bool Execute();

 private:
  TField& Column(const std::string& Name) const;

  TDataSet& FDataSet;
  std::vector<TColumnChange> FTerms;
  bool FLasting = true;
};

}  // namespace db
