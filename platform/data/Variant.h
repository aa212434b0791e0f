#pragma once
// Values that cross the data-access layer: a cell read from or written to a row, a key value
// passed to Locate, a parameter bound to a statement.
#include <cstdint>
#include <string>
#include <variant>

namespace db {

// monostate is SQL NULL.
using TVariant = std::variant<std::monostate, std::string, int64_t, bool, double>;

inline bool VarIsNull(const TVariant& v) { return std::holds_alternative<std::monostate>(v); }
// Text form: null is empty, Booleans are "True"/"False", floats the shortest exact form.
std::string VarToStr(const TVariant& v);

// What a column holds, as the layer reports it. Every column of a table or query maps to one
// of these; the per-driver mapping lives beside each driver's type inspection.
enum class TFieldType {
  ftUnknown,
  ftString,
  ftWideString,
  ftInteger,
  ftBoolean,
  ftDate,
  ftTime,
  ftDateTime,
  ftFloat,
};
using enum TFieldType;

const char* FieldTypeName(TFieldType t);

}  // namespace db
