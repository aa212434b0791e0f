// SPDX-License-Identifier: MIT
#include "platform/data/postgres/PostgresDriver.h"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/components/Exceptions.h"
#include "platform/components/TextUtils.h"
#include "platform/data/Driver.h"

namespace db {

namespace {

// Column types by OID (and, for types extensions add, by name), as the table with TFieldType
// (Variant.h) says. Values travel as text; dates and times in ISO form (DateStyle ISO), the
// text form the SQLite driver stores too.
enum : Oid {
  kBool = 16, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26,
  kFloat4 = 700, kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTime = 1083,
  kTimestamp = 1114, kTimestamptz = 1184, kTimetz = 1266, kNumeric = 1700,
};

TFieldType FieldTypeOf(Oid oid, const std::string& typeName = {}) {
  switch (oid) {
    case kText: case kVarchar: case kBpchar: case kName: return ftString;
    case kInt2: case kInt4: case kInt8: case kOid: return ftInteger;
    case kBool: return ftBoolean;
    case kDate: return ftDate;
    case kTime: case kTimetz: return ftTime;
    case kTimestamp: case kTimestamptz: return ftDateTime;
    case kFloat4: case kFloat8: case kNumeric: return ftFloat;
    default: break;
  }
  if (typeName == "citext") return ftString;
  return ftUnknown;
}

// ISO text with the zone dropped (a TDateTime is local) and at least milliseconds shown.
std::string NormalizeTemporal(std::string s, Oid oid) {
  if (oid == kTimestamptz || oid == kTimetz) {
    size_t from = oid == kTimestamptz ? 19 : 8;
    size_t z = s.find_first_of("+-", from);
    if (z != std::string::npos) s.resize(z);
  }
  if (oid != kDate) {
    size_t dot = s.rfind('.');
    if (dot != std::string::npos && s.size() - dot - 1 < 3) s.append(3 - (s.size() - dot - 1), '0');
  }
  return s;
}

std::atomic<uint64_t> gRoundTrips{0};
std::atomic<uint64_t> gAheadTickets{0};  // over every connection, so a ticket names one read

// Every request that waits for the server goes through here, so the count stays true.
PGresult* Exec(PGconn* c, const char* sql) {
  gRoundTrips.fetch_add(1, std::memory_order_relaxed);
  return PQexec(c, sql);
}

struct TConnDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct TResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using TResult = std::unique_ptr<PGresult, TResultDeleter>;

class TPostgresConnection final : public TDriverConnection {
 public:
  explicit TPostgresConnection(const std::string& uri) {
    // A host that does not answer must not hold a session for minutes; the URI's own
    // connect_timeout, when it has one, comes later and wins.
    const char* keys[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {"10", uri.c_str(), nullptr};
    gRoundTrips.fetch_add(1, std::memory_order_relaxed);
    FConn.reset(PQconnectdbParams(keys, values, 1));
    if (!FConn) throw cmp::EDatabaseError("Cannot connect to the PostgreSQL server: out of memory");
    // Refused, unknown host, no answer in time, a server starting or stopping: to a session
    // it is all one database that cannot be reached now.
    if (PQstatus(FConn.get()) != CONNECTION_OK)
      throw EConnectionLost("Cannot connect to the PostgreSQL server: " + LastError());
    PQsetClientEncoding(FConn.get(), "UTF8");
    PQsetNoticeProcessor(FConn.get(), [](void*, const char*) {}, nullptr);  // the layer logs nothing
    TResult r(Exec(FConn.get(), "SET DateStyle = ISO, YMD"));
    Check(r.get(), nullptr);
  }

  void Query(const std::string& sql, const std::vector<TVariant>& params,
             const std::vector<TFieldType>& types, TRowBuilder& out) override {
    Settle();
    TResult r = Run(sql, params);
    Rows(r.get(), types, out);
  }

  // The statement is sent on its own (no pipeline): one read ahead at a time is all a walk
  // needs, and the connection stays as simple to use as before for everything else.
  uint64_t QueryAhead(const std::string& sql, const std::vector<TVariant>& params,
                      const std::vector<TFieldType>& types, const TAheadChain& chain) override {
    Settle();
    TAhead a{0, sql, types, TParams(params), chain};
    Send(a);
    FAhead = std::move(a);
    return FAhead.Ticket;
  }

  bool TakeAhead(uint64_t ticket, TRowBuilder& out, uint64_t& next) override {
    next = 0;
    if (ticket == 0 || ticket != FAhead.Ticket) return false;
    TAhead a = std::exchange(FAhead, TAhead{});
    TResult r(PQgetResult(FConn.get()));
    while (PGresult* more = PQgetResult(FConn.get())) PQclear(more);
    bool stale = false;
    Check(r.get(), &stale);
    if (stale) {
      Forget(a.Sql);  // the caller reads again, prepared afresh
      return false;
    }
    const std::vector<TFieldType> types = a.Types;
    const int n = PQntuples(r.get());
    if (a.Chain.Limit > 0 && n == a.Chain.Limit && Continue(a, r.get(), n - 1)) {
      try {
        Send(a);
        next = a.Ticket;
        FAhead = std::move(a);
      } catch (const cmp::EDatabaseError&) {
        // Not sent: the caller reads the page when it wants it, and sees the fault then.
      }
    }
    Rows(r.get(), types, out);
    return true;
  }

  void ReceiveAhead(uint64_t ticket) noexcept override {
    if (ticket == 0 || ticket != FAhead.Ticket) return;
    // A fault shows when the rows are taken.
    if (PQconsumeInput(FConn.get())) PQisBusy(FConn.get());  // parses what came
  }

  uint64_t Ahead() const override { return FAhead.Ticket; }

  void Settle() noexcept override {
    if (FAhead.Ticket == 0) return;
    FAhead = {};
    while (PGresult* r = PQgetResult(FConn.get())) PQclear(r);
  }

  int64_t Execute(const std::string& sql, const std::vector<TVariant>& params) override {
    Settle();
    TResult r;
    if (params.empty() && sql.find(';') != std::string::npos) {
      r.reset(Exec(FConn.get(), sql.c_str()));  // a script of the program's own
      Check(r.get(), nullptr);
    } else {
      r = Run(sql, params);
    }
    const char* n = PQcmdTuples(r.get());
    return n && *n ? std::stoll(n) : 0;
  }

  std::vector<TColumnDesc> DescribeQuery(const std::string& sql) override {
    Settle();
    gRoundTrips.fetch_add(2, std::memory_order_relaxed);
    TResult p(PQprepare(FConn.get(), "", sql.c_str(), 0, nullptr));
    Check(p.get(), nullptr);
    TResult d(PQdescribePrepared(FConn.get(), ""));
    Check(d.get(), nullptr);
    std::vector<TColumnDesc> out;
    for (int c = 0, n = PQnfields(d.get()); c < n; ++c)
      out.push_back({PQfname(d.get(), c), FieldTypeOf(PQftype(d.get(), c))});
    return out;
  }

  TTableDesc DescribeTable(const std::string& table) override {
    // Names match exactly, else ignoring case: a host's unquoted names are folded to lower
    // case by the server, while its configuration may spell them as designed.
    // One request: the relation, then one row per column with its place in the primary key.
    Settle();
    TTableDesc d;
    TResult r = Run(
        "WITH rel AS (SELECT c.oid, c.relname, c.relkind FROM pg_catalog.pg_class c "
        "WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND pg_catalog.pg_table_is_visible(c.oid) "
        "AND lower(c.relname) = lower($1) ORDER BY c.relname = $1 DESC LIMIT 1) "
        "SELECT rel.relname, rel.relkind, a.attname, a.atttypid::text, t.typname, "
        "(SELECT array_position(i.indkey::int2[], a.attnum) FROM pg_catalog.pg_index i "
        "WHERE i.indrelid = rel.oid AND i.indisprimary) "
        "FROM rel LEFT JOIN pg_catalog.pg_attribute a "
        "ON a.attrelid = rel.oid AND a.attnum > 0 AND NOT a.attisdropped "
        "LEFT JOIN pg_catalog.pg_type t ON t.oid = a.atttypid ORDER BY a.attnum",
        {table});
    const int n = PQntuples(r.get());
    if (n == 0) throw cmp::EDatabaseError("relation \"" + table + "\" does not exist");
    d.Name = PQgetvalue(r.get(), 0, 0);
    char kind = PQgetvalue(r.get(), 0, 1)[0];
    if (kind == 'v' || kind == 'f')  // no row identifier to keep a position by
      throw cmp::EDatabaseError("\"" + d.Name + "\" is a view or foreign table: read it with a query");
    std::vector<std::pair<int, std::string>> key;
    for (int i = 0; i < n; ++i) {
      if (PQgetisnull(r.get(), i, 2)) continue;  // a table without columns
      Oid type = static_cast<Oid>(std::stoul(PQgetvalue(r.get(), i, 3)));
      d.Columns.push_back({PQgetvalue(r.get(), i, 2), FieldTypeOf(type, PQgetvalue(r.get(), i, 4))});
      if (!PQgetisnull(r.get(), i, 5)) key.emplace_back(std::stoi(PQgetvalue(r.get(), i, 5)), d.Columns.back().Name);
    }
    std::sort(key.begin(), key.end());
    for (auto& k : key) d.KeyColumns.push_back(k.second);
    d.RowIdType = ftString;
    return d;
  }

  bool Usable() const override {
    // Rows read ahead keep the connection busy until they are collected or settled.
    return PQstatus(FConn.get()) == CONNECTION_OK &&
           (FAhead.Ticket != 0 || PQtransactionStatus(FConn.get()) == PQTRANS_IDLE);
  }
  TSqlDialect Dialect() const override {
    TSqlDialect d;
    d.ParamPrefix = '$';
    d.RowId = "ctid";
    d.AsciiCase = TSqlDialect::acLowerInC;
    d.Begin = "BEGIN";
    return d;
  }

 private:
  std::string LastError() const {
    std::string m = PQerrorMessage(FConn.get());
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    return m;
  }

  // Raises with the server's message, its detail and the constraint it names.
  void Check(PGresult* r, bool* stalePlan) const {
    auto st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return;
    if (!r) Raise(LastError());
    const char* code = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    if (stalePlan && code && std::string(code) == "0A000") {
      *stalePlan = true;  // "cached plan must not change result type": prepare again
      return;
    }
    std::string msg;
    if (const char* p = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)) msg = p;
    if (msg.empty()) msg = LastError();
    const char* constraint = PQresultErrorField(r, PG_DIAG_CONSTRAINT_NAME);
    if (constraint && msg.find(constraint) == std::string::npos)
      msg += std::string(" (constraint \"") + constraint + "\")";
    const char* detail = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL);
    if (detail) msg += std::string(". ") + detail;
    std::string table, column;
    if (const char* t = PQresultErrorField(r, PG_DIAG_TABLE_NAME)) table = t;
    if (const char* c = PQresultErrorField(r, PG_DIAG_COLUMN_NAME)) column = c;
    const std::string state = code ? code : "";
    if ((state == "23505" || state == "23503") && column.empty() && detail) column = KeyColumn(detail);
    Raise(msg, state, table, column);
  }

  // A unique or foreign-key violation names its key only in the detail: Key (loginname)=(ann)
  // already exists. A key of several columns names no single one to blame.
  static std::string KeyColumn(std::string_view detail) {
    auto open = detail.find('(');
    auto close = detail.find(")=(");
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
    std::string_view name = detail.substr(open + 1, close - open - 1);
    if (name.size() > 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    if (name.empty() || name.find_first_of(",()\"") != std::string_view::npos) return {};
    return std::string(name);
  }

  // The type by SQLSTATE; a statement that failed because the server went away raises the
  // type the pool retries on, whatever the state says.
  [[noreturn]] void Raise(const std::string& msg, const std::string& state = {},
                          const std::string& table = {}, const std::string& column = {}) const {
    if (PQstatus(FConn.get()) == CONNECTION_BAD || state.starts_with("08") || state == "57P01" ||
        state == "57P02" || state == "57P03")
      throw EConnectionLost(msg);
    if (state == "23505") throw EUniqueViolation(msg, table, column);
    if (state == "23502") throw ENotNullViolation(msg, table, column);
    if (state == "23503") throw EForeignKeyViolation(msg, table, column);
    if (state == "23514") throw ECheckViolation(msg, table, column);
    // Serialization failure, deadlock, a lock not granted in time, a statement over its time.
    if (state == "40001" || state == "40P01" || state == "55P03" || state == "57014")
      throw EDatabaseBusy(msg, table, column);
    if (state == "53100") throw EDiskFull(msg, table, column);
    throw cmp::EDatabaseError(msg, table, column);
  }

  // Parameters as text, whose types the server infers from where they stand.
  class TParams {
   public:
    TParams() = default;
    explicit TParams(const std::vector<TVariant>& params) : Text(params.size()), Null(params.size()) {
      for (size_t i = 0; i < params.size(); ++i) {
        const TVariant& v = params[i];
        Null[i] = VarIsNull(v);
        if (Null[i]) continue;
        if (auto* b = std::get_if<bool>(&v))
          Text[i] = *b ? "true" : "false";
        else
          Text[i] = VarToStr(v);
      }
    }
    int Count() const { return static_cast<int>(Text.size()); }
    // Valid while the parameters stay unchanged.
    std::vector<const char*> Values() const {
      std::vector<const char*> v(Text.size());
      for (size_t i = 0; i < Text.size(); ++i) v[i] = Null[i] ? nullptr : Text[i].c_str();
      return v;
    }

    std::vector<std::string> Text;
    std::vector<bool> Null;
  };

  // Runs a statement prepared once per connection.
  TResult Run(const std::string& sql, const std::vector<TVariant>& params) {
    TParams p(params);
    const std::vector<const char*> values = p.Values();
    for (int attempt = 0;; ++attempt) {
      const std::string& name = Prepare(sql);
      gRoundTrips.fetch_add(1, std::memory_order_relaxed);
      TResult r(PQexecPrepared(FConn.get(), name.c_str(), p.Count(), values.data(), nullptr, nullptr, 0));
      bool stale = false;
      Check(r.get(), attempt == 0 ? &stale : nullptr);
      if (!stale) return r;
      Forget(sql);
    }
  }

  const std::string& Prepare(const std::string& sql) {
    auto it = FStatements.find(sql);
    if (it != FStatements.end()) return it->second;
    if (FStatements.size() >= kMaxStatements) {
      TResult r(Exec(FConn.get(), "DEALLOCATE ALL"));
      Check(r.get(), nullptr);
      FStatements.clear();
    }
    std::string name = "ks" + std::to_string(++FCounter);
    gRoundTrips.fetch_add(1, std::memory_order_relaxed);
    TResult r(PQprepare(FConn.get(), name.c_str(), sql.c_str(), 0, nullptr));
    Check(r.get(), nullptr);
    return FStatements.emplace(sql, std::move(name)).first->second;
  }

  void Forget(const std::string& sql) {
    auto it = FStatements.find(sql);
    if (it == FStatements.end()) return;
    TResult r(Exec(FConn.get(), ("DEALLOCATE " + it->second).c_str()));
    FStatements.erase(it);
  }

  // The rows of r into out until it is full; types, where given, decide the conversions.
  static void Rows(PGresult* r, const std::vector<TFieldType>& types, TRowBuilder& out) {
    int rows = PQntuples(r), cols = PQnfields(r);
    std::vector<Oid> oids(cols);
    std::vector<TFieldType> t(cols);
    for (int c = 0; c < cols; ++c) {
      oids[c] = PQftype(r, c);
      t[c] = c < static_cast<int>(types.size()) && types[c] != ftUnknown ? types[c] : FieldTypeOf(oids[c]);
    }
    for (int i = 0; i < rows; ++i) {
      out.BeginRow();
      for (int c = 0; c < cols; ++c) Value(r, i, c, t[c], oids[c], out);
      if (!out.EndRow()) break;
    }
  }

  static void Value(PGresult* r, int row, int col, TFieldType type, Oid oid, TRowBuilder& out) {
    // Only an empty value may be a null: most values take two calls, not three.
    int len = PQgetlength(r, row, col);
    if (len == 0 && PQgetisnull(r, row, col)) return out.Null();
    const char* s = PQgetvalue(r, row, col);
    switch (type) {
      case ftInteger: {
        int64_t v = 0;
        auto res = std::from_chars(s, s + len, v);
        if (res.ec == std::errc() && res.ptr == s + len) return out.Int(v);
        break;
      }
      case ftBoolean:
        if (oid == kBool) return out.Bool(s[0] == 't');
        break;
      case ftFloat: {
        double v = 0;
        auto res = std::from_chars(s, s + len, v);
        if (res.ec == std::errc() && res.ptr == s + len) return out.Float(v);
        break;
      }
      case ftDate:
      case ftTime:
      case ftDateTime: {
        std::string t = NormalizeTemporal(std::string(s, len), oid);
        return out.Text(t.data(), t.size());
      }
      default:
        break;
    }
    out.Text(s, len);
  }

  static constexpr size_t kMaxStatements = 200;
  std::unique_ptr<PGconn, TConnDeleter> FConn;
  // The read ahead whose rows are pending on the connection.
  struct TAhead {
    uint64_t Ticket = 0;
    std::string Sql;
    std::vector<TFieldType> Types;
    TParams Params;
    TAheadChain Chain;
  } FAhead;

  // Sends a's statement without waiting and gives it a new ticket; raises when it cannot.
  void Send(TAhead& a) {
    const std::string& name = Prepare(a.Sql);
    const std::vector<const char*> values = a.Params.Values();
    gRoundTrips.fetch_add(1, std::memory_order_relaxed);
    if (!PQsendQueryPrepared(FConn.get(), name.c_str(), a.Params.Count(), values.data(), nullptr, nullptr, 0))
      Raise(LastError());
    a.Ticket = gAheadTickets.fetch_add(1, std::memory_order_relaxed) + 1;
  }

  // a's key parameters set to the key of row of r, the server's own text of each value;
  // false when the row's key cannot be sent back so (a null).
  static bool Continue(TAhead& a, PGresult* r, int row) {
    for (size_t i = 0; i < a.Chain.Keys.size(); ++i) {
      const int col = a.Chain.Keys[i];
      if (i >= a.Params.Text.size() || col >= PQnfields(r) || PQgetisnull(r, row, col)) return false;
      a.Params.Text[i].assign(PQgetvalue(r, row, col), PQgetlength(r, row, col));
      a.Params.Null[i] = false;
    }
    return !a.Chain.Keys.empty();
  }
  std::unordered_map<std::string, std::string> FStatements;  // SQL -> prepared statement name
  uint64_t FCounter = 0;
};

}  // namespace

uint64_t PostgresRoundTrips() { return gRoundTrips.load(std::memory_order_relaxed); }

void RegisterPostgresDriver() {
  static bool done = [] {
    auto factory = [](const std::string& cs) { return std::make_unique<TPostgresConnection>(cs); };
    RegisterDriver("postgresql", factory);
    RegisterDriver("postgres", factory);
    return true;
  }();
  (void)done;
}

namespace {
const bool kRegistered = (RegisterPostgresDriver(), true);
}

}  // namespace db
