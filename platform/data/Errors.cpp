/*
 * Turns a driver's raw error into a sentence for the person whose change failed, and raises errors
 * again with context added. UserMessage first settles a lost connection by its type, then looks
 * for known SQLite and PostgreSQL phrases in the message. ColumnOf extracts the column at fault
 * and Words makes it readable; without one a general sentence is used. A message that matches no
 * phrase is returned as it came.
 */
#include "platform/data/Errors.h"

#include <string_view>

#include "platform/components/TextUtils.h"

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
    // A blank goes in only where a capital follows something other than a capital, so "UserID"
    // becomes "user id" and not "user i d". A run of capitals stays one word: "HTTPPort" gives
    // "httpport".
    if (upper && i > 0 && !out.empty() && out.back() != ' ' &&
        !(column[i - 1] >= 'A' && column[i - 1] <= 'Z'))
      out += ' ';
    out += upper ? static_cast<char>(c - 'A' + 'a') : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// SQLite names the column after the message ("... failed: Users.LoginName"); PostgreSQL quotes
// it (null value in column "loginname") or names it in the detail (Key (loginname)=(x)).
std::string ColumnOf(const std::string& msg) {
  auto pos = msg.find("constraint failed: ");
  if (pos != std::string::npos) {
    std::string_view rest(msg);
    // 19 is the length of "constraint failed: ". From "Users.LoginName, Users.Domain" the cut at
    // the comma leaves "Users.LoginName", and dropping everything up to the last dot leaves
    // "LoginName"; only the first of several columns is named.
    rest.remove_prefix(pos + 19);
    rest = rest.substr(0, rest.find_first_of(", \n"));
    auto dot = rest.rfind('.');
    if (dot != std::string_view::npos) rest.remove_prefix(dot + 1);
    return std::string(rest);
  }
  for (std::string_view open : {"column \"", "Key ("}) {
    pos = msg.find(open);
    if (pos == std::string::npos) continue;
    size_t from = pos + open.size();
    size_t to = msg.find_first_of(open.back() == '"' ? "\"" : ")", from);
    if (to == std::string::npos) continue;
    std::string name = msg.substr(from, to - from);
    if (name.size() > 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    // A key over several columns, such as (a, b), is not one name. It is passed over, and the
    // empty result makes UserMessage choose its general wording.
    if (name.find_first_of(",() \"") == std::string::npos) return name;
  }
  return {};
}

}  // namespace

std::string UserMessage(const cmp::EDatabaseError& e) {
  if (dynamic_cast<const EConnectionLost*>(&e))
    return "The database cannot be reached at the moment; please try again.";
  const std::string msg = e.what();
  const std::string m = cmp::LowerCaseAscii(msg);
  auto has = [&m](std::string_view s) { return m.find(s) != std::string::npos; };
  // The column is taken from the message as written, not from the lower-cased copy, because Words
  // needs the capitals to find word breaks.
  const std::string column = Words(ColumnOf(msg));
  if (has("not null constraint failed") || has("violates not-null constraint")) {
    if (column.empty()) return "The change could not be saved: a required value is missing.";
    return "The " + column + " must not be empty.";
  }
  if (has("unique constraint failed") || has("violates unique constraint")) {
    if (column.empty()) return "The change could not be saved: the value is already in use.";
    return "Another entry already has this " + column + ".";
  }
  if (has("foreign key constraint"))
    return "The change could not be saved: it refers to an entry that does not exist, or other "
           "entries still refer to it.";
  if (has("check constraint"))
    return "The change could not be saved: a value is not allowed.";
  if (has("database is locked") || has("database is busy") || has("deadlock detected") ||
      has("could not serialize access"))
    return "The database is busy; please try again.";
  // Others (a missing column, a value that does not convert) already say what is wrong.
  return msg;
}

void RethrowWithContext(const std::string& context) {
  try {
    // Raises the exception being handled so that the handlers below can tell its type.
    // EConnectionLost must be caught first: as a derived class it would also match the second
    // handler and lose the type the pool's retry depends on.
    throw;
  } catch (const EConnectionLost& e) {
    throw EConnectionLost(context + ": " + e.what());
  } catch (const cmp::EDatabaseError& e) {
    throw cmp::EDatabaseError(context + ": " + e.what());
  }
}

}  // namespace db
