#pragma once
// The demo's data folder and its two SQLite databases: security.db (users, groups, membership,
// permissions and the main form's policies) and contacts.db (the customer table). Both are made
// from the seed scripts embedded in the program when they are missing.
#include <string>
#include <vector>

namespace demo {

// The folder the sessions open their databases in. Set once at start-up, before the server
// starts; the default is "Data" beside the program.
void SetDataFolder(const std::string& Folder);
std::string DataFolder();

// Connection strings of the two databases in a folder.
std::string SecurityConnectionString(const std::string& Folder);
std::string ContactsConnectionString(const std::string& Folder);

// Creates the folder and whichever of the two databases is missing. Each file appears whole or
// not at all (it is built under another name and linked into place); a file that another
// process made meanwhile is kept. Demo passwords are stored through
// the security manager's password store, so they are hashes on disk. Raises cmp::Exception or
// cmp::EDatabaseError on failure. Returns the number of databases created.
int CreateDemoDatabases(const std::string& Folder);

// Splits a script into statements at the semicolons outside quotes; "--" comments are dropped.
std::vector<std::string> SplitSqlScript(const std::string& Script);

}  // namespace demo
