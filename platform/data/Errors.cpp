// SPDX-License-Identifier: MIT
#include "platform/data/Errors.h"

#include <string_view>

namespace db {

namespace {

// "LoginName", "login_name" -> "login name": a column named for people to read.
std::string Words(std::string_view column) {
  std::string out;
  for (size_t i = 0; i < column.size(); ++i) {
    char c = column[i];
    if (c == '_' || c == ' ') {
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    bool upper = c >= 'A' && c <= 'Z';
    // A blank goes in only where a capital follows something other than a capital, so a run of
    // capitals stays one word: "UserID" gives "user id" and "XMLFile" gives "xmlfile". The test of
    // out.back() keeps "Login_Name" from getting two blanks.
    if (upper && i > 0 && !out.empty() && out.back() != ' ' &&
        !(column[i - 1] >= 'A' && column[i - 1] <= 'Z'))
      out += ' ';
    out += upper ? static_cast<char>(c - 'A' + 'a') : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

enum class TKind { Unique, NotNull, ForeignKey, Check, Busy, DiskFull, ConnectionLost, Other };

// The casts also match classes derived from those listed; a plain EDatabaseError ends as Other. A
// new error class needs a line here and a case in RethrowWithContext, or it is raised again as the
// base class and IsOutage answers false for it.
TKind KindOf(const cmp::EDatabaseError& e) {
  if (dynamic_cast<const EUniqueViolation*>(&e)) return TKind::Unique;
  if (dynamic_cast<const ENotNullViolation*>(&e)) return TKind::NotNull;
  if (dynamic_cast<const EForeignKeyViolation*>(&e)) return TKind::ForeignKey;
  if (dynamic_cast<const ECheckViolation*>(&e)) return TKind::Check;
  if (dynamic_cast<const EDatabaseBusy*>(&e)) return TKind::Busy;
  if (dynamic_cast<const EDiskFull*>(&e)) return TKind::DiskFull;
  if (dynamic_cast<const EConnectionLost*>(&e)) return TKind::ConnectionLost;
  return TKind::Other;
}

template <class E>
[[noreturn]] void Raise(const std::string& context, const cmp::EDatabaseError& e) {
  // This builds a new exception, so just the message, table and column carry over. Context
  // "Saving" and message "locked" give "Saving: locked".
  throw E(context + ": " + e.what(), e.Table(), e.Column());
}

}  // namespace

bool IsOutage(const cmp::EDatabaseError& e) {
  switch (KindOf(e)) {
    case TKind::Busy:
    case TKind::DiskFull:
    case TKind::ConnectionLost:
      return true;
    default:
      return false;
  }
}

std::string UserMessage(const cmp::EDatabaseError& e) {
  // The result is empty when the error names no column, or one made of separators alone; the
  // NotNull and Unique cases then choose a sentence without a column.
  const std::string column = Words(e.Column());
  switch (KindOf(e)) {
    case TKind::NotNull:
      if (column.empty()) return "The change could not be saved: a required value is missing.";
      return "The " + column + " must not be empty.";
    case TKind::Unique:
      if (column.empty()) return "The change could not be saved: the value is already in use.";
      return "Another entry already has this " + column + ".";
    case TKind::ForeignKey:
      return "The change could not be saved: it refers to an entry that does not exist, or other "
             "entries still refer to it.";
    case TKind::Check:
      return "The change could not be saved: a value is not allowed.";
    case TKind::Busy:
      return "The database is busy; please try again.";
    case TKind::DiskFull:
      return "The disk is full; nothing was saved.";
    case TKind::ConnectionLost:
      return "The database cannot be reached; please try again in a moment.";
    case TKind::Other:
      break;
  }
  // A missing column, a value that does not convert: ours already say what is wrong.
  return e.what();
}

void RethrowWithContext(const std::string& context) {
  try {
    // Raising the current exception again lets the handler below look at its type. With no
    // exception being handled, this statement ends the program through std::terminate. An
    // exception of another family leaves the function unchanged, without the context.
    throw;
  } catch (const cmp::EDatabaseError& e) {
    switch (KindOf(e)) {
      // Raise does not return, so these cases need no break and cannot fall into the next one.
      case TKind::Unique: Raise<EUniqueViolation>(context, e);
      case TKind::NotNull: Raise<ENotNullViolation>(context, e);
      case TKind::ForeignKey: Raise<EForeignKeyViolation>(context, e);
      case TKind::Check: Raise<ECheckViolation>(context, e);
      case TKind::Busy: Raise<EDatabaseBusy>(context, e);
      case TKind::DiskFull: Raise<EDiskFull>(context, e);
      case TKind::ConnectionLost: Raise<EConnectionLost>(context, e);
      case TKind::Other: break;
    }
    Raise<cmp::EDatabaseError>(context, e);
  }
}

}  // namespace db
