// SPDX-License-Identifier: MIT
#pragma once
// TvixPasskeyStore: the registered passkeys, in the table Passkeys of the security database
// (SQLite or PostgreSQL). Binary values are kept as base64url text, times as milliseconds of
// the system clock. Every call is one statement; errors raise cmp::EDatabaseError.
//
//   TvixPasskeyStore::CreateTable(conn);  // at set-up and at start
//   TvixPasskeyStore store(conn.GetConnectionString());
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace db {
class TConnection;
class TConnectionPool;
}  // namespace db

namespace sec {

// One registered passkey; CredentialId and PublicKey are raw bytes.
struct TvixPasskeyRecord {
  std::string CredentialId;
  std::string UserName;
  std::string UserHandle;  // what the authenticator keeps as the account's id (raw bytes)
  std::string Name;        // the owner's label
  std::string RpId;
  std::string PublicKey;  // COSE key
  int64_t Algorithm = 0;
  uint32_t SignCount = 0;
  int64_t CreatedAt = 0;   // ms
  int64_t LastUsedAt = 0;  // ms; 0: never
};

// The passkey rows of one database; cheap to make, shares the database's pool.
class TvixPasskeyStore {
 public:
  explicit TvixPasskeyStore(std::string ConnectionString);

  static void CreateTable(db::TConnection& Connection);
  static constexpr const char* kTable = "Passkeys";

  // False when the credential id is taken already.
  bool Add(const TvixPasskeyRecord& Record);
  std::optional<TvixPasskeyRecord> Find(const std::string& CredentialId);
  // The user's passkeys, oldest first.
  std::vector<TvixPasskeyRecord> OfUser(const std::string& UserName);
  // Records a use; false when the row is gone.
  bool NoteUse(const std::string& CredentialId, uint32_t SignCount, int64_t AtMs);
  // Removes the user's passkey; false when he has none of that id.
  bool Remove(const std::string& UserName, const std::string& CredentialId);
  // Removes every passkey of the user (letter case ignored unless CaseSensitive), inside the
  // calling thread's transaction when one is open; a database without the table has none.
  static void ForgetUser(const std::string& ConnectionString, const std::string& UserName,
                         bool CaseSensitive);
  // Files the user's passkeys under NewName, after removing any left under NewName (a deleted
  // account's), inside the calling thread's transaction when one is open.
  static void RenameUser(const std::string& ConnectionString, const std::string& UserName,
                         const std::string& NewName, bool CaseSensitive);

 private:
  std::shared_ptr<db::TConnectionPool> Pool();
  std::string FConnectionString;
};

}  // namespace sec
