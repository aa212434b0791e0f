// SPDX-License-Identifier: MIT
#include "platform/data/Field.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "platform/components/Exceptions.h"
#include "platform/components/TextUtils.h"
#include "platform/data/DataSet.h"

namespace db {

namespace {

// Converts between the values a data set holds and the types callers ask for. A read fetches the
// current value from the owning data set at each call and converts it, keeping no copy in the
// field. A write goes through SetValue, which checks the state and the column, has Coerce bring
// the value into the column's stored form and hands the result to the data set as pending.
// StoredDateTime shares that conversion without writing. A negative FIndex makes reads give null
// or zero values and makes writes raise.
std::optional<int64_t> ParseInt(const std::string& s) {
  std::string t = cmp::Trim(s);
  int64_t v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // from_chars reports success once it has read a valid beginning, so the end pointer must be
  // checked too: "12abc" yields 12 but stops at "a" and is refused. Numbers beyond 64 bits set ec,
  // and a leading "+" is refused.
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

// from_chars ignores the locale, so the decimal sign is a point everywhere: "1.5" is read, "1,5"
// is refused.
std::optional<double> ParseFloat(const std::string& s) {
  std::string t = cmp::Trim(s);
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

std::optional<bool> ParseBool(const std::string& s) {
  std::string t = cmp::UpperCaseAscii(cmp::Trim(s));
  if (t == "TRUE" || t == "T" || t == "Y" || t == "YES" || t == "1") return true;
  // Blank text counts as false here, whereas ParseInt and ParseFloat refuse it.
  if (t == "FALSE" || t == "F" || t == "N" || t == "NO" || t == "0" || t.empty()) return false;
  return std::nullopt;
}

// Canonical text of a date, time or date-time column: what SQLite stores and PostgreSQL
// accepts. Date-times use a blank, as SQLite's own date functions do.
std::string FormatTemporal(TFieldType t, cmp::TDateTime v) {
  if (t == ftDate) return cmp::DateToIso(v);
  if (t == ftTime) return cmp::TimeToIso(v);
  return cmp::DateToIso(v) + " " + cmp::TimeToIso(v);
}

}  // namespace

// The index is tested first, so the data set is not asked for column -1.
bool TField::IsNull() const { return FIndex < 0 || VarIsNull(FDataSet->CurrentValue(FIndex)); }

TVariant TField::Value() const {
  if (FIndex < 0) return {};
  return FDataSet->CurrentValue(FIndex);
}

TVariant TField::OldValue() const {
  if (FIndex < 0) return {};
  return FDataSet->StoredValue(FIndex);
}

std::string TField::AsString() const {
  if (FIndex < 0) return {};
  if (const TCell* c = FDataSet->CurrentCell(FIndex); c && c->Kind == TCell::kText)
    return std::string(FDataSet->CellText(*c));  // the common case, without a TVariant between
  return VarToStr(FDataSet->CurrentValue(FIndex));
}

int64_t TField::AsInteger() const {
  if (FIndex < 0) return {};
  const TVariant v = FDataSet->CurrentValue(FIndex);
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  // llround rounds halves away from zero, so 2.5 reads as 3 and -2.5 as -3. Coerce is stricter and
  // refuses a fraction when writing to an integer column.
  if (auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(std::llround(*d));
  if (auto* s = std::get_if<std::string>(&v)) {
    if (auto i = ParseInt(*s)) return *i;
    ConvertError(*s, "integer");
  }
  return 0;
}

bool TField::AsBoolean() const {
  if (FIndex < 0) return {};
  const TVariant v = FDataSet->CurrentValue(FIndex);
  if (auto* b = std::get_if<bool>(&v)) return *b;
  if (auto* i = std::get_if<int64_t>(&v)) return *i != 0;
  if (auto* d = std::get_if<double>(&v)) return *d != 0;
  if (auto* s = std::get_if<std::string>(&v)) {
    if (auto b = ParseBool(*s)) return *b;
    ConvertError(*s, "Boolean");
  }
  return false;
}

cmp::TDateTime TField::AsDateTime() const {
  if (FIndex < 0) return {};
  const TVariant v = FDataSet->CurrentValue(FIndex);
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  if (auto* s = std::get_if<std::string>(&v)) {
    if (s->empty()) return 0;
    if (auto dt = cmp::IsoToDateTime(*s)) return *dt;
    ConvertError(*s, "date and time");
  }
  // A Boolean has no reading as a date and raises; null falls through to 0.
  if (std::holds_alternative<bool>(v)) ConvertError(AsString(), "date and time");
  return 0;
}

double TField::AsFloat() const {
  if (FIndex < 0) return {};
  const TVariant v = FDataSet->CurrentValue(FIndex);
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  if (auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  if (auto* s = std::get_if<std::string>(&v)) {
    if (auto d = ParseFloat(*s)) return *d;
    // Date and time columns are written as ISO text, which ParseFloat refuses: in "2024-05-01" it
    // stops after 2024. Such text is then read as a date and returned as its number, so AsFloat
    // and AsDateTime agree on it.
    if (FDataType == ftDate || FDataType == ftTime || FDataType == ftDateTime) return AsDateTime();
    ConvertError(*s, "floating-point");
  }
  return 0;
}

void TField::ConvertError(const std::string& text, const char* what) const {
  throw cmp::EDatabaseError("'" + text + "' is not a valid " + what + " value for field '" +
                            FFieldName + "'");
}

// Null passes unchanged for every column type; whether the column accepts it is not decided here.
// In the number and Boolean branches the other types are tried before std::get<std::string>, which
// would throw if the variant held something else.
TVariant TField::Coerce(const TVariant& v) const {
  if (VarIsNull(v)) return v;
  switch (FDataType) {
    case ftString:
    case ftWideString:
      return VarToStr(v);
    case ftInteger:
      if (std::holds_alternative<int64_t>(v)) return v;
      if (auto* b = std::get_if<bool>(&v)) return int64_t{*b ? 1 : 0};
      if (auto* d = std::get_if<double>(&v)) {
        // The limit lies just under 2^63 (about 9.22e18), so the cast cannot overflow. 3.0 becomes
        // 3, while 3.5, infinity and NaN raise; NaN fails because it never equals itself.
        if (std::trunc(*d) == *d && std::fabs(*d) < 9.2e18) return static_cast<int64_t>(*d);
        ConvertError(VarToStr(v), "integer");
      }
      if (auto i = ParseInt(std::get<std::string>(v))) return *i;
      ConvertError(std::get<std::string>(v), "integer");
    case ftBoolean:
      if (std::holds_alternative<bool>(v)) return v;
      if (auto* i = std::get_if<int64_t>(&v)) return *i != 0;
      if (auto* d = std::get_if<double>(&v)) return *d != 0;
      if (auto b = ParseBool(std::get<std::string>(v))) return *b;
      ConvertError(std::get<std::string>(v), "Boolean");
    case ftFloat:
      if (std::holds_alternative<double>(v)) return v;
      if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
      if (auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
      if (auto d = ParseFloat(std::get<std::string>(v))) return *d;
      ConvertError(std::get<std::string>(v), "floating-point");
    case ftDate:
    case ftTime:
    case ftDateTime:
      // Numbers are taken as TDateTime values and turned into text. Text is parsed and formatted
      // again below, so both end in the same canonical form for the column's type. A Boolean
      // matches none of the tests and raises.
      if (auto* d = std::get_if<double>(&v)) return FormatTemporal(FDataType, *d);
      if (auto* i = std::get_if<int64_t>(&v)) return FormatTemporal(FDataType, static_cast<double>(*i));
      if (auto* s = std::get_if<std::string>(&v)) {
        if (auto dt = cmp::IsoToDateTime(*s)) {
          // A bare time written to a date-time column keeps its day zero as written.
          return FormatTemporal(FDataType, *dt);
        }
      }
      ConvertError(VarToStr(v), "date and time");
    case ftUnknown:
      break;
  }
  return v;
}

void TField::SetValue(const TVariant& v) {
  auto st = FDataSet->State();
  if (st != dsEdit && st != dsInsert)
    throw cmp::EDatabaseError("Field '" + FFieldName + "': the data set is not in edit or insert state");
  if (FIndex < 0) throw cmp::EDatabaseError("Field '" + FFieldName + "' is not part of the open data set");
  // Coerce runs before SetPendingValue is called, so a value that does not fit leaves the pending
  // row as it was.
  FDataSet->SetPendingValue(FIndex, Coerce(v));
}
void TField::SetAsString(const std::string& v) { SetValue(v); }
void TField::SetAsInteger(int64_t v) { SetValue(v); }
void TField::SetAsBoolean(bool v) { SetValue(v); }
void TField::SetAsDateTime(cmp::TDateTime v) {
  // Coerce sees just a double and cannot tell that it is a date: a text column would get the
  // digits of the number, and an unknown one the bare number. The other types take v itself, and
  // the date and time columns format it in Coerce.
  if (FDataType == ftString || FDataType == ftWideString || FDataType == ftUnknown)
    SetValue(FormatTemporal(ftDateTime, v));
  else
    SetValue(v);
}
void TField::SetAsFloat(double v) { SetValue(v); }

// The same choice as in SetAsDateTime must be kept here, or a statement built from this value
// would store something different from an edit. No edit state is needed.
TVariant TField::StoredDateTime(cmp::TDateTime v) const {
  if (FDataType == ftString || FDataType == ftWideString || FDataType == ftUnknown)
    return Coerce(FormatTemporal(ftDateTime, v));
  return Coerce(v);
}

}  // namespace db
