#pragma once
// TConnection: names a database by connection string ("sqlite:PATH" or a "postgresql://"
// URI). It holds no physical connection itself: data sets take one from the process-wide
// pool of that database for each operation.
//
// "sqlite:PATH" opens an existing file; "sqlite:PATH?mode=rwc" creates it when missing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/components/Classes.h"
#include "platform/data/Variant.h"

namespace db {

class TConnectionPool;

class TConnection : public cmp::TComponent {
  CMP_CLASS(TConnection, cmp::TComponent)

  explicit TConnection(cmp::TComponent* AOwner) : TComponent(AOwner) {}

  const std::string& GetConnectionString() const { return FConnectionString; }
  // Data sets that are open keep the database they opened until they close.
  void SetConnectionString(const std::string& Value);

  // Connected: the database could be reached. Setting it true checks that now and raises
  // EDatabaseError when it cannot; it is not needed before opening data sets.
  bool GetConnected() const { return FConnected; }
  void SetConnected(bool Value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // Runs one statement of the program's own (schema set-up, seeding) with bound parameters;
  // returns the number of rows changed. Never pass text from outside as sql.
  int64_t ExecSQL(const std::string& sql, const std::vector<TVariant>& params = {});

  // The pool of this connection string; raises EDatabaseError when it is empty or of an
  // unknown scheme.
  std::shared_ptr<TConnectionPool> Pool() const;

  void Loaded() override;

 private:
  std::string FConnectionString;
  bool FConnected = false;
  bool FConnectOnLoad = false;
};

}  // namespace db
