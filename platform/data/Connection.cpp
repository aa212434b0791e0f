// SPDX-License-Identifier: MIT
#include "platform/data/Connection.h"

#include "platform/data/Driver.h"

namespace db {

// Keeps a connection string and a connected flag, and passes SQL to the pool found for that
// string. The pool is looked up anew on each call, so a changed string counts from the next
// statement on. A transaction instead keeps the pool it began on, together with its level, and so
// ends on the same database whatever happens to the string.
CMP_REGISTER_CLASS(TConnection, b) {
  b.Text("ConnectionString", &TConnection::GetConnectionString, &TConnection::SetConnectionString, "");
  b.Boolean("Connected", &TConnection::GetConnected, &TConnection::SetConnected, false);
}

void TConnection::SetConnectionString(const std::string& Value) {
  if (Value == FConnectionString) return;
  FConnectionString = Value;
  FConnected = false;
}

void TConnection::SetConnected(bool Value) {
  if (IsLoading()) {
    // While loading, the connection string may not have been set yet, so the wish is only noted
    // and Loaded carries it out.
    FConnectOnLoad = Value;
    return;
  }
  if (Value && !FConnected) {
    auto pool = Pool();
    pool->Acquire();  // opens (or reuses) one physical connection and gives it back
  }
  FConnected = Value;
}

void TConnection::Loaded() {
  inherited::Loaded();
  if (FConnectOnLoad) {
    FConnectOnLoad = false;
    // Loading must be over by now, or SetConnected would merely note the wish again.
    SetConnected(true);
  }
}

std::shared_ptr<TConnectionPool> TConnection::Pool() const {
  return TConnectionPool::ForConnectionString(FConnectionString);
}

int64_t TConnection::ExecSQL(const std::string& sql, const std::vector<TVariant>& params) {
  return Pool()->Write([&](TDriverConnection& c) { return c.Execute(sql, params); });
}

TTransaction::TTransaction(TConnection& Connection)
    : FPool(Connection.Pool()), FLevel(FPool->BeginTransaction()) {}

TTransaction::~TTransaction() { Rollback(); }

void TTransaction::Commit() {
  if (FLevel == 0) throw cmp::EDatabaseError("Cannot commit: the transaction has ended");
  uint64_t level = FLevel;
  try {
    FPool->CommitTransaction(level);
  } catch (const cmp::EDatabaseError&) {
    if (!FPool->TransactionOpen(level)) FLevel = 0;  // else the destructor rolls it back
    throw;
  }
  FLevel = 0;
}

void TTransaction::Rollback() {
  if (FLevel == 0) return;
  FPool->RollbackTransaction(FLevel);
  FLevel = 0;
}

}  // namespace db
