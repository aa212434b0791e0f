// SPDX-License-Identifier: MIT
#pragma once
// The PostgreSQL driver: connection strings "postgresql://..." and "postgres://..." (libpq
// URIs). It registers itself when its library loads; calling RegisterPostgresDriver() as well
// makes a program's dependency on it explicit.
#include <cstdint>

namespace db {

void RegisterPostgresDriver();

// Requests this process has sent to PostgreSQL servers and waited for (each one network round
// trip), over every connection; for tests and benchmarks that count a task's round trips.
uint64_t PostgresRoundTrips();

}  // namespace db
