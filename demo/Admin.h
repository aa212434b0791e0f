// SPDX-License-Identifier: MIT
#pragma once
// Administration from the command line, on the configured databases (SQLite or PostgreSQL):
// the first administrator, a forgotten password, a backup while the server runs. Each change
// writes an audit line.
#include <iosfwd>
#include <string>
#include <vector>

namespace demo {

// Adds an enabled user with Password (stored as the main form's login checks it) and makes him
// a member of each of Groups, in one transaction. Raises cmp::Exception, nothing written, when
// the name is empty or holds control characters, the password is empty or breaks the main
// form's password rules (the message is the dialog's sentence), the user exists, or a group
// does not.
void AddUser(const std::string& Name, const std::vector<std::string>& Groups,
             const std::string& Password);
// Stores a new password for the user. Raises cmp::Exception when there is no such user or the
// password is empty or breaks the main form's password rules.
void SetPassword(const std::string& Name, const std::string& Password);
// Writes a consistent copy of each SQLite database into Folder (security.db, contacts.db),
// while servers may be using them; for a database on PostgreSQL it says how to use pg_dump
// instead. Raises cmp::Exception when Folder holds a file of that name already or a copy fails.
// Says on Out what it wrote.
void Backup(const std::string& Folder, std::ostream& Out);

// One line from In without its line end; on a terminal, asked for with Prompt and not echoed.
std::string ReadPassword(std::istream& In, std::ostream& Prompt, bool Terminal);

}  // namespace demo
