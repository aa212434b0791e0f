// SPDX-License-Identifier: MIT
#include "core/uOidcLinks.h"

#include "platform/data/Connection.h"
#include "platform/data/Driver.h"
#include "platform/data/Errors.h"

namespace sec {

namespace {

// The links are read by no data set: their writes do not make sessions reload permissions.
std::shared_ptr<db::TConnectionPool> PoolOf(const std::string& cs) {
  return db::TConnectionPool::ForConnectionString(cs);
}

}  // namespace

// The primary key lets Add detect a person who is linked already. UserName is not unique, so
// several persons may share one user; its index serves Linked and RemoveUser.
void TvixOidcLinks::CreateTable(db::TConnection& Connection) {
  Connection.ExecSQL(
      "CREATE TABLE IF NOT EXISTS OidcLinks (Issuer TEXT NOT NULL, Subject TEXT NOT NULL, "
      "UserName TEXT NOT NULL, PRIMARY KEY (Issuer, Subject))");
  Connection.ExecSQL("CREATE INDEX IF NOT EXISTS OidcLinksUserName ON OidcLinks (UserName)");
}

TvixOidcLinks::TvixOidcLinks(std::string ConnectionString)
    : FConnectionString(std::move(ConnectionString)) {}

std::optional<std::string> TvixOidcLinks::Find(const std::string& Issuer,
                                               const std::string& Subject) const {
  return PoolOf(FConnectionString)->Read([&](db::TDriverConnection& c) -> std::optional<std::string> {
    db::TRowBuilder out(1, 2);
    c.Query(db::Sql(c, "SELECT UserName FROM OidcLinks WHERE Issuer = ?1 AND Subject = ?2"),
            {Issuer, Subject}, {db::ftString}, out);
    // The primary key allows at most one row, so any other count means there is no link.
    if (out.Rows.Count != 1) return std::nullopt;
    return std::string(out.Rows.TextOf(out.Rows.Row(0)[0]));
  });
}

// Lets the insert itself decide instead of looking first: when two sessions add the same person at
// once, one gets true and the other false, and LoginOidc then reads the stored name with Find.
// Other errors pass through.
bool TvixOidcLinks::Add(const std::string& Issuer, const std::string& Subject,
                        const std::string& UserName) const {
  try {
    PoolOf(FConnectionString)->Apart([&](db::TDriverConnection& c) {
      return c.Execute(
          db::Sql(c, "INSERT INTO OidcLinks (Issuer, Subject, UserName) VALUES (?1, ?2, ?3)"),
          {Issuer, Subject, UserName});
    });
    return true;
  } catch (const db::EUniqueViolation&) {
    return false;
  }
}

// PasswordBarred relies on this to keep a linked row with an empty stored password from opening by
// password.
bool TvixOidcLinks::Linked(const std::string& UserName) const {
  return PoolOf(FConnectionString)->Read([&](db::TDriverConnection& c) {
    db::TRowBuilder out(1, 2);
    c.Query(db::Sql(c, "SELECT 1 FROM OidcLinks WHERE UserName = ?1 LIMIT 1"), {UserName},
            {db::ftInteger}, out);
    return out.Rows.Count > 0;
  });
}

// Matches the name exactly as stored and drops the links of every person who has it. LoginOidc
// also uses it to undo Add when the user row cannot be posted.
int64_t TvixOidcLinks::RemoveUser(const std::string& UserName) const {
  return PoolOf(FConnectionString)->Apart([&](db::TDriverConnection& c) {
    return c.Execute(db::Sql(c, "DELETE FROM OidcLinks WHERE UserName = ?1"), {UserName});
  });
}

void TvixOidcLinks::ForgetUser(const std::string& ConnectionString, const std::string& UserName,
                               bool CaseSensitive) {
  PoolOf(ConnectionString)->Apart([&](db::TDriverConnection& c) {
    try {
      c.DescribeTable(kTable);
    } catch (const cmp::EDatabaseError&) {
      // Typed explicitly because both returns of the lambda must have the same type as Execute's
      // result.
      return int64_t{0};
    }
    // With CaseSensitive false, deleting "Anna" also drops links stored under "anna".
    return c.Execute(
        db::Sql(c, CaseSensitive ? "DELETE FROM OidcLinks WHERE UserName = ?1"
                                 : "DELETE FROM OidcLinks WHERE lower(UserName) = lower(?1)"),
        {UserName});
  });
}

}  // namespace sec
