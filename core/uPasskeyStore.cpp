// SPDX-License-Identifier: MIT
#include "core/uPasskeyStore.h"

#include "core/uPasskey.h"
#include "platform/components/TextUtils.h"
#include "platform/data/Connection.h"
#include "platform/data/Driver.h"

namespace sec {

namespace {

// Passkey rows are read and written through a connection pool looked up by connection string, the
// only state a store object holds. Select builds the queries that return rows and decodes their
// binary columns; the writers encode the same columns, so an id has to pass through
// Base64UrlEncode before it can match a stored one. The row statements run in lambdas handed to
// the pool, and Add, NoteUse and Remove report success when exactly one row was affected.
// ForgetUser and RenameUser work without a store object and take a missing table to mean that
// there is nothing to change.
constexpr const char* kColumns =
    "CredentialId, UserName, UserHandle, Name, RpId, PublicKey, Algorithm, SignCount, CreatedAt, "
    "LastUsedAt";
// Has to equal the number of names in kColumns and of types given to Query in Select, whose cell
// indexes 0 to 9 follow the same order.
constexpr size_t kColumnCount = 10;

// The result type is whatever op returns, so a lambda with several returns must give the same type
// in each; hence int64_t{0} in the branches for a missing table.
template <class F>
auto Run(db::TConnectionPool& pool, F&& op) {
  return pool.Apart(std::forward<F>(op));
}

// The where text is pasted into the statement, so it must be fixed text with numbered
// placeholders, and values go in params. It may carry an ORDER BY as well, as OfUser's does.
std::vector<TvixPasskeyRecord> Select(db::TConnectionPool& pool, const std::string& where,
                                      const std::vector<db::TVariant>& params) {
  return Run(pool, [&](db::TDriverConnection& c) {
    db::TRowBuilder out(kColumnCount, 10000);
    c.Query(Sql(c, std::string("SELECT ") + kColumns + " FROM Passkeys WHERE " + where), params,
            {db::ftString, db::ftString, db::ftString, db::ftString, db::ftString, db::ftString,
             db::ftInteger, db::ftInteger, db::ftInteger, db::ftInteger},
            out);
    std::vector<TvixPasskeyRecord> rows;
    for (size_t i = 0; i < out.Rows.Count; ++i) {
      const db::TCell* r = out.Rows.Row(i);
      auto text = [&](int k) { return std::string(out.Rows.TextOf(r[k])); };
      // Text that is not valid base64url yields an empty string, so one damaged value does not
      // make the whole query fail.
      auto bytes = [&](int k) { return Base64UrlDecode(text(k)).value_or(std::string()); };
      auto num = [&](int k) { return r[k].Kind == db::TCell::kInt ? r[k].I : int64_t{0}; };
      TvixPasskeyRecord p;
      p.CredentialId = bytes(0);
      p.UserName = text(1);
      p.UserHandle = bytes(2);
      p.Name = text(3);
      p.RpId = text(4);
      p.PublicKey = bytes(5);
      p.Algorithm = num(6);
      // The column is BIGINT because a uint32_t count can reach 4294967295, past a signed 32-bit
      // integer; Add and NoteUse widen it and this narrows it back.
      p.SignCount = static_cast<uint32_t>(num(7));
      p.CreatedAt = num(8);
      p.LastUsedAt = num(9);
      rows.push_back(std::move(p));
    }
    return rows;
  });
}

}  // namespace

TvixPasskeyStore::TvixPasskeyStore(std::string ConnectionString)
    : FConnectionString(std::move(ConnectionString)) {}

std::shared_ptr<db::TConnectionPool> TvixPasskeyStore::Pool() {
  return db::TConnectionPool::ForConnectionString(FConnectionString);
}

void TvixPasskeyStore::CreateTable(db::TConnection& Connection) {
  // The same text on both databases.
  Connection.ExecSQL(
      "CREATE TABLE IF NOT EXISTS Passkeys (CredentialId TEXT NOT NULL PRIMARY KEY, "
      "UserName TEXT NOT NULL, UserHandle TEXT NOT NULL, Name TEXT NOT NULL, RpId TEXT NOT NULL, "
      "PublicKey TEXT NOT NULL, Algorithm INTEGER NOT NULL, SignCount BIGINT NOT NULL, "
      "CreatedAt BIGINT NOT NULL, LastUsedAt BIGINT NOT NULL)");
  // Serves the exact comparisons on UserName. The lower(UserName) form used when letter case is
  // ignored cannot use this plain index.
  Connection.ExecSQL("CREATE INDEX IF NOT EXISTS PasskeysUserName ON Passkeys (UserName)");
}

bool TvixPasskeyStore::Add(const TvixPasskeyRecord& p) {
  return Run(*Pool(), [&](db::TDriverConnection& c) {
    // A taken CredentialId inserts nothing, so the count is 0 and Add returns false, with the
    // existing row and its owner unchanged.
    return c.Execute(Sql(c, std::string("INSERT INTO Passkeys (") + kColumns +
                                ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
                                "ON CONFLICT (CredentialId) DO NOTHING"),
                     {Base64UrlEncode(p.CredentialId), p.UserName, Base64UrlEncode(p.UserHandle),
                      p.Name, p.RpId, Base64UrlEncode(p.PublicKey), p.Algorithm,
                      static_cast<int64_t>(p.SignCount), p.CreatedAt, p.LastUsedAt}) == 1;
  });
}

std::optional<TvixPasskeyRecord> TvixPasskeyStore::Find(const std::string& CredentialId) {
  std::vector<TvixPasskeyRecord> rows =
      Select(*Pool(), "CredentialId = ?1", {Base64UrlEncode(CredentialId)});
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

std::vector<TvixPasskeyRecord> TvixPasskeyStore::OfUser(const std::string& UserName) {
  // CredentialId breaks ties between passkeys created in the same millisecond, which keeps the
  // order the same from call to call.
  return Select(*Pool(), "UserName = ?1 ORDER BY CreatedAt, CredentialId", {UserName});
}

bool TvixPasskeyStore::NoteUse(const std::string& CredentialId, uint32_t SignCount, int64_t AtMs) {
  return Run(*Pool(), [&](db::TDriverConnection& c) {
    // Values bind by number, so the id stays first in the list although ?1 comes last in the text.
    // The count is stored as given; comparing it with the old one is up to the caller.
    return c.Execute(Sql(c,
                         "UPDATE Passkeys SET SignCount = ?2, LastUsedAt = ?3 WHERE "
                         "CredentialId = ?1"),
                     {Base64UrlEncode(CredentialId), static_cast<int64_t>(SignCount), AtMs}) == 1;
  });
}

bool TvixPasskeyStore::Remove(const std::string& UserName, const std::string& CredentialId) {
  return Run(*Pool(), [&](db::TDriverConnection& c) {
    // Both conditions are needed: with the id alone, a user could remove another account's
    // passkey.
    return c.Execute(Sql(c, "DELETE FROM Passkeys WHERE CredentialId = ?1 AND UserName = ?2"),
                     {Base64UrlEncode(CredentialId), UserName}) == 1;
  });
}

void TvixPasskeyStore::ForgetUser(const std::string& ConnectionString, const std::string& UserName,
                                  bool CaseSensitive) {
  std::shared_ptr<db::TConnectionPool> pool =
      db::TConnectionPool::ForConnectionString(ConnectionString);
  Run(*pool, [&](db::TDriverConnection& c) {
    try {
      // Looks for the table before deleting, because on PostgreSQL a failed DELETE would leave the
      // surrounding transaction unusable.
      c.DescribeTable(kTable);
    } catch (const cmp::EDatabaseError&) {
      return int64_t{0};  // a host without passkeys; the look-up leaves a transaction usable
    }
    return c.Execute(
        Sql(c, CaseSensitive ? "DELETE FROM Passkeys WHERE UserName = ?1"
                             : "DELETE FROM Passkeys WHERE lower(UserName) = lower(?1)"),
        {UserName});
  });
}

void TvixPasskeyStore::RenameUser(const std::string& ConnectionString, const std::string& UserName,
                                  const std::string& NewName, bool CaseSensitive) {
  std::shared_ptr<db::TConnectionPool> pool =
      db::TConnectionPool::ForConnectionString(ConnectionString);
  Run(*pool, [&](db::TDriverConnection& c) {
    try {
      c.DescribeTable(kTable);
    } catch (const cmp::EDatabaseError&) {
      return int64_t{0};
    }
    // Used twice with a different ?1: NewName in the DELETE, UserName in the UPDATE. Renaming ann
    // to bob first removes rows left under bob, then refiles ann's. Ignoring case, ann to Ann must
    // skip the DELETE, since its match would hit the very rows to be kept.
    const char* match = CaseSensitive ? "UserName = ?1" : "lower(UserName) = lower(?1)";
    // A change of letter case alone keeps every row: only the spelling is rewritten.
    if (CaseSensitive || cmp::FoldCase(UserName) != cmp::FoldCase(NewName))
      c.Execute(Sql(c, std::string("DELETE FROM Passkeys WHERE ") + match), {NewName});
    return c.Execute(Sql(c, std::string("UPDATE Passkeys SET UserName = ?2 WHERE ") + match),
                     {UserName, NewName});
  });
}

}  // namespace sec
