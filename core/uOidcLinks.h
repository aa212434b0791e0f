// SPDX-License-Identifier: MIT
#pragma once
// TvixOidcLinks: which user row a person of an identity provider is, by the provider's issuer
// and his subject there (names at a provider may change or be reused; the pair may not). The
// table lives in the database of the user table, made by CreateTable on set-up and at start.
//
//   TvixOidcLinks::CreateTable(conn);
//   TvixOidcLinks links(conn.GetConnectionString());
//   if (auto user = links.Find(issuer, subject)) ...
#include <optional>
#include <string>

namespace db {
class TConnection;
}

namespace sec {

// The table of links from a provider's people to user names; safe to share between threads.
class TvixOidcLinks {
 public:
  static constexpr const char* kTable = "OidcLinks";
  // Creates the table unless it exists. Raises EDatabaseError on failure.
  static void CreateTable(db::TConnection& Connection);

  explicit TvixOidcLinks(std::string ConnectionString);

  // Database errors raise cmp::EDatabaseError from every call.
  std::optional<std::string> Find(const std::string& Issuer, const std::string& Subject) const;
  // Links the person to UserName; false when he is linked already (to whom Find says).
  bool Add(const std::string& Issuer, const std::string& Subject, const std::string& UserName) const;
  // Whether any person is linked to UserName.
  bool Linked(const std::string& UserName) const;
  // Drops the links to UserName; returns how many.
  int64_t RemoveUser(const std::string& UserName) const;
  // For a deleted user: drops his links, so the provider's person does not log in to a later
  // account of the name. Nothing when the database has no such table (a host without single
  // sign-on). Runs in the caller's transaction, if any.
  static void ForgetUser(const std::string& ConnectionString, const std::string& UserName,
                         bool CaseSensitive);

 private:
  std::string FConnectionString;
};

}  // namespace sec
