// SPDX-License-Identifier: MIT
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

// What a column holds, as the layer reports it. Column types map to field types as follows
// (the drivers implement this table; keep them in step with it):
//
//   field type    SQLite declared type                    PostgreSQL type
//   ftString      TEXT, VARCHAR(n), CHAR(n), CLOB,        text, varchar, char (bpchar),
//                 STRING, CHARACTER                       name, citext
//   ftWideString  NVARCHAR(n), NCHAR(n), NTEXT, NCLOB     -
//   ftInteger     INTEGER, INT, BIGINT, SMALLINT,         smallint, integer, bigint, oid
//                 TINYINT, MEDIUMINT
//   ftBoolean     BOOLEAN, BOOL, BIT                      boolean
//   ftDate        DATE                                    date
//   ftTime        TIME                                    time, timetz
//   ftDateTime    DATETIME, TIMESTAMP                     timestamp, timestamptz
//   ftFloat       REAL, FLOAT, DOUBLE [PRECISION],        real, double precision, numeric
//                 NUMERIC, DECIMAL
//   ftUnknown     anything else (BLOB, no type)           anything else (bytea, uuid, ...)
//
// Other SQLite declarations follow SQLite's affinity rules: a type containing INT is
// ftInteger; CHAR, CLOB or TEXT ftString; REAL, FLOA or DOUB ftFloat. ftUnknown columns read
// as they are stored.
//
// How SQLite stores them (its own date functions read these forms, and PostgreSQL takes and
// gives the same text): Booleans as the integers 0 and 1; dates as text YYYY-MM-DD; times as
// HH:MM:SS or HH:MM:SS.mmm; date-times as YYYY-MM-DD HH:MM:SS[.mmm], with a blank. A
// PostgreSQL time zone is dropped on reading (TDateTime is local time).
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
