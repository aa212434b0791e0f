#include "platform/data/Connection.h"

#include "platform/data/Driver.h"

namespace db {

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
    SetConnected(true);
  }
}

std::shared_ptr<TConnectionPool> TConnection::Pool() const {
  return TConnectionPool::ForConnectionString(FConnectionString);
}

int64_t TConnection::ExecSQL(const std::string& sql, const std::vector<TVariant>& params) {
  return Pool()->Write([&](TDriverConnection& c) { return c.Execute(sql, params); });
}

}  // namespace db
