// SPDX-License-Identifier: MIT
#pragma once
// TField: one column of a data set's current row. Owned by its data set; the same object
// serves the column for as long as the data set lives, across Close and Open.
#include <cstdint>
#include <string>

#include "platform/components/DateUtils.h"
#include "platform/data/Variant.h"

namespace db {

class TDataSet;

class TField {
 public:
  TField(TDataSet* DataSet, std::string FieldName, TFieldType Type, int Index)
      : FDataSet(DataSet), FFieldName(std::move(FieldName)), FDataType(Type), FIndex(Index) {}
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::string& GetFieldName() const { return FFieldName; }
  TFieldType DataType() const { return FDataType; }
  TDataSet* DataSet() const { return FDataSet; }

  // Reads of the current row (or of the row being edited). Null reads as empty text, 0 or
  // false. A value that cannot be converted raises cmp::EDatabaseError naming the field.
  bool IsNull() const;
  TVariant Value() const;
  std::string AsString() const;
  int64_t AsInteger() const;
  bool AsBoolean() const;
  cmp::TDateTime AsDateTime() const;
  double AsFloat() const;
  // The value as the row was read, before the pending edit changed it; null while inserting
  // or without a current row.
  TVariant OldValue() const;

  // Writes. Requires: the data set is in edit or insert state (raises otherwise). The value
  // is converted to the column's type; a value that does not fit raises naming the field.
  void SetValue(const TVariant& v);
  void SetAsString(const std::string& v);
  void SetAsInteger(int64_t v);
  void SetAsBoolean(bool v);
  void SetAsDateTime(cmp::TDateTime v);
  void SetAsFloat(double v);
  void Clear() { SetValue(TVariant{}); }

  // The value SetValue or SetAsDateTime would write, without writing it: for statements of
  // one's own (TRowUpdate). Raises as they do.
  TVariant StoredValue(const TVariant& v) const { return Coerce(v); }
  TVariant StoredDateTime(cmp::TDateTime v) const;

 private:
  friend class TDataSet;
  // Converts v to this column's stored form; raises when it does not fit.
  TVariant Coerce(const TVariant& v) const;
  [[noreturn]] void ConvertError(const std::string& text, const char* what) const;

  TDataSet* FDataSet;  // owner
  std::string FFieldName;
  TFieldType FDataType;
  int FIndex;  // position in the data set's row; -1 while the data set lacks the column
};

}  // namespace db
