// SPDX-License-Identifier: MIT
#pragma once
// Errors of the data layer that callers handle differently from other database errors. The
// drivers raise them from the engine's own codes (SQLSTATE, SQLite's extended result codes),
// with the table and column where the engine names them; nothing here reads message text.
//
//   try { table->Post(); }
//   catch (const db::EUniqueViolation& e) { ... e.Column() ... }
//   catch (const cmp::EDatabaseError& e) { status->SetCaption(db::UserMessage(e)); }
#include <string>

#include "platform/components/Exceptions.h"

namespace db {

// A write refused by a constraint of the schema: a value another row has already.
class EUniqueViolation : public cmp::EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};
// A write that leaves a required column empty.
class ENotNullViolation : public cmp::EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};
// A write that refers to a row that does not exist, or removes one others refer to.
class EForeignKeyViolation : public cmp::EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};
// A write whose value a check of the schema refuses.
class ECheckViolation : public cmp::EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

// Another connection held what the statement needed for longer than the driver waits (a lock,
// a serialization conflict, a deadlock); the same statement may succeed when tried again.
class EDatabaseBusy : public cmp::EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

// The database has no room left for the write; nothing of the statement was kept.
class EDiskFull : public cmp::EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

// The database cannot be reached: the connection broke (the server went away or restarted)
// or a new one was refused. Raised by drivers; the pool then drops its idle connections, and
// a read runs once more on a fresh connection.
class EConnectionLost : public cmp::EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

// Whether the error says the database cannot serve at the moment (unreachable, busy, full)
// rather than that the request was wrong: the same request may succeed later.
bool IsOutage(const cmp::EDatabaseError& e);

// Requires: called inside a catch block of a cmp::EDatabaseError. Raises it again with
// "context: " before its message, keeping its type, table and column.
[[noreturn]] void RethrowWithContext(const std::string& context);

// A short sentence for the person whose change the database refused: a missing required value,
// a duplicate, a broken reference, a refused value, a busy, full or unreachable database. The
// drivers' own message (hosts, files, tables, SQL) is for the log. Other errors keep their
// message: ours already name what is wrong (a missing column, a value that does not convert).
std::string UserMessage(const cmp::EDatabaseError& e);

}  // namespace db
