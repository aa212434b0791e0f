// SPDX-License-Identifier: MIT
#pragma once
// The platform's exceptions. Misconfiguration raises Exception with a fixed message; data
// errors raise EDatabaseError and pass through unchanged.
#include <stdexcept>
#include <string>
#include <utility>

namespace cmp {

// The platform's general exception: misconfiguration and misuse, with the message a person reads.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A data error: what a database refused or could not do; its typed descendants say which kind.
// Table and column are what the database named with the error; either may be empty.
class EDatabaseError : public Exception {
 public:
  explicit EDatabaseError(const std::string& message, std::string table = {}, std::string column = {})
      : Exception(message), FTable(std::move(table)), FColumn(std::move(column)) {}
  const std::string& Table() const { return FTable; }
  const std::string& Column() const { return FColumn; }

 private:
  std::string FTable, FColumn;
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
