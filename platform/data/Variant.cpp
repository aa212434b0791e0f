// SPDX-License-Identifier: MIT
#include "platform/data/Variant.h"

#include "platform/data/RowSet.h"
#include "platform/components/Exceptions.h"

#include <charconv>

namespace db {

// Turns variants into text, names field types and moves variants in and out of row sets. Text
// cells hold an offset into their row set's Text, so cells and text must change together: AddRow
// lends its contents to a TRowBuilder that appends both, and CopyRow builds a new text block.
std::string VarToStr(const TVariant& v) {
  struct V {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(double d) const {
      char buf[32];
      // This form writes the shortest digits that read back as the same double, so 0.1 stays 0.1.
      // It adds no terminating zero, hence the end taken from r.ptr.
      auto r = std::to_chars(buf, buf + sizeof buf, d);
      return std::string(buf, r.ptr);
    }
  };
  return std::visit(V{}, v);
}

const char* FieldTypeName(TFieldType t) {
  switch (t) {
    case ftString: return "ftString";
    case ftWideString: return "ftWideString";
    case ftInteger: return "ftInteger";
    case ftBoolean: return "ftBoolean";
    case ftDate: return "ftDate";
    case ftTime: return "ftTime";
    case ftDateTime: return "ftDateTime";
    case ftFloat: return "ftFloat";
    case ftUnknown: break;
  }
  return "ftUnknown";
}

void TRowSet::AddRow(const TVariant* values) {
  TRowBuilder b(Width, 2);
  b.Rows = std::move(*this);
  b.BeginRow();
  // Width is still valid after the move above, since moving a plain integer copies it.
  for (size_t i = 0; i < Width; ++i) b.Value(values[i]);
  // The loop has added exactly Width cells, so the count is raised without the check in EndRow.
  ++b.Rows.Count;
  *this = std::move(b.Rows);
}

TRowSet TRowSet::CopyRow(size_t i) const {
  TRowSet r;
  r.Width = Width;
  r.Count = 1;
  const TCell* c = Row(i);
  r.Cells.assign(c, c + Width);
  for (TCell& cell : r.Cells) {
    if (cell.Kind != TCell::kText) continue;
    const uint64_t off = r.Text.size();
    r.Text.append(Text, cell.Off, cell.Len);
    // Offsets are counted anew for the copy: texts at 40 and 90 with lengths 5 and 3 move to 0 and
    // 5.
    cell.Off = off;
  }
  if (i < RowNos.size()) r.RowNos.push_back(RowNos[i]);
  return r;
}

void TRowBuilder::ShapeChanged() const {
  throw cmp::EDatabaseError("The result has other columns than when the data set was opened; close and open it again");
}

void TRowBuilder::Value(const TVariant& v) {
  if (auto* s = std::get_if<std::string>(&v))
    Text(s->data(), s->size());
  else if (auto* i = std::get_if<int64_t>(&v))
    Int(*i);
  else if (auto* b = std::get_if<bool>(&v))
    Bool(*b);
  else if (auto* d = std::get_if<double>(&v))
    Float(*d);
  else
    Null();
}

}  // namespace db
