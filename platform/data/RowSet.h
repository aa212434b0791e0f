// SPDX-License-Identifier: MIT
#pragma once
// Rows as a driver reads them: one block of small cells per page, with the text of every cell
// in one buffer beside it, so reading ahead costs no allocation per row or per value.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Variant.h"

namespace db {

// One cell of a TRowSet: its kind and value (text in the row set's text block).
struct TCell {
  enum TKind : uint8_t { kNull, kText, kInt, kBool, kFloat };
  TKind Kind = kNull;
  uint32_t Len = 0;  // text: its length in TRowSet::Text
  union {
    int64_t I = 0;
    double D;
    bool B;
    uint64_t Off;  // text: its offset in TRowSet::Text
  };
};

// Rows of cells in one block of memory, as a driver hands them over.
class TRowSet {
 public:
  size_t Width = 0;  // cells per row
  size_t Count = 0;
  std::vector<TCell> Cells;
  std::string Text;
  std::vector<int64_t> RowNos;  // a query's row numbers, one per row

  const TCell* Row(size_t i) const { return Cells.data() + i * Width; }
  std::string_view TextOf(const TCell& c) const { return {Text.data() + c.Off, c.Len}; }
  TVariant Value(const TCell& c) const {
    switch (c.Kind) {
      case TCell::kText: return std::string(TextOf(c));
      case TCell::kInt: return c.I;
      case TCell::kBool: return c.B;
      case TCell::kFloat: return c.D;
      case TCell::kNull: break;
    }
    return {};
  }
  // Appends one row of values (Width of them).
  void AddRow(const TVariant* values);
  // Row i alone, with its row number.
  TRowSet CopyRow(size_t i) const;
};

// Fills a row set as a driver reads a result: per row BeginRow, one call per cell in column
// order, then EndRow. With RowNoFirst the first column is a row number kept beside the row.
class TRowBuilder {
 public:
  TRowBuilder(size_t width, size_t limit, bool rowNoFirst = false)
      : FLimit(limit), FRowNoFirst(rowNoFirst) {
    Rows.Width = width;
    Rows.Cells.reserve(std::min<size_t>(limit, 4096) * width);
  }
  void BeginRow() { FFirst = FRowNoFirst; }
  void Null() { Put().Kind = TCell::kNull; }
  void Int(int64_t v) {
    if (FFirst) {
      FFirst = false;
      Rows.RowNos.push_back(v);
      return;
    }
    TCell& c = Put();
    c.Kind = TCell::kInt;
    c.I = v;
  }
  void Bool(bool v) {
    TCell& c = Put();
    c.Kind = TCell::kBool;
    c.B = v;
  }
  void Float(double v) {
    TCell& c = Put();
    c.Kind = TCell::kFloat;
    c.D = v;
  }
  void Text(const char* p, size_t n) {
    TCell& c = Put();
    c.Kind = TCell::kText;
    c.Off = Rows.Text.size();
    c.Len = static_cast<uint32_t>(n);
    Rows.Text.append(p, n);
  }
  void Value(const TVariant& v);
  // The row is complete; false once the limit is reached. Raises EDatabaseError when the
  // row had another number of cells than the result was opened with (its table changed).
  bool EndRow() {
    if (Rows.Cells.size() != (Rows.Count + 1) * Rows.Width) ShapeChanged();
    return ++Rows.Count < FLimit;
  }

  TRowSet Rows;

 private:
  [[noreturn]] void ShapeChanged() const;
  TCell& Put() {
    FFirst = false;
    return Rows.Cells.emplace_back();
  }
  size_t FLimit;
  bool FRowNoFirst;
  bool FFirst = false;
};

}  // namespace db
