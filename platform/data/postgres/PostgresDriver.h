#pragma once
// The PostgreSQL driver: connection strings "postgresql://..." and "postgres://..." (libpq
// URIs). It registers itself when its library loads; calling RegisterPostgresDriver() as well
// makes a program's dependency on it explicit.
namespace db {

void RegisterPostgresDriver();

}  // namespace db
