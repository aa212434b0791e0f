// SPDX-License-Identifier: MIT
#pragma once
// The demo's two databases: security (users, groups, membership, permissions and the main
// form's policies) and contacts (the customer table). By default they are the SQLite files
// security.db and contacts.db in the data folder; either can be a PostgreSQL database instead,
// which several servers share. Both are made from the seed scripts embedded in the program when
// they are missing.
#include <string>
#include <vector>

#include "core/uDirectory.h"
#include "core/uOidc.h"
#include "core/uLoginThrottle.h"
#include "core/uSecretBox.h"

namespace demo {

// The folder the sessions open their databases in. Set once at start-up, before the server
// starts; the default is "Data" beside the program.
void SetDataFolder(const std::string& Folder);
std::string DataFolder();
// DataFolder, made (owner-only) when missing; raises cmp::Exception when it cannot be.
std::string EnsureDataFolder();

// Connection strings of the two databases in a folder.
std::string SecurityConnectionString(const std::string& Folder);
std::string ContactsConnectionString(const std::string& Folder);

// The databases the sessions open, set once at start-up: a "postgresql://" URI, or empty for
// the SQLite file in the data folder.
void SetSecurityDatabase(const std::string& ConnectionString);
void SetContactsDatabase(const std::string& ConnectionString);
std::string SecurityDatabase();
std::string ContactsDatabase();

// Creates whichever of the two configured databases is missing: the SQLite files as below, and
// on PostgreSQL the tables, their indexes and the seed rows in one transaction under a lock in
// that database, so servers starting at once on an empty database leave exactly one seed.
// Returns the number of databases created.
int CreateConfiguredDatabases();
// Brings the configured security database up to date: adds the tables that came after it was
// first made (LoginFailures, SecondFactors, RecoveryCodes), on PostgreSQL under the seed's lock. Every step may run again.
// Raises cmp::EDatabaseError on failure.
void MigrateSecurityDatabase();

// The login throttle every session uses, set once at start-up: its counts in the process's
// memory or, shared, in the security database's LoginFailures table; device cookies signed
// with the key given, or none when it is null. Enabled, with the default limits.
void SetLoginThrottle(bool Shared, std::shared_ptr<const sec::TvixDeviceCookies> Devices);
sec::TvixLoginThrottleSettings LoginThrottle();
// The directory every session's manager sends names without a local password to, set once at
// start-up; null (the default): none.
void SetDirectory(std::shared_ptr<const sec::TvixDirectory> Directory);
std::shared_ptr<const sec::TvixDirectory> Directory();
// The identity provider of every session's "Log in with ..." button, set once at start-up;
// null (the default): none, and no button.
void SetOidc(std::shared_ptr<sec::TvixOidcProvider> Provider);
std::shared_ptr<sec::TvixOidcProvider> Oidc();

// The second factor every session uses, set once at start-up: the key its seeds are sealed
// with (none: nobody can enrol) and the permissions and groups whose users must use it.
void SetSecondFactor(std::shared_ptr<const sec::TvixSecretBox> Key,
                     std::vector<std::string> RequiredBy);
std::shared_ptr<const sec::TvixSecretBox> SecondFactorKey();
std::vector<std::string> SecondFactorRequiredBy();

// Reads and writes (a write that changes nothing, rolled back) each configured database, so a
// server that could only answer errors does not start. Raises cmp::EDatabaseError or
// cmp::Exception saying which database and why: corrupt, read-only, unreachable.
void CheckConfiguredDatabases();

// A connection string fit to print: a password in it is replaced by "***".
std::string PrintableConnectionString(const std::string& ConnectionString);

// Creates the folder and whichever of the two databases is missing. Each file appears whole or
// not at all (it is built under another name and linked into place); a file that another
// process made meanwhile is kept. Demo passwords are stored through
// the security manager's password store, so they are hashes on disk. Raises cmp::Exception or
// cmp::EDatabaseError on failure. Returns the number of databases created.
int CreateDemoDatabases(const std::string& Folder);

// Splits a script into statements at the semicolons outside quotes; "--" comments are dropped.
std::vector<std::string> SplitSqlScript(const std::string& Script);

}  // namespace demo
