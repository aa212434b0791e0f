// SPDX-License-Identifier: MIT
#pragma once
// Logins against the organisation's directory (LDAP, Active Directory). A TvixDirectory holds
// how to reach it; the security managers of every session share one (SetDirectory) and send it
// the names that have no password of their own in the user table. Each check opens its own
// connection, so checks run side by side and a directory that is slow holds only its caller,
// never the threads that hash passwords.
//
//   sec::TvixDirectorySettings s;
//   s.Uris = {"ldap://dir.example.org"};
//   s.SearchBase = "ou=people,dc=example,dc=org";
//   s.BindDn = "cn=reader,dc=example,dc=org";
//   s.BindPassword = sec::ReadSecretFile("/etc/korvel/ldap-bind-password");
//   manager->SetDirectory(std::make_shared<sec::TvixDirectory>(s));
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sec {

class TvixGroupBindary;

// Where the directory is and how a person and his groups are found in it.
struct TvixDirectorySettings {
  // ldap:// or ldaps:// URIs, tried in order until one answers.
  std::vector<std::string> Uris;
  // On ldap://, StartTLS is required unless this is off (then the password crosses the
  // network in the clear). The server's certificate is always checked.
  bool StartTls = true;
  // PEM file of the CAs that may sign the server's certificate; empty: the system's.
  std::string CaFile;
  std::string SearchBase;
  // %s stands for the typed name, escaped; (sAMAccountName=%s) for Active Directory.
  std::string SearchFilter = "(uid=%s)";
  // The service account that searches; empty searches anonymously. Its password is never
  // logged or shown.
  std::string BindDn;
  std::string BindPassword;
  // A whole check at most, connecting included.
  std::chrono::milliseconds Timeout{3000};
  // The person's attribute naming his groups by DN; empty reads none.
  std::string GroupAttribute = "memberOf";
  // Non-empty: groups are also searched for there, %d standing for the person's DN, escaped.
  std::string GroupBase;
  std::string GroupFilter =
      "(|(&(objectClass=groupOfNames)(member=%d))(&(objectClass=groupOfUniqueNames)"
      "(uniqueMember=%d)))";
  // A directory group (its DN or its cn, ignoring case) to the manager's group it stands for.
  // A group without an entry stands for the manager's group of its own cn.
  std::vector<std::pair<std::string, std::string>> GroupMap;
  // Non-empty: only members of this directory group (DN or cn) may log in.
  std::string RequiredGroup;
  // Told why, whenever a check finds no usable server: for the host's log.
  std::function<void(const std::string& Detail)> OnUnavailable;
};

// The outcome of checking a name and password against the directory.
struct TvixDirectoryAnswer {
  enum TOutcome {
    daAccepted,     // the password is his
    daRefused,      // no such person, several, or a wrong password
    daNotMember,    // the password is his, but he is not in the required group
    daUnavailable,  // no server answered in time, or one refused the connection or account
  };
  TOutcome Outcome = daRefused;
  std::string Dn;
  std::string FullName;             // displayName, else cn
  std::vector<std::string> Groups;  // mapped to the manager's group names, distinct
  std::string Detail;               // for the operator when unavailable; never a password
};

// The text of a file holding a secret, without its trailing line break. Raises cmp::Exception
// naming the file when it cannot be read.
std::string ReadSecretFile(const std::string& Path);

// Value escaped for a search filter: * ( ) \ and NUL as \2a \28 \29 \5c \00.
std::string EscapeFilterValue(const std::string& Value);

// A directory that checks logins; safe to share between threads.
class TvixDirectory {
 public:
  // Raises cmp::Exception on settings that cannot work: no URI, a URI that is not ldap:// or
  // ldaps://, no search base, a filter without %s.
  explicit TvixDirectory(TvixDirectorySettings Settings);

  // Searches for the person as the service account, reads his groups, then binds as him with
  // Password. An empty name or password is refused unasked: to a directory an empty password
  // is an anonymous bind, which succeeds.
  TvixDirectoryAnswer Check(const std::string& UserName, const std::string& Password) const;

  const TvixDirectorySettings& Settings() const { return FSettings; }

 private:
  TvixDirectoryAnswer Ask(const std::string& UserName, const std::string& Password) const;

  TvixDirectorySettings FSettings;
};

// The permissions of the manager's groups Groups names, found in the group table ignoring case
// and then in the group permission table, in that table's order; names the group table lacks
// grant nothing.
std::vector<std::string> DirectoryGroupPermissions(TvixGroupBindary& Groups,
                                                   const std::vector<std::string>& Names);

// What a directory user is told when no directory server answers.
inline constexpr const char* kDirectoryUnavailable =
    "The directory cannot be reached; try again shortly.";

}  // namespace sec
