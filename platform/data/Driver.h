// SPDX-License-Identifier: MIT
#pragma once
// The interface a database driver implements, and the process-wide pools of its physical
// connections. Drivers register themselves by connection-string scheme when their library
// loads, so ksdata does not depend on any of them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/components/Mutex.h"
#include "platform/data/Errors.h"
#include "platform/data/RowSet.h"
#include "platform/data/SqlText.h"
#include "platform/data/Variant.h"

namespace db {

// A column of a table or result: its name and field type.
struct TColumnDesc {
  std::string Name;
  TFieldType Type = ftUnknown;
};

// A table as the driver describes it: its name, columns and the key that orders its cursor.
struct TTableDesc {
  std::string Name;  // as the database spells it (names are matched ignoring case)
  std::vector<TColumnDesc> Columns;
  // Columns of the key that orders the table's cursor; empty means the driver's row
  // identifier (RowIdExpr) is the key.
  std::vector<std::string> KeyColumns;
  TFieldType RowIdType = ftInteger;
};

// One physical connection. Used by one thread at a time; keeps its prepared statements.
// Every failure raises cmp::EDatabaseError with the driver's message, EConnectionLost when
// the connection broke.
class TDriverConnection {
 public:
  virtual ~TDriverConnection() = default;

  // Runs a SELECT (or a write with RETURNING) and adds its rows to out until out is full.
  // types, when not empty, gives the type of each result column and decides how values are
  // converted.
  virtual void Query(const std::string& sql, const std::vector<TVariant>& params,
                     const std::vector<TFieldType>& types, TRowBuilder& out) = 0;
  // Runs a statement without result rows; returns the number of rows it changed.
  virtual int64_t Execute(const std::string& sql, const std::vector<TVariant>& params) = 0;
  // Columns of a result without running it to completion.
  virtual std::vector<TColumnDesc> DescribeQuery(const std::string& sql) = 0;
  // Columns and key of a table; raises naming the table when it does not exist.
  virtual TTableDesc DescribeTable(const std::string& table) = 0;
  // False once the connection cannot be used again (the server went away); the pool then
  // drops it instead of keeping it.
  virtual bool Usable() const = 0;

  // How this database's SQL differs (SqlText.h).
  virtual TSqlDialect Dialect() const = 0;

  // Reading ahead, so a walk's next page travels while the current one is used. QueryAhead
  // sends a SELECT without waiting for its rows and returns a ticket for them, 0 when the
  // driver reads only on demand. The rows stay pending on this connection until TakeAhead
  // collects them, or until any other call settles them (waits for them and drops them), so
  // a connection with rows pending is used like any other. TakeAhead returns false when the
  // ticket's rows are no longer pending here; it raises as Query does.
  //
  // With chain.Limit set, a page of that many rows goes on by itself: as soon as it has come,
  // before its rows are converted, the same statement is sent again with parameter i set to
  // column chain.Keys[i] of its last row, and TakeAhead gives that read's ticket in next (0
  // when none was sent), so the server need not wait for the caller between pages.
  struct TAheadChain {
    int Limit = 0;
    std::vector<int> Keys;
  };
  virtual uint64_t QueryAhead(const std::string& /*sql*/, const std::vector<TVariant>& /*params*/,
                              const std::vector<TFieldType>& /*types*/, const TAheadChain& /*chain*/) {
    return 0;
  }
  virtual bool TakeAhead(uint64_t /*ticket*/, TRowBuilder& /*out*/, uint64_t& next) {
    next = 0;
    return false;
  }
  // Reads what has come of the ticket's rows without waiting, so the server is not held up
  // sending a page larger than the network buffers while the current one is used.
  virtual void ReceiveAhead(uint64_t /*ticket*/) noexcept {}
  // The ticket of the rows pending on this connection; 0 when none are.
  virtual uint64_t Ahead() const { return 0; }
  // Waits for the pending rows, if any, and drops them; never raises.
  virtual void Settle() noexcept {}

  // Whether a commit outside a transaction waits until it would survive a power cut (the
  // default). Turned off only around writes whose loss harms nothing (a login's time and
  // count); a driver that cannot make that safe ignores it.
  virtual void SetLastingCommits(bool) {}
};

// Commits of c need not last while this lives, unless lasting.
class TLastingCommits {
 public:
  TLastingCommits(TDriverConnection& c, bool lasting) : FConn(lasting ? nullptr : &c) {
    if (FConn) FConn->SetLastingCommits(false);
  }
  ~TLastingCommits() {
    if (FConn) FConn->SetLastingCommits(true);
  }
  TLastingCommits(const TLastingCommits&) = delete;
  TLastingCommits& operator=(const TLastingCommits&) = delete;

 private:
  TDriverConnection* FConn;
};

// sql, written with "?N" placeholders, in c's own spelling of them ("$N" on PostgreSQL).
// Only a '?' before a digit is a placeholder, so question marks in literals stay.
inline std::string Sql(const TDriverConnection& c, std::string sql) {
  const char prefix = c.Dialect().ParamPrefix;
  if (prefix != '?')
    for (size_t i = 0; i + 1 < sql.size(); ++i)
      if (sql[i] == '?' && sql[i + 1] >= '0' && sql[i + 1] <= '9') sql[i] = prefix;
  return sql;
}

using TDriverFactory =
    std::function<std::unique_ptr<TDriverConnection>(const std::string& ConnectionString)>;
// Maps a connection string to the identity of the database it names (a canonical path), so
// two spellings of one database share a pool.
using TDriverIdentity = std::function<std::string(const std::string& ConnectionString)>;

// scheme is the part before the first ':' ("sqlite", "postgresql", "postgres").
void RegisterDriver(const std::string& scheme, TDriverFactory factory,
                    TDriverIdentity identity = nullptr);

// Physical connections of one database, kept for reuse. Thread-safe.
class TConnectionPool {
 public:
  // The pool of the database a connection string names; raises EDatabaseError for a scheme
  // no driver registered.
  static std::shared_ptr<TConnectionPool> ForConnectionString(const std::string& cs);

  struct TPin;

  // A connection held for one operation; returned to the pool when destroyed. Inside a
  // transaction of the calling thread it is the transaction's connection, which stays pinned.
  class THandle {
   public:
    THandle(THandle&&) = default;
    THandle& operator=(THandle&&) = default;
    ~THandle();
    TDriverConnection* operator->() const { return FRaw; }
    TDriverConnection& operator*() const { return *FRaw; }
    bool InTransaction() const { return FPin != nullptr; }
    // A statement on it failed: a transaction it belongs to can then only be rolled back.
    void NoteFailure() const;

   private:
    friend class TConnectionPool;
    THandle(TConnectionPool* pool, std::unique_ptr<TDriverConnection> c)
        : FPool(pool), FConn(std::move(c)), FRaw(FConn.get()) {}
    THandle(TConnectionPool* pool, TPin* pin);
    TConnectionPool* FPool;
    std::unique_ptr<TDriverConnection> FConn;  // empty when borrowed from a transaction
    TDriverConnection* FRaw;
    TPin* FPin = nullptr;
  };

  // A connection for one operation: the idle one returned last that has no rows read ahead
  // pending (a walker's next page stays where it is), else the one whose pending rows wait
  // longest, else a new one. Rows read ahead too long ago to be served are settled first.
  THandle Acquire();
  // The idle connection holding the rows of ticket ahead (TDriverConnection::QueryAhead);
  // none when they are no longer pending on an idle connection.
  std::optional<THandle> AcquireAhead(uint64_t ahead);
  // Drops the rows of ticket ahead if an idle connection still holds them, so the server
  // keeps nothing waiting for a read nobody will collect.
  void SettleAhead(uint64_t ahead) noexcept;

  // Runs op(TDriverConnection&) on a pooled connection and returns what it returns. When the
  // connection was lost, the idle connections are closed too (the server likely restarted)
  // and op runs once more on a fresh connection; a second loss, or a loss inside a
  // transaction, raises EConnectionLost. For reads only: op may run twice.
  template <class F>
  auto Read(F&& op) -> decltype(op(std::declval<TDriverConnection&>()));
  // As Read, but op runs once (a write may have happened before the connection broke), and
  // the write count changes afterwards whether op raised or not (a failed statement may
  // still have changed something: DDL, triggers).
  template <class F>
  auto Write(F&& op) -> decltype(op(std::declval<TDriverConnection&>()));
  // As Write, but the write count stays: for the tables no data set reads (login counts,
  // live sessions, second factors), whose writes must not make every session reload its
  // permissions. Unless lasting, its commits need not survive a power cut (TLastingCommits).
  template <class F>
  auto Apart(F&& op, bool lasting = true) -> decltype(op(std::declval<TDriverConnection&>()));

  // Changes whenever a write through any connection of this pool completed; data sets keep
  // read-ahead rows only while it stays the same.
  uint64_t WriteCount() const { return FWrites.load(std::memory_order_acquire); }
  void NoteWrite() { FWrites.fetch_add(1, std::memory_order_acq_rel); }
  // Closes the idle connections (after the server restarted, in tests).
  void Clear();
  size_t IdleCount() const;
  const std::string& ConnectionString() const { return FConnectionString; }

  // Transactions of the calling thread, for TTransaction (Connection.h), which is how to use
  // them. Begin pins a connection to the thread and begins a transaction on it, or, inside an
  // open one, sets a savepoint; it returns the new level's id. Commit ends the level, which
  // must be the innermost; a level in which a statement failed is rolled back instead, and
  // Commit raises. Rollback undoes the level and every level inside it, and never raises;
  // an id of a level that already ended is ignored. The connection is unpinned when the
  // outermost level ends. All raise EDatabaseError.
  uint64_t BeginTransaction();
  void CommitTransaction(uint64_t level);
  void RollbackTransaction(uint64_t level) noexcept;
  // Whether the level is open on the calling thread.
  bool TransactionOpen(uint64_t level) const;

  TConnectionPool(std::string cs, TDriverFactory f) : FConnectionString(std::move(cs)), FFactory(std::move(f)) {}

  // A connection pinned to one thread by its transaction; only that thread uses it.
  struct TPin {
    // One level of nested transactions on a pinned connection.
    struct TLevel {
      uint64_t Id;
      bool Failed;  // a statement failed while this was the innermost level
    };
    std::unique_ptr<TDriverConnection> Conn;
    std::vector<TLevel> Levels;  // the open levels, outermost first
    // The level of id, counted from 1; 0 when it is not open.
    int DepthOf(uint64_t id) const;
  };

 private:
  struct TIdle {
    std::unique_ptr<TDriverConnection> Conn;
    int64_t SinceMs;  // when it was last returned (CoarseNowMs)
  };
  void Release(std::unique_ptr<TDriverConnection> c);
  std::vector<TIdle>::iterator LatestIdle(uint64_t ahead) CMP_REQUIRES(FMutex);
  // Settles rows read ahead on connections idle for longer than a page is served: the server
  // keeps nothing (a statement, its snapshot and locks) waiting for a data set that stopped
  // walking.
  void SettleOutlived() noexcept;
  TPin* ThreadPin() const;  // nullptr when the calling thread has no transaction here
  void Unpin(bool keepConnection);

  std::string FConnectionString;
  TDriverFactory FFactory;
  mutable cmp::TMutex FMutex;
  std::vector<TIdle> FIdle CMP_GUARDED_BY(FMutex);
  // Nodes stay put while other threads add theirs, so a pin is used without the mutex.
  std::map<std::thread::id, TPin> FPins CMP_GUARDED_BY(FMutex);
  std::atomic<uint64_t> FLevelIds{0};
  std::atomic<uint64_t> FWrites{0};
};

template <class F>
auto TConnectionPool::Read(F&& op) -> decltype(op(std::declval<TDriverConnection&>())) {
  for (int attempt = 0;; ++attempt) {
    THandle c = Acquire();
    try {
      return op(*c);
    } catch (const EConnectionLost&) {
      c.NoteFailure();
      Clear();
      if (attempt > 0 || c.InTransaction()) throw;
    } catch (const cmp::EDatabaseError&) {
      c.NoteFailure();
      throw;
    }
  }
}

template <class F>
auto TConnectionPool::Write(F&& op) -> decltype(op(std::declval<TDriverConnection&>())) {
  struct TNote {
    TConnectionPool* Pool;
    ~TNote() { Pool->NoteWrite(); }
  } note{this};
  return Apart(std::forward<F>(op));
}

template <class F>
auto TConnectionPool::Apart(F&& op, bool lasting)
    -> decltype(op(std::declval<TDriverConnection&>())) {
  THandle c = Acquire();
  try {
    TLastingCommits commits(*c, lasting);
    return op(*c);
  } catch (const EConnectionLost&) {
    c.NoteFailure();
    Clear();
    throw;
  } catch (const cmp::EDatabaseError&) {
    c.NoteFailure();
    throw;
  }
}

}  // namespace db
