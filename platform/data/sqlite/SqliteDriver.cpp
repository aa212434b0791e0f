// SPDX-License-Identifier: MIT
#include "platform/data/sqlite/SqliteDriver.h"

#include <sqlite3.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <algorithm>
#include <unordered_map>

#include "platform/components/Exceptions.h"
#include "platform/components/TextUtils.h"
#include "platform/data/Driver.h"

namespace db {

namespace {

// The declared type of a column decides its field type, as the table with TFieldType
// (Variant.h) says; values are stored in the forms written there.
TFieldType FieldTypeOf(const char* declared) {
  if (!declared) return ftUnknown;
  std::string t = cmp::UpperCaseAscii(cmp::Trim(declared));
  std::string base = cmp::Trim(t.substr(0, t.find('(')));
  static const std::pair<const char*, TFieldType> kExact[] = {
      {"TEXT", ftString},          {"VARCHAR", ftString},      {"CHAR", ftString},
      {"CLOB", ftString},          {"STRING", ftString},       {"CHARACTER", ftString},
      {"VARYING CHARACTER", ftString},
      {"NVARCHAR", ftWideString},  {"NCHAR", ftWideString},    {"NTEXT", ftWideString},
      {"NCLOB", ftWideString},     {"NATIVE CHARACTER", ftWideString},
      {"INTEGER", ftInteger},      {"INT", ftInteger},         {"BIGINT", ftInteger},
      {"SMALLINT", ftInteger},     {"TINYINT", ftInteger},     {"MEDIUMINT", ftInteger},
      {"BOOLEAN", ftBoolean},      {"BOOL", ftBoolean},        {"BIT", ftBoolean},
      {"DATE", ftDate},            {"TIME", ftTime},           {"DATETIME", ftDateTime},
      {"TIMESTAMP", ftDateTime},   {"REAL", ftFloat},          {"FLOAT", ftFloat},
      {"DOUBLE", ftFloat},         {"DOUBLE PRECISION", ftFloat}, {"NUMERIC", ftFloat},
      {"DECIMAL", ftFloat},
  };
  for (auto& [name, type] : kExact)
    if (base == name) return type;
  if (t.find("INT") != std::string::npos) return ftInteger;
  if (t.find("CHAR") != std::string::npos || t.find("CLOB") != std::string::npos ||
      t.find("TEXT") != std::string::npos)
    return ftString;
  if (t.find("REAL") != std::string::npos || t.find("FLOA") != std::string::npos ||
      t.find("DOUB") != std::string::npos)
    return ftFloat;
  return ftUnknown;
}

struct TTarget {
  std::string Path;
  int Flags = SQLITE_OPEN_READWRITE;
  std::string Mode = "rw";
};

TTarget ParseConnectionString(const std::string& cs) {
  TTarget t;
  std::string rest = cs.substr(cs.find(':') + 1);
  auto q = rest.rfind("?mode=");
  if (q != std::string::npos) {
    t.Mode = rest.substr(q + 6);
    rest = rest.substr(0, q);
    if (t.Mode == "rwc")
      t.Flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    else if (t.Mode == "ro")
      t.Flags = SQLITE_OPEN_READONLY;
    else if (t.Mode != "rw")
      throw cmp::EDatabaseError("Unknown mode \"" + t.Mode + "\" in connection string (use ro, rw or rwc)");
  }
  if (rest.empty()) throw cmp::EDatabaseError("Missing database file in connection string \"" + cs + "\"");
  t.Path = rest;
  return t;
}

std::string Identity(const std::string& cs) {
  TTarget t = ParseConnectionString(cs);
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(t.Path, ec);
  auto canon = std::filesystem::weakly_canonical(p, ec);
  return "sqlite:" + (ec ? p.string() : canon.string()) + "?" + t.Mode;
}

std::optional<int64_t> ParseInt(const char* s, int len) {
  int64_t v = 0;
  auto r = std::from_chars(s, s + len, v);
  if (len == 0 || r.ec != std::errc() || r.ptr != s + len) return std::nullopt;
  return v;
}

struct TStmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using TStmt = std::unique_ptr<sqlite3_stmt, TStmtDeleter>;

struct TDbDeleter {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

class TSqliteConnection final : public TDriverConnection {
 public:
  explicit TSqliteConnection(const std::string& cs) {
    TTarget t = ParseConnectionString(cs);
    FPath = t.Path;
    // The library's memory statistics take one process-wide mutex on every allocation, which
    // every session's statements then queue on; nothing reads them.
    static const int kNoMemStatus = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)kNoMemStatus;
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(t.Path.c_str(), &raw, t.Flags | SQLITE_OPEN_NOMUTEX, nullptr);
    FDb.reset(raw);
    if (rc != SQLITE_OK) {
      std::string msg = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
      throw cmp::EDatabaseError("Cannot open database \"" + t.Path + "\": " + msg);
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, 5000);
    // Unicode case folding inside the engine, so a look-up by a non-ASCII name scans without
    // handing every row over.
    sqlite3_create_function_v2(raw, "ks_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                               nullptr, &Fold, nullptr, nullptr, nullptr);
    // WAL lets sessions read while another writes. Commits are fully synchronous: a password
    // or permission change must survive a power cut. Only writes that may be lost relax that
    // (SetLastingCommits), and only in WAL, where a commit that was not synced is lost whole
    // and never damages the file.
    if (t.Mode != "ro") {
      // The mode the file ends up in: one that cannot change (in memory, or locked) stays.
      std::string mode;
      char* err = nullptr;
      auto keep = [](void* out, int, char** values, char**) {
        if (values[0]) *static_cast<std::string*>(out) = values[0];
        return 0;
      };
      if (sqlite3_exec(FDb.get(), "PRAGMA journal_mode=WAL", keep, &mode, &err) != SQLITE_OK) {
        std::string msg = err ? err : "error";
        sqlite3_free(err);
        throw cmp::EDatabaseError("Cannot open database \"" + FPath + "\": " + msg);
      }
      FWal = cmp::UpperCaseAscii(mode) == "WAL";
      Exec("PRAGMA synchronous=FULL");
    }
  }

  void SetLastingCommits(bool lasting) override {
    if (!FWal || lasting == FLasting) return;
    // Inside a transaction the commit belongs to whoever began it.
    if (!lasting && !sqlite3_get_autocommit(FDb.get())) return;
    const char* sql = lasting ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL";
    if (sqlite3_exec(FDb.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      FBroken = true;  // cannot say how its next commit would sync: never used again
      return;
    }
    FLasting = lasting;
  }

  void Query(const std::string& sql, const std::vector<TVariant>& params,
             const std::vector<TFieldType>& types, TRowBuilder& out) override {
    sqlite3_stmt* st = Prepare(sql);
    TReset reset{st};
    Bind(st, params);
    int cols = -1;
    std::vector<TFieldType> t;
    while (true) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) Fail(rc);
      if (cols < 0) {  // known for sure only once stepped: a changed schema re-prepares
        cols = sqlite3_column_count(st);
        t.assign(cols, ftUnknown);
        std::copy_n(types.begin(), std::min<size_t>(types.size(), cols), t.begin());
      }
      out.BeginRow();
      for (int i = 0; i < cols; ++i) Column(st, i, t[i], out);
      if (!out.EndRow()) break;
    }
  }

  int64_t Execute(const std::string& sql, const std::vector<TVariant>& params) override {
    if (params.empty() && sql.find(';') != std::string::npos) {
      // A script of the program's own (schema set-up): run each statement in turn.
      const char* tail = sql.c_str();
      int64_t changes = 0;
      while (*tail) {
        sqlite3_stmt* raw = nullptr;
        const char* next = nullptr;
        int rc = sqlite3_prepare_v2(FDb.get(), tail, -1, &raw, &next);
        TStmt st(raw);
        if (rc != SQLITE_OK) Fail(rc);
        tail = next;
        if (!raw) continue;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) Fail(rc);
        changes += sqlite3_changes64(FDb.get());
      }
      return changes;
    }
    sqlite3_stmt* st = Prepare(sql);
    TReset reset{st};
    Bind(st, params);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) Fail(rc);
    return sqlite3_changes64(FDb.get());
  }

  std::vector<TColumnDesc> DescribeQuery(const std::string& sql) override {
    // Prepared afresh: a kept statement describes the columns as they were when it was made
    // ("SELECT *" after the table gained a column).
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(FDb.get(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
    TStmt stmt(raw);
    if (rc != SQLITE_OK) Fail(rc);
    if (!raw) throw cmp::EDatabaseError("Empty SQL statement");
    sqlite3_stmt* st = raw;
    std::vector<TColumnDesc> out;
    for (int i = 0, n = sqlite3_column_count(st); i < n; ++i)
      out.push_back({sqlite3_column_name(st, i), FieldTypeOf(sqlite3_column_decltype(st, i))});
    return out;
  }

  TTableDesc DescribeTable(const std::string& table) override {
    // Every table opened asks this (a new session opens several); the schema's version, one
    // step, says whether what was read last still holds.
    const int64_t version = SchemaVersion();
    if (version != FTablesVersion) {
      FTables.clear();
      FTablesVersion = version;
    }
    if (auto it = FTables.find(table); it != FTables.end()) return it->second;
    TTableDesc d = ReadTableDesc(table);
    if (FTables.size() >= kMaxTables) FTables.clear();
    FTables.emplace(table, d);
    return d;
  }

  int64_t SchemaVersion() {
    sqlite3_stmt* st = Prepare("PRAGMA schema_version");
    TReset reset{st};
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) Fail(rc);
    return sqlite3_column_int64(st, 0);
  }

  TTableDesc ReadTableDesc(const std::string& table) {
    TTableDesc d;
    std::string schemaSql;
    {
      sqlite3_stmt* st = Prepare(
          "SELECT name, sql FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE "
          "ORDER BY name = ?1 DESC LIMIT 1");
      TReset reset{st};
      const std::vector<TVariant> params{table};  // bound without copying: must outlive the step
      Bind(st, params);
      int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) throw cmp::EDatabaseError("no such table: " + table);
      if (rc != SQLITE_ROW) Fail(rc);
      d.Name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      if (auto* s = sqlite3_column_text(st, 1)) schemaSql = reinterpret_cast<const char*>(s);
    }
    bool withoutRowid = cmp::UpperCaseAscii(schemaSql).find("WITHOUT ROWID") != std::string::npos;
    std::vector<std::pair<int, std::string>> pk;
    bool pkIsInteger = false;
    sqlite3_stmt* st = Prepare("SELECT name, type, pk FROM pragma_table_info(?1) ORDER BY cid");
    TReset reset{st};
    const std::vector<TVariant> params{d.Name};
    Bind(st, params);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      d.Columns.push_back({name, FieldTypeOf(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)))});
      if (int k = sqlite3_column_int(st, 2)) {
        pk.emplace_back(k, name);
        auto* type = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        pkIsInteger = type && cmp::UpperCaseAscii(cmp::Trim(type)) == "INTEGER";
      }
    }
    if (rc != SQLITE_DONE) Fail(rc);
    if (withoutRowid) {
      std::sort(pk.begin(), pk.end());
      for (auto& p : pk) d.KeyColumns.push_back(p.second);
    } else if (pk.size() == 1 && pkIsInteger) {
      d.KeyColumns.push_back(pk[0].second);  // INTEGER PRIMARY KEY is the rowid under its own name
    }
    d.RowIdType = ftInteger;
    return d;
  }

  bool Usable() const override { return !FBroken && FLasting; }
  TSqlDialect Dialect() const override {
    TSqlDialect d;
    d.ParamPrefix = '?';
    d.RowId = "_rowid_";
    d.AsciiCase = TSqlDialect::acCollateNocase;
    d.FoldFunction = "ks_fold";  // registered on every connection
    // A write lock from the start: a transaction that read first could not take it later
    // while another one writes, and the busy timeout would not help.
    d.Begin = "BEGIN IMMEDIATE";
    return d;
  }

 private:
  struct TReset {
    sqlite3_stmt* St;
    ~TReset() {
      sqlite3_reset(St);
      sqlite3_clear_bindings(St);
    }
  };

  void Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(FDb.get(), sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "error";
      sqlite3_free(err);
      throw cmp::EDatabaseError("Cannot open database \"" + FPath + "\": " + msg);
    }
  }

  // Raises the error's type by its extended result code; the engine names a constraint's
  // table and column only in its message ("... constraint failed: Users.LoginName").
  [[noreturn]] void Fail(int rc) const {
    std::string msg = sqlite3_errmsg(FDb.get());
    std::string table, column;
    if (auto at = msg.find("constraint failed: "); at != std::string::npos) {
      std::string name = msg.substr(at + 19);
      auto dot = name.find('.');
      // Several columns (a composite key) name no single column to blame.
      if (dot != std::string::npos && name.find(',') == std::string::npos) {
        table = name.substr(0, dot);
        column = name.substr(dot + 1);
      }
    }
    switch (rc) {
      case SQLITE_CONSTRAINT_UNIQUE:
      case SQLITE_CONSTRAINT_PRIMARYKEY:
        throw EUniqueViolation(msg, table, column);
      case SQLITE_CONSTRAINT_NOTNULL:
        throw ENotNullViolation(msg, table, column);
      case SQLITE_CONSTRAINT_FOREIGNKEY:
        throw EForeignKeyViolation(msg);
      case SQLITE_CONSTRAINT_CHECK:
        throw ECheckViolation(msg);
      default:
        break;
    }
    switch (rc & 0xff) {
      case SQLITE_BUSY:
      case SQLITE_LOCKED:
        throw EDatabaseBusy(msg + " (the database stayed locked by another connection)");
      case SQLITE_FULL:
        throw EDiskFull(msg);
      case SQLITE_IOERR:
        if (sqlite3_system_errno(FDb.get()) == ENOSPC) throw EDiskFull(msg);
        break;
      default:
        break;
    }
    throw cmp::EDatabaseError(msg);
  }

  sqlite3_stmt* Prepare(const std::string& sql) {
    auto it = FStatements.find(sql);
    if (it != FStatements.end()) return it->second.get();
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(FDb.get(), sql.c_str(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &raw, &tail);
    TStmt st(raw);
    if (rc != SQLITE_OK) Fail(rc);
    if (!raw) throw cmp::EDatabaseError("Empty SQL statement");
    // One statement at a time: text after it would otherwise be dropped without a word.
    while (tail && *tail && (static_cast<unsigned char>(*tail) <= ' ' || *tail == ';')) ++tail;
    if (tail && *tail) throw cmp::EDatabaseError("More than one SQL statement: " + std::string(tail).substr(0, 40));
    if (FStatements.size() >= kMaxStatements) FStatements.clear();
    return FStatements.emplace(sql, std::move(st)).first->second.get();
  }

  void Bind(sqlite3_stmt* st, const std::vector<TVariant>& params) {
    for (size_t i = 0; i < params.size(); ++i) {
      int idx = static_cast<int>(i) + 1;
      const TVariant& v = params[i];
      int rc = SQLITE_OK;
      if (auto* s = std::get_if<std::string>(&v))
        rc = sqlite3_bind_text64(st, idx, s->data(), s->size(), SQLITE_STATIC, SQLITE_UTF8);
      else if (auto* n = std::get_if<int64_t>(&v))
        rc = sqlite3_bind_int64(st, idx, *n);
      else if (auto* b = std::get_if<bool>(&v))
        rc = sqlite3_bind_int(st, idx, *b ? 1 : 0);
      else if (auto* d = std::get_if<double>(&v))
        rc = sqlite3_bind_double(st, idx, *d);
      else
        rc = sqlite3_bind_null(st, idx);
      if (rc != SQLITE_OK) Fail(rc);
    }
  }

  static void Fold(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
      sqlite3_result_value(ctx, argv[0]);
      return;
    }
    auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    std::string folded = cmp::FoldCase(std::string_view(p ? p : "", sqlite3_value_bytes(argv[0])));
    sqlite3_result_text64(ctx, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }

  static void Text(sqlite3_value* v, TRowBuilder& out) {
    auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    out.Text(p ? p : "", sqlite3_value_bytes(v));
  }

  // Adds the value as the column's field type holds it; a stored value of another kind
  // (SQLite keeps whatever was written) is converted when it can be, else passed on as
  // stored. The connection has no mutex (NOMUTEX), so reading the column's value object
  // directly is safe and saves an API round per cell.
  static void Column(sqlite3_stmt* st, int i, TFieldType type, TRowBuilder& out) {
    sqlite3_value* v = sqlite3_column_value(st, i);
    int kind = sqlite3_value_type(v);
    if (kind == SQLITE_NULL) return out.Null();
    switch (type) {
      case ftString:
      case ftWideString:
        return Text(v, out);
      case ftInteger:
        if (kind == SQLITE_INTEGER) return out.Int(sqlite3_value_int64(v));
        if (kind == SQLITE_TEXT) {
          auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
          if (auto n = ParseInt(p, sqlite3_value_bytes(v))) return out.Int(*n);
          return Text(v, out);
        }
        break;
      case ftBoolean:
        if (kind == SQLITE_INTEGER) return out.Bool(sqlite3_value_int64(v) != 0);
        if (kind == SQLITE_FLOAT) return out.Bool(sqlite3_value_double(v) != 0);
        if (kind == SQLITE_TEXT) {
          auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
          std::string s = cmp::UpperCaseAscii(std::string_view(p ? p : "", sqlite3_value_bytes(v)));
          if (s == "TRUE" || s == "T" || s == "1" || s == "Y" || s == "YES") return out.Bool(true);
          if (s == "FALSE" || s == "F" || s == "0" || s == "N" || s == "NO" || s.empty()) return out.Bool(false);
          return Text(v, out);
        }
        break;
      case ftFloat:
        if (kind == SQLITE_FLOAT || kind == SQLITE_INTEGER) return out.Float(sqlite3_value_double(v));
        break;
      case ftDate:
      case ftTime:
      case ftDateTime:
        if (kind == SQLITE_FLOAT) return out.Float(sqlite3_value_double(v));
        return Text(v, out);
      case ftUnknown:
        break;
    }
    switch (kind) {
      case SQLITE_INTEGER: return out.Int(sqlite3_value_int64(v));
      case SQLITE_FLOAT: return out.Float(sqlite3_value_double(v));
      case SQLITE_BLOB: {
        auto* p = static_cast<const char*>(sqlite3_value_blob(v));
        return out.Text(p ? p : "", sqlite3_value_bytes(v));
      }
      default: return Text(v, out);
    }
  }

  static constexpr size_t kMaxStatements = 200;
  static constexpr size_t kMaxTables = 200;
  std::string FPath;
  std::unique_ptr<sqlite3, TDbDeleter> FDb;
  bool FWal = false;
  bool FLasting = true;
  // Tables described at FTablesVersion of the schema, by the name they were asked for.
  std::unordered_map<std::string, TTableDesc> FTables;
  int64_t FTablesVersion = -1;
  bool FBroken = false;
  // Declared after FDb so statements are finalized before the database closes.
  std::unordered_map<std::string, TStmt> FStatements;
};

}  // namespace

void RegisterSqliteDriver() {
  static bool done = [] {
    RegisterDriver(
        "sqlite", [](const std::string& cs) { return std::make_unique<TSqliteConnection>(cs); }, Identity);
    return true;
  }();
  (void)done;
}

namespace {
const bool kRegistered = (RegisterSqliteDriver(), true);
}

}  // namespace db
