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

}  // namespace db
