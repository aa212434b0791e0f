#pragma once
// The platform's exceptions. Misconfiguration raises Exception with a fixed message; data
// errors raise EDatabaseError and pass through unchanged.
#include <stdexcept>
#include <string>

namespace cmp {

// The platform's general exception: misconfiguration and misuse, with the message a person reads.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A data error: what a database refused or could not do; its typed descendants say which kind.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// A value read or written as a type it does not have.
class EInvalidCast : public Exception {
 public:
  using Exception::Exception;
};

// Assigning one persistent to another of a kind it cannot take.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A duplicate or invalid component name.
class EComponentError : public Exception {
 public:
  using Exception::Exception;
};

// An unknown published property, or a value of the wrong kind for it.
class EPropertyError : public Exception {
 public:
  using Exception::Exception;
};

// A form file that cannot be read; the message names the property path or JSON position.
class EReadError : public Exception {
 public:
  using Exception::Exception;
};

// A form that cannot be written as a form file; the message names the component.
class EWriteError : public Exception {
 public:
  using Exception::Exception;
};

// An index outside a list or collection.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace cmp
