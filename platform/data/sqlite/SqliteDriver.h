// SPDX-License-Identifier: MIT
#pragma once
// The SQLite driver: connection strings "sqlite:PATH", "sqlite:PATH?mode=rwc" (create the
// file when missing) and "sqlite:PATH?mode=ro". It registers itself when its library loads;
// calling RegisterSqliteDriver() as well makes a program's dependency on it explicit.
namespace db {

void RegisterSqliteDriver();

}  // namespace db
