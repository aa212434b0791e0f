#pragma once
// Errors of the data layer that callers handle differently from other database errors.
#include <string>

#include "platform/components/Exceptions.h"

namespace db {

// The physical connection broke (the server went away or restarted). Raised by drivers; the
// pool then drops its idle connections, and a read runs once more on a fresh connection.
class EConnectionLost : public cmp::EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

// Requires: called inside a catch block of a cmp::EDatabaseError. Raises it again with
// "context: " before its message, keeping its type (EConnectionLost or EDatabaseError).
[[noreturn]] void RethrowWithContext(const std::string& context);

// A short sentence for the person whose change the database refused: a missing required value,
// a duplicate, a broken reference, a refused value, a busy or unreachable database. The
// drivers' own message (tables, columns, SQL) is for the log. Other errors keep their message:
// ours already name what is wrong (a missing column, a value that does not convert).
std::string UserMessage(const cmp::EDatabaseError& e);

}  // namespace db
