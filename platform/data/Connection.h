// SPDX-License-Identifier: MIT
#pragma once
// TConnection: names a database by connection string ("sqlite:PATH" or a "postgresql://"
// URI). It holds no physical connection itself: data sets take one from the process-wide
// pool of that database for each operation.
//
// "sqlite:PATH" opens an existing file; "sqlite:PATH?mode=rwc" creates it when missing.
//
// Transactions: a TTransaction on a connection pins one physical connection to the calling
// thread until it ends; every data set and ExecSQL of that thread on the same database runs
// on it meanwhile, so they see each other's uncommitted rows and other threads see none.
//
//   db::TTransaction tx(conn);
//   conn.ExecSQL("DELETE FROM \"UserPerms\" WHERE \"UserName\" = $1", {name});
//   users.Delete();  // a data set on the same database joins the transaction
//   tx.Commit();     // without it (an exception), the destructor rolls back
//
// A TTransaction begun while one is open on the thread is nested (a savepoint): its rollback
// undoes only its own statements. Commit and roll back on the thread that began it.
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

// A transaction of the calling thread on a connection's database; rolled back when destroyed
// unless committed. Not copyable; lives on the stack of the thread that begins it.
class TTransaction {
 public:
  // Begins a transaction (SQLite: taking the write lock at once, waiting as any writer
  // does). Raises EDatabaseError when the database cannot be reached or refuses.
  explicit TTransaction(TConnection& Connection);
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;
  ~TTransaction();

  // Makes the transaction's writes lasting and visible to others. Raises EDatabaseError when
  // the database refuses (a constraint checked at commit, a lost connection) or when a
  // statement inside failed: the transaction is then rolled back. Requires: not ended, and no
  // transaction begun inside it still open.
  void Commit();
  // Undoes the transaction's writes (and those of transactions begun inside it). Never
  // raises; doing it again, or after Commit, does nothing.
  void Rollback();
  bool Active() const { return FLevel != 0; }

 private:
  std::shared_ptr<TConnectionPool> FPool;
  uint64_t FLevel = 0;  // 0 once ended
};

}  // namespace db
