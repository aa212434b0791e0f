// SPDX-License-Identifier: MIT
#pragma once
// The table work of the security administration dialogs, one body for the web dialog and the
// desktop one: deleting users and groups with their rows, starting and posting a user row.
// Everything goes through the manager's bindings and is written at once; a deletion is one
// transaction.
#include <string>

#include "core/uSecControl.h"

namespace sec {

// Shown by the user edit forms when the two typed passwords differ.
inline constexpr const char* kVerifyMismatch = "The password and its verification differ.";

// Removes every user-permission and membership row of the user, then, when the user row is
// found, deletes it, all in one transaction: a later account of the same name inherits
// nothing, and a failure part-way (raised to the caller) leaves the user whole. Answers
// whether the user row was deleted.
bool DeleteUser(TvixSecurityManager& Manager, const std::string& UserName);
// As DeleteUser, for a group with its group-permission and membership rows.
bool DeleteGroup(TvixSecurityManager& Manager, const std::string& GroupName);

// Appends a user row holding a new user's defaults: access count 0, today's date, the time of
// day, and enabled as the column's type takes it (each only for a column the binding names).
// On failure nothing stays pending and the error passes on.
void AppendUser(TvixSecurityManager& Manager);
// Writes the enabled state into the column as its type takes it; other types stay as stored.
void WriteEnabled(db::TField& Field, bool Enabled);
// Puts Password (when not empty) into the row as a login compares it, then posts the row.
// A refused post raises and leaves the row pending, to be corrected or cancelled.
void PostUser(TvixSecurityManager& Manager, const std::string& Password);

}  // namespace sec
