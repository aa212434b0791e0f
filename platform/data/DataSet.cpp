#include "platform/data/DataSet.h"

#include <time.h>

#include <algorithm>

#include "platform/components/Exceptions.h"
#include "platform/components/TextUtils.h"
#include "platform/data/Connection.h"
#include "platform/data/Driver.h"

namespace db {

CMP_REGISTER_CLASS(TDataSet, b) {
  b.Component<TConnection>("Connection", &TDataSet::GetConnection, &TDataSet::SetConnection);
  b.Text("Filter", &TDataSet::GetFilter, &TDataSet::SetFilter, "");
  b.Boolean("Filtered", &TDataSet::GetFiltered, &TDataSet::SetFiltered, false);
  b.Boolean("Active", &TDataSet::GetActive, &TDataSet::SetActive, false);
}

CMP_REGISTER_CLASS(TTable, b) {
  b.Text("TableName", &TTable::GetTableName, &TTable::SetTableName, "");
}

CMP_REGISTER_CLASS(TQuery, b) { b.Text("SQL", &TQuery::GetSQL, &TQuery::SetSQL, ""); }

namespace {

// Read-ahead pages start small (a look-up followed by a few moves) and grow while a walk goes
// on; the cap bounds a data set's memory.
constexpr int kFirstPage = 16;
// A page holds at most this many cells (256 KiB, plus the text), however wide the rows.
constexpr int kMaxPageCells = 16384;
// Rows read ahead are served only this long, so writes by other processes are seen too.
constexpr int64_t kPageLifetimeMs = 200;
// A case-insensitive look-up that the index cannot answer exactly checks rows in pages.
constexpr int kLocateFirstPage = 8;
constexpr int kLocatePage = 256;

bool IsAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsText(TFieldType t) { return t == ftString || t == ftWideString; }

std::vector<std::string> SplitFields(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t p = s.find(';', start);
    out.push_back(cmp::Trim(s.substr(start, p == std::string::npos ? std::string::npos : p - start)));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

// Milliseconds of a coarse monotonic clock: cheap enough to read at every movement.
int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TDataSet::TDataSet(cmp::TComponent* AOwner) : TComponent(AOwner) {}

TDataSet::~TDataSet() {
  FState = dsInactive;  // drops a pending row without touching the database
}

void TDataSet::SetConnection(TConnection* Value) {
  if (Value == FConnection) return;
  Close();
  FConnection = Value;
}

void TDataSet::Loaded() {
  inherited::Loaded();
  if (FStreamingOpen) {
    FStreamingOpen = false;
    Open();
  }
}

void TDataSet::SetActive(bool Value) {
  if (IsLoading()) {
    FStreamingOpen = Value;
    return;
  }
  if (Value)
    Open();
  else
    Close();
}


void TDataSet::CheckActive() const {
  if (FState == dsInactive)
    throw cmp::EDatabaseError("Cannot perform this operation on a closed data set (" + SourceName() + ")");
}

void TDataSet::CheckWritable() const {
  CheckActive();
  if (IsReadOnly())
    throw cmp::EDatabaseError("Cannot modify a read-only data set (" + SourceName() + ")");
}

void TDataSet::CheckBrowseOrPost() {
  if (FState == dsEdit || FState == dsInsert) Post();
}

void TDataSet::Rethrow(const char* action) const {
  try {
    throw;
  } catch (const cmp::EDatabaseError& e) {
    throw cmp::EDatabaseError(std::string(action) + " " + SourceName() + ": " + e.what());
  }
}

// --- SQL pieces ------------------------------------------------------------------------------

std::string TDataSet::AsciiCi(const std::string& col, const std::string& param) const {
  return FillTemplate(FAsciiCiTemplate, col, param);
}

// A condition of the driver's dialect, with column and parameter put in.
std::string TDataSet::FillTemplate(const std::string& tmpl, const std::string& col, const std::string& param) {
  std::string out;
  for (char ch : tmpl) {
    if (ch == '\x01')
      out += col;
    else if (ch == '\x02')
      out += param;
    else
      out += ch;
  }
  return out;
}

void TDataSet::Open() {
  if (FState != dsInactive) return;
  CheckSource();
  if (!FConnection) throw cmp::EDatabaseError("Missing connection for " + SourceName());
  FPool = FConnection->Pool();
  std::vector<TColumnDesc> cols;
  try {
    auto c = FPool->Acquire();
    if (FIsQuery) {
      FQueryText = cmp::Trim(FSourceSql);
      while (!FQueryText.empty() && (FQueryText.back() == ';' || static_cast<unsigned char>(FQueryText.back()) <= ' '))
        FQueryText.pop_back();
      cols = c->DescribeQuery("SELECT * FROM (" + FQueryText + ") AS ks_q");
      FKeyColumns.clear();
      FKeyTypes = {ftInteger};
    } else {
      TTableDesc t = c->DescribeTable(FSourceSql);
      cols = t.Columns;
      FTableName = t.Name;
      FKeyColumns = t.KeyColumns;
      FKeyTypes.clear();
      if (FKeyColumns.empty()) {
        FKeyTypes.push_back(t.RowIdType);
      } else {
        for (auto& k : FKeyColumns) {
          auto it = std::find_if(cols.begin(), cols.end(), [&](auto& d) { return d.Name == k; });
          FKeyTypes.push_back(it == cols.end() ? ftUnknown : it->Type);
        }
      }
    }
    FRowIdExpr = c->RowIdExpr();
    FQuoted.clear();
    auto quote = [&](const std::string& n) { return c->QuoteIdent(n); };
    FQuotedTable = FIsQuery ? std::string() : quote(FTableName);
    for (auto& d : cols) FQuoted.push_back(quote(d.Name));
    FQuotedKey.clear();
    if (FKeyColumns.empty())
      FQuotedKey.push_back(FRowIdExpr);
    else
      for (auto& k : FKeyColumns) FQuotedKey.push_back(quote(k));
    FParamPrefix = c->Param(1);
    FParamPrefix.pop_back();  // "?1" or "$1": the placeholder is a prefix and the number
    FAsciiCiTemplate = c->AsciiCaseInsensitiveEquals("\x01", "\x02");
    FFoldTemplate = c->FoldedEquals("\x01", "\x02");
  } catch (const cmp::EDatabaseError&) {
    FPool.reset();
    Rethrow("Cannot open");
  }

  for (auto& f : FAllFields) f->FIndex = -1;
  FFields.clear();
  FFieldTypes.clear();
  for (size_t i = 0; i < cols.size(); ++i) {
    TField* field = nullptr;
    for (auto& f : FAllFields)
      if (f->FFieldName == cols[i].Name && f->FIndex < 0) {
        field = f.get();
        break;
      }
    if (!field) {
      FAllFields.push_back(std::make_unique<TField>(this, cols[i].Name, cols[i].Type, static_cast<int>(i)));
      field = FAllFields.back().get();
    }
    field->FDataType = cols[i].Type;
    field->FIndex = static_cast<int>(i);
    FFields.push_back(field);
    FFieldTypes.push_back(cols[i].Type);
  }
  // A key made of the table's own columns is read from them; a row identifier is read first.
  FKeyCells = 0;
  FKeyPos.clear();
  if (!FIsQuery) {
    for (auto& k : FKeyColumns) {
      auto it = std::find_if(cols.begin(), cols.end(), [&](auto& d) { return d.Name == k; });
      if (it == cols.end()) break;
      FKeyPos.push_back(static_cast<int>(it - cols.begin()));
    }
    if (FKeyColumns.empty() || FKeyPos.size() != FKeyColumns.size()) {
      FKeyCells = static_cast<int>(FKeyTypes.size());
      FKeyPos.clear();
      for (int i = 0; i < FKeyCells; ++i) FKeyPos.push_back(i);
    } else {
      for (int& p : FKeyPos) p += FKeyCells;
    }
  }
  FRowTypes.assign(FKeyTypes.begin(), FKeyTypes.begin() + FKeyCells);
  FRowTypes.insert(FRowTypes.end(), FFieldTypes.begin(), FFieldTypes.end());
  try {
    FFilterTerms = FFiltered ? ParseFilter() : std::vector<TFilterTerm>{};
    FState = dsBrowse;
    FetchFirst();
  } catch (...) {
    FState = dsInactive;
    FFields.clear();
    for (auto& f : FAllFields) f->FIndex = -1;
    FPool.reset();
    throw;
  }
}

void TDataSet::Close() {
  if (FState == dsInactive) return;
  FState = dsInactive;
  FPending.clear();
  FPendingSet.clear();
  ClearPage();
  SetNoRow();
  FEof = FBof = true;
  FFields.clear();
  for (auto& f : FAllFields) f->FIndex = -1;
  FPool.reset();
}

TField* TDataSet::FindField(const std::string& Name) const {
  for (TField* f : FFields)
    if (f->FFieldName == Name) return f;
  for (TField* f : FFields)
    if (cmp::SameText(f->FFieldName, Name)) return f;
  return nullptr;
}

TField* TDataSet::FieldByName(const std::string& Name) const {
  if (TField* f = FindField(Name)) return f;
  if (FState == dsInactive)
    throw cmp::EDatabaseError("Field '" + Name + "' not found: " + SourceName() + " is closed");
  throw cmp::EDatabaseError("Field '" + Name + "' not found in " + SourceName());
}

TField* TDataSet::Fields(int Index) const {
  if (Index < 0 || Index >= FieldCount())
    throw cmp::EDatabaseError("Field index out of range (" + std::to_string(Index) + ")");
  return FFields[Index];
}

void TDataSet::GetFieldNames(cmp::TStringList& List) const {
  List.Clear();
  if (FState == dsInactive && !IsLoading()) {
    // Like the platform this stands in for, asking a closed data set reads the columns.
    auto* self = const_cast<TDataSet*>(this);
    self->Open();
    for (TField* f : FFields) List.Add(f->FFieldName);
    self->Close();
    return;
  }
  for (TField* f : FFields) List.Add(f->FFieldName);
}

bool TDataSet::IsEmpty() const { return FState == dsInactive || (!FHasRow && FState != dsInsert); }

const TCell* TDataSet::CurrentCell(int index) const {
  if (FHasRow && FState == dsBrowse) return FRows.Row(FCur) + KeyWidth() + index;
  return nullptr;
}

TVariant TDataSet::CurrentValue(int index) const {
  if (FState == dsEdit || FState == dsInsert) return FPending[index];
  if (const TCell* c = CurrentCell(index)) return FRows.Value(*c);
  return {};
}

void TDataSet::SetPendingValue(int index, TVariant v) {
  if (FState != dsEdit && FState != dsInsert)
    throw cmp::EDatabaseError("Data set not in edit or insert state (" + SourceName() + ")");
  FPending[index] = std::move(v);
  FPendingSet[index] = true;
}

// --- filter ----------------------------------------------------------------------------------

std::vector<TDataSet::TFilterTerm> TDataSet::ParseFilter() const {
  std::vector<TFilterTerm> terms;
  const std::string& s = FFilter;
  size_t i = 0;
  auto fail = [&]() -> std::vector<TFilterTerm> {
    throw cmp::EDatabaseError("Unsupported filter expression for " + SourceName() + ": " + s +
                              " (expected column='value' terms joined by AND)");
  };
  auto blank = [&] {
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  };
  blank();
  if (i == s.size()) return terms;
  while (true) {
    std::string name;
    if (s[i] == '[' || s[i] == '"') {
      char close = s[i] == '[' ? ']' : '"';
      size_t e = s.find(close, i + 1);
      if (e == std::string::npos || e == i + 1) return fail();
      name = s.substr(i + 1, e - i - 1);
      i = e + 1;
    } else {
      size_t st = i;
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' ||
                              static_cast<unsigned char>(s[i]) >= 0x80))
        ++i;
      if (i == st) return fail();
      name = s.substr(st, i - st);
    }
    blank();
    if (i >= s.size() || s[i] != '=') return fail();
    ++i;
    blank();
    if (i >= s.size() || s[i] != '\'') return fail();
    ++i;
    std::string value;
    while (true) {
      if (i >= s.size()) return fail();
      if (s[i] == '\'') {
        if (i + 1 < s.size() && s[i + 1] == '\'') {
          value += '\'';
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      value += s[i++];
    }
    TField* f = FindField(name);
    if (!f) throw cmp::EDatabaseError("Field '" + name + "' not found in " + SourceName() + " (filter)");
    terms.push_back({f->FIndex, value});
    blank();
    if (i == s.size()) break;
    if (i + 3 > s.size() || cmp::UpperCaseAscii(s.substr(i, 3)) != "AND") return fail();
    i += 3;
    if (i >= s.size() || static_cast<unsigned char>(s[i]) > ' ') return fail();
    blank();
    if (i == s.size()) return fail();
  }
  return terms;
}

void TDataSet::SetFilter(const std::string& Value) {
  if (Value == FFilter) return;
  std::string old = FFilter;
  FFilter = Value;
  if (FState != dsInactive && FFiltered) {
    try {
      ApplyFilterChange();
    } catch (...) {
      FFilter = old;
      throw;
    }
  }
}

void TDataSet::SetFiltered(bool Value) {
  if (Value == FFiltered) return;
  FFiltered = Value;
  if (FState != dsInactive) {
    try {
      ApplyFilterChange();
    } catch (...) {
      FFiltered = !Value;
      FFilterTerms = FFiltered ? ParseFilter() : std::vector<TFilterTerm>{};
      throw;
    }
  }
}

void TDataSet::ApplyFilterChange() {
  auto terms = FFiltered ? ParseFilter() : std::vector<TFilterTerm>{};
  CheckBrowseOrPost();
  FFilterTerms = std::move(terms);
  FetchFirst();
}

// --- cursor ----------------------------------------------------------------------------------

std::string TDataSet::P(int n) const { return FParamPrefix + std::to_string(n); }

std::string TDataSet::SelectList() const {
  std::string s;
  for (int i = 0; i < FKeyCells; ++i) {
    if (!s.empty()) s += ", ";
    s += FQuotedKey[i];
  }
  for (auto& q : FQuoted) {
    if (!s.empty()) s += ", ";
    s += q;
  }
  return s;
}

std::string TDataSet::KeyOrder(bool descending) const {
  std::string s;
  for (auto& k : FQuotedKey) {
    if (!s.empty()) s += ", ";
    s += k;
    if (descending) s += " DESC";
  }
  return s;
}

std::string TDataSet::KeyCompare(const char* op, int& n) const {
  if (FQuotedKey.size() == 1) return FQuotedKey[0] + " " + op + " " + P(n++);
  if (std::string(op) == "=") {
    std::string s;
    for (auto& k : FQuotedKey) {
      if (!s.empty()) s += " AND ";
      s += k + " = " + P(n++);
    }
    return s;
  }
  std::string l = "(", r = "(";
  for (size_t i = 0; i < FQuotedKey.size(); ++i) {
    if (i) l += ", ", r += ", ";
    l += FQuotedKey[i];
    r += P(n++);
  }
  return l + ") " + op + " " + r + ")";
}

std::string TDataSet::FilterWhere(std::vector<TVariant>& params, int& n) const {
  std::string s;
  for (auto& t : FFilterTerms) {
    if (!s.empty()) s += " AND ";
    s += FQuoted[t.Field] + " = " + P(n++);
    TVariant v = t.Value;
    try {
      v = FFields[t.Field]->Coerce(v);
    } catch (const cmp::EDatabaseError&) {
      throw;
    }
    params.push_back(std::move(v));
  }
  return s;
}

std::vector<TVariant> TDataSet::KeyOf(const TRows& r, size_t i) const {
  if (FIsQuery) return {TVariant(r.RowNos[i])};
  const TCell* c = r.Row(i);
  std::vector<TVariant> key;
  key.reserve(FKeyPos.size());
  for (int p : FKeyPos) key.push_back(r.Value(c[p]));
  return key;
}

TDataSet::TRows TDataSet::Run(const std::string& sql, const std::vector<TVariant>& params, bool rowNoFirst,
                              size_t limit, bool retry) {
  std::vector<TFieldType> withRowNo;
  if (rowNoFirst) {
    withRowNo = FFieldTypes;
    withRowNo.insert(withRowNo.begin(), ftInteger);
  }
  const auto& types = rowNoFirst ? withRowNo : FIsQuery ? FFieldTypes : FRowTypes;
  TRowBuilder sink(FIsQuery ? FFieldTypes.size() : FRowTypes.size(), limit, rowNoFirst);
  for (int attempt = 0;; ++attempt) {
    auto c = FPool->Acquire();
    try {
      c->Query(sql, params, types, sink);
      break;
    } catch (const cmp::EDatabaseError&) {
      bool broken = !c->Usable();
      if (broken) FPool->Clear();
      if (!broken || !retry || attempt > 0 || sink.Rows.Count > 0) Rethrow("Cannot read");
    }
  }
  return std::move(sink.Rows);
}

TDataSet::TRows TDataSet::Fetch(const std::string& where, const std::vector<TVariant>& whereParams,
                                bool descending, int limit, int64_t offset) {
  std::vector<TVariant> params = whereParams;
  int n = static_cast<int>(params.size()) + 1;
  std::string filter = FilterWhere(params, n);
  std::string cond = where;
  if (!filter.empty()) cond = cond.empty() ? filter : cond + " AND " + filter;
  std::string sql;
  if (FIsQuery) {
    sql = "SELECT * FROM (" + FQueryText + ") AS ks_q";
    if (!cond.empty()) sql += " WHERE " + cond;
    sql += " LIMIT " + std::to_string(limit);
    if (offset > 0) sql += " OFFSET " + std::to_string(offset);
    TRows rows = Run(sql, params, false, limit, true);
    for (size_t i = 0; i < rows.Count; ++i) rows.RowNos.push_back(offset + 1 + static_cast<int64_t>(i));
    return rows;
  }
  sql = "SELECT " + SelectList() + " FROM " + FQuotedTable;
  if (!cond.empty()) sql += " WHERE " + cond;
  sql += " ORDER BY " + KeyOrder(descending) + " LIMIT " + std::to_string(limit);
  return Run(sql, params, false, limit, true);
}

void TDataSet::SetCurrent(TRows rows, size_t index) {
  FRows = std::move(rows);
  FCur = index;
  FRowsEnd = index + 1;  // nothing read ahead unless the caller says so
  FPageComplete = false;
  FHasRow = true;
}

void TDataSet::SetNoRow() {
  FRows = {};
  FCur = FRowsEnd = 0;
  FHasRow = false;
}

TDataSet::TRows TDataSet::CopyCurrent() const {
  TRows r;
  if (!FHasRow) return r;
  r.Width = FRows.Width;
  const TCell* c = FRows.Row(FCur);
  std::vector<TVariant> values;
  for (size_t i = 0; i < FRows.Width; ++i) values.push_back(FRows.Value(c[i]));
  r.AddRow(values.data());
  if (FIsQuery) r.RowNos.push_back(FRows.RowNos[FCur]);
  return r;
}

void TDataSet::StampPage() {
  FPageWrites = FPool->WriteCount();
  FPageTime = NowMs();
}

bool TDataSet::PageUsable() const {
  return FPageWrites == FPool->WriteCount() && NowMs() - FPageTime < kPageLifetimeMs;
}

// Takes a page read ahead: its first row becomes current, the rest wait for Next.
void TDataSet::TakePage(TRows rows, int limit) {
  bool complete = static_cast<int>(rows.Count) < limit;
  size_t count = rows.Count;
  SetCurrent(std::move(rows), 0);
  FRowsEnd = count;
  FPageComplete = complete;
  StampPage();
}

bool TDataSet::FetchFirst() {
  ClearPage();
  FPageSize = kFirstPage;
  TRows rows = Fetch("", {}, false, FPageSize);
  FBof = true;
  if (rows.Count == 0) {
    SetNoRow();
    FEof = true;
    FPageComplete = true;
    StampPage();
    return false;
  }
  FEof = false;
  TakePage(std::move(rows), FPageSize);
  return true;
}

void TDataSet::First() {
  CheckActive();
  CheckBrowseOrPost();
  FetchFirst();
}

void TDataSet::Next() {
  CheckActive();
  CheckBrowseOrPost();
  if (!FHasRow) {
    // The data set was empty when last read; rows may have come since.
    FetchFirst();
    if (FHasRow) FBof = false;
    return;
  }
  FBof = false;
  if (PageUsable()) {
    if (FCur + 1 < FRowsEnd) {
      ++FCur;
      FEof = false;
      return;
    }
    if (FPageComplete) {
      FEof = true;
      return;
    }
  }
  const int maxRows = std::max(kFirstPage, kMaxPageCells / std::max<int>(1, static_cast<int>(FRowTypes.size())));
  FPageSize = std::min(maxRows, std::max(kFirstPage, FPageSize * 2));
  TRows rows;
  if (FIsQuery) {
    rows = Fetch("", {}, false, FPageSize, FRows.RowNos[FCur]);
  } else {
    int n = 1;
    std::string where = KeyCompare(">", n);
    rows = Fetch(where, KeyOf(FRows, FCur), false, FPageSize);
  }
  if (rows.Count == 0) {
    ClearPage();
    FPageComplete = true;
    StampPage();
    FEof = true;
    return;
  }
  FEof = false;
  TakePage(std::move(rows), FPageSize);
}

void TDataSet::Prior() {
  CheckActive();
  CheckBrowseOrPost();
  if (!FHasRow) {
    FBof = true;
    return;
  }
  TRows rows;
  if (FIsQuery) {
    int64_t rn = FRows.RowNos[FCur];
    if (rn > 1) rows = Fetch("", {}, false, 1, rn - 2);
  } else {
    int n = 1;
    std::string where = KeyCompare("<", n);
    rows = Fetch(where, KeyOf(FRows, FCur), true, 1);
  }
  FEof = false;
  if (rows.Count == 0) {
    FBof = true;
    return;
  }
  FBof = false;
  FPageSize = kFirstPage;
  SetCurrent(std::move(rows), 0);
}

void TDataSet::Last() {
  CheckActive();
  CheckBrowseOrPost();
  TRows rows;
  if (FIsQuery) {
    std::vector<TVariant> params;
    int n = 1;
    std::string filter = FilterWhere(params, n);
    std::string sql = "SELECT COUNT(*) FROM (" + FQueryText + ") AS ks_q";
    if (!filter.empty()) sql += " WHERE " + filter;
    TRowBuilder sink(1, 1);
    {
      auto c = FPool->Acquire();
      try {
        c->Query(sql, params, {ftInteger}, sink);
      } catch (const cmp::EDatabaseError&) {
        if (!c->Usable()) FPool->Clear();
        Rethrow("Cannot read");
      }
    }
    int64_t count = sink.Rows.Count == 0 ? 0 : sink.Rows.Cells[0].I;
    if (count > 0) rows = Fetch("", {}, false, 1, count - 1);
  } else {
    rows = Fetch("", {}, true, 1);
  }
  FPageSize = kFirstPage;
  if (rows.Count == 0) {
    ClearPage();
    SetNoRow();
    FEof = FBof = true;
    return;
  }
  SetCurrent(std::move(rows), 0);
  FEof = true;
  FBof = false;
  FPageComplete = true;
  StampPage();
}

TDataSet::TRows TDataSet::ReadByKey(const std::vector<TVariant>& key) {
  if (FIsQuery) return Fetch("", {}, false, 1, std::get<int64_t>(key[0]) - 1);
  int n = 1;
  std::string sql = "SELECT " + SelectList() + " FROM " + FQuotedTable + " WHERE " + KeyCompare("=", n);
  return Run(sql, key, false, 1, true);
}

void TDataSet::Refresh() {
  CheckActive();
  CheckBrowseOrPost();
  if (!FHasRow) {
    FetchFirst();
    return;
  }
  TRows row = ReadByKey(KeyOf(FRows, FCur));
  if (row.Count == 1) {
    SetCurrent(std::move(row), 0);
    return;
  }
  // The row is gone: stand on the one after it, else the one before, as after a delete.
  MoveAfterLoss();
}

void TDataSet::MoveAfterLoss() {
  FPageSize = kFirstPage;
  if (FIsQuery) {
    FetchFirst();
    return;
  }
  auto key = KeyOf(FRows, FCur);
  int n = 1;
  TRows rows = Fetch(KeyCompare(">", n), key, false, 1);
  FEof = false;
  if (rows.Count == 0) {
    n = 1;
    rows = Fetch(KeyCompare("<", n), key, true, 1);
    if (rows.Count == 0) {
      ClearPage();
      SetNoRow();
      FEof = FBof = true;
      return;
    }
    FEof = true;
  }
  FBof = false;
  SetCurrent(std::move(rows), 0);
}

// --- Locate ----------------------------------------------------------------------------------

bool TDataSet::Locate(const std::string& KeyFields, const TVariant& KeyValue, TLocateOptions Options) {
  return Locate(KeyFields, std::vector<TVariant>{KeyValue}, Options);
}

bool TDataSet::Locate(const std::string& KeyFields, const std::vector<TVariant>& KeyValues,
                      TLocateOptions Options) {
  return LocateFrom(KeyFields, KeyValues, Options, false);
}

bool TDataSet::LocateNext(const std::string& KeyFields, const std::vector<TVariant>& KeyValues,
                          TLocateOptions Options) {
  return LocateFrom(KeyFields, KeyValues, Options, true);
}

bool TDataSet::LocateNext(const std::string& KeyFields, const TVariant& KeyValue,
                          TLocateOptions Options) {
  return LocateFrom(KeyFields, std::vector<TVariant>{KeyValue}, Options, true);
}

TDataSet::TBookmark TDataSet::GetBookmark() const {
  return GetActive() && FHasRow ? KeyOf(FRows, FCur) : TBookmark{};
}

bool TDataSet::BookmarksOrdered() const {
  if (!GetActive() || FKeyTypes.empty()) return false;
  for (TFieldType t : FKeyTypes)
    if (t != ftInteger) return false;
  return true;
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  if (!BookmarksOrdered())
    throw cmp::EDatabaseError("Bookmarks of " + SourceName() + " cannot be compared");
  if (a.size() != FKeyTypes.size() || b.size() != FKeyTypes.size())
    throw cmp::EDatabaseError("Invalid bookmark for " + SourceName());
  for (size_t i = 0; i < a.size(); ++i) {
    const int64_t* x = std::get_if<int64_t>(&a[i]);
    const int64_t* y = std::get_if<int64_t>(&b[i]);
    if (!x || !y) throw cmp::EDatabaseError("Invalid bookmark for " + SourceName());
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  return 0;
}

bool TDataSet::LocateFrom(const std::string& KeyFields, const std::vector<TVariant>& KeyValues,
                          TLocateOptions Options, bool afterCurrent) {
  CheckActive();
  auto names = SplitFields(KeyFields);
  std::vector<TField*> fields;
  for (auto& name : names) fields.push_back(FieldByName(name));
  if (KeyValues.size() != fields.size())
    throw cmp::EDatabaseError("Locate on " + SourceName() + ": " + std::to_string(fields.size()) +
                              " key fields but " + std::to_string(KeyValues.size()) + " values");
  CheckBrowseOrPost();
  const bool ci = Options.Contains(loCaseInsensitive);

  // Conditions the database can decide; case-insensitive text is checked again here with
  // Unicode case folding, and non-ASCII text only here.
  std::vector<TVariant> params;
  std::vector<std::pair<int, std::string>> verify;  // field index, folded value
  std::string cond;
  int n = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    TField* f = fields[i];
    const std::string& col = FQuoted[f->FIndex];
    TVariant v;
    try {
      v = f->Coerce(KeyValues[i]);
    } catch (const cmp::EDatabaseError&) {
      return false;  // a value the column cannot hold matches no row
    }
    std::string term;
    if (VarIsNull(v)) {
      term = col + " IS NULL";
    } else if (ci && IsText(f->FDataType)) {
      const std::string& s = std::get<std::string>(v);
      std::string folded = cmp::FoldCase(s);
      if (IsAscii(s)) {
        term = AsciiCi(col, P(n++));
        params.push_back(v);
      } else if (!FFoldTemplate.empty()) {
        term = FillTemplate(FFoldTemplate, col, P(n++));
        params.push_back(folded);
      }
      verify.emplace_back(f->FIndex, std::move(folded));
    } else {
      term = col + " = " + P(n++);
      params.push_back(std::move(v));
    }
    if (!term.empty()) cond = cond.empty() ? term : cond + " AND " + term;
  }

  auto matches = [&](const TRows& r, size_t i) {
    const TCell* cells = r.Row(i) + KeyWidth();
    for (auto& [idx, folded] : verify) {
      const TCell& c = cells[idx];
      if (c.Kind != TCell::kText || cmp::FoldCase(r.TextOf(c)) != folded) return false;
    }
    return true;
  };

  if (afterCurrent && !FHasRow) return false;
  std::vector<TVariant> after;  // key of the last row checked
  if (afterCurrent) after = KeyOf(FRows, FCur);
  int limit = verify.empty() ? 1 : kLocateFirstPage;
  while (true) {
    std::vector<TVariant> p = params;
    std::string where = cond;
    TRows rows;
    if (FIsQuery) {
      int m = n;
      std::vector<TVariant> fp;
      std::string filter = FilterWhere(fp, m);  // numbered after the key conditions
      p.insert(p.end(), fp.begin(), fp.end());
      std::string sql = "SELECT * FROM (SELECT row_number() OVER () AS ks_n, ks_q.* FROM (" + FQueryText +
                        ") AS ks_q";
      if (!filter.empty()) sql += " WHERE " + filter;
      sql += ") AS ks_r";
      if (!after.empty()) {
        std::string t = "ks_n > " + P(m++);
        p.push_back(after[0]);
        where = where.empty() ? t : where + " AND " + t;
      }
      if (!where.empty()) sql += " WHERE " + where;
      sql += " ORDER BY ks_n LIMIT " + std::to_string(limit);
      rows = Run(sql, p, true, limit, true);
    } else {
      if (!after.empty()) {
        int m = n;
        std::string t = KeyCompare(">", m);
        p.insert(p.end(), after.begin(), after.end());
        where = where.empty() ? t : where + " AND " + t;
      }
      rows = Fetch(where, p, false, limit);
    }
    for (size_t i = 0; i < rows.Count; ++i) {
      if (matches(rows, i)) {
        SetCurrent(std::move(rows), i);
        FPageSize = kFirstPage;
        FEof = FBof = false;
        return true;
      }
    }
    if (static_cast<int>(rows.Count) < limit) return false;
    after = KeyOf(rows, rows.Count - 1);
    limit = kLocatePage;
  }
}

// --- editing ---------------------------------------------------------------------------------

void TDataSet::Append() {
  CheckWritable();
  CheckBrowseOrPost();
  FBeforeInsert = CopyCurrent();
  FHadRowBeforeInsert = FHasRow;
  FPending.assign(FFields.size(), TVariant{});
  FPendingSet.assign(FFields.size(), false);
  FState = dsInsert;
}

void TDataSet::Edit() {
  CheckWritable();
  if (FState == dsEdit || FState == dsInsert) return;
  if (!FHasRow) {
    Append();
    return;
  }
  TRows row = ReadByKey(KeyOf(FRows, FCur));
  if (row.Count == 0)
    throw cmp::EDatabaseError("Cannot edit " + SourceName() + ": the row was deleted by another session");
  SetCurrent(std::move(row), 0);
  const TCell* cells = FRows.Row(0) + KeyWidth();
  FPending.clear();
  for (size_t i = 0; i < FFields.size(); ++i) FPending.push_back(FRows.Value(cells[i]));
  FPendingSet.assign(FFields.size(), false);
  FState = dsEdit;
}

void TDataSet::Cancel() {
  if (FState == dsInsert) {
    if (FHadRowBeforeInsert)
      SetCurrent(std::move(FBeforeInsert), 0);
    else
      SetNoRow();
    FBeforeInsert = {};
  }
  if (FState == dsEdit || FState == dsInsert) {
    FState = dsBrowse;
    FPending.clear();
    FPendingSet.clear();
  }
}

void TDataSet::Post() {
  CheckActive();
  if (FState != dsEdit && FState != dsInsert) return;
  std::vector<TVariant> params;
  std::string sql;
  int n = 1;
  if (FState == dsInsert) {
    std::string cols, vals;
    for (size_t i = 0; i < FFields.size(); ++i) {
      if (!FPendingSet[i]) continue;  // unset columns take their defaults
      if (!cols.empty()) cols += ", ", vals += ", ";
      cols += FQuoted[i];
      vals += P(n++);
      params.push_back(FPending[i]);
    }
    sql = "INSERT INTO " + FQuotedTable +
          (cols.empty() ? std::string(" DEFAULT VALUES") : " (" + cols + ") VALUES (" + vals + ")") +
          " RETURNING " + SelectList();
  } else {
    std::string set;
    for (size_t i = 0; i < FFields.size(); ++i) {
      if (!FPendingSet[i]) continue;
      if (!set.empty()) set += ", ";
      set += FQuoted[i] + " = " + P(n++);
      params.push_back(FPending[i]);
    }
    if (set.empty()) {
      Cancel();
      return;
    }
    sql = "UPDATE " + FQuotedTable + " SET " + set + " WHERE " + KeyCompare("=", n) + " RETURNING " + SelectList();
    auto key = KeyOf(FRows, FCur);
    params.insert(params.end(), key.begin(), key.end());
  }
  TRowBuilder sink(FRowTypes.size(), 2);
  {
    auto c = FPool->Acquire();
    try {
      c->Query(sql, params, FRowTypes, sink);
    } catch (const cmp::EDatabaseError&) {
      if (!c->Usable()) FPool->Clear();
      FPool->NoteWrite();
      Rethrow("Cannot post to");
    }
    FPool->NoteWrite();
  }
  if (sink.Rows.Count == 0)
    throw cmp::EDatabaseError("Cannot post to " + SourceName() + ": the row was deleted by another session");
  SetCurrent(std::move(sink.Rows), 0);
  FState = dsBrowse;
  FPending.clear();
  FPendingSet.clear();
  FBeforeInsert = {};
  FPageSize = kFirstPage;
  FEof = FBof = false;
}

void TDataSet::Delete() {
  CheckWritable();
  if (FState == dsInsert) {
    Cancel();
    return;
  }
  if (FState == dsEdit) Cancel();
  if (!FHasRow) throw cmp::EDatabaseError("Cannot delete from an empty data set (" + SourceName() + ")");
  int n = 1;
  std::string sql = "DELETE FROM " + FQuotedTable + " WHERE " + KeyCompare("=", n);
  {
    auto c = FPool->Acquire();
    try {
      c->Execute(sql, KeyOf(FRows, FCur));
    } catch (const cmp::EDatabaseError&) {
      if (!c->Usable()) FPool->Clear();
      FPool->NoteWrite();
      Rethrow("Cannot delete from");
    }
    FPool->NoteWrite();
  }
  // A row another session deleted first is gone all the same.
  MoveAfterLoss();
}

// ---------------------------------------------------------------------------------------------

void TTable::SetTableName(const std::string& Value) {
  if (Value == FSourceSql) return;
  if (GetActive()) throw cmp::EDatabaseError("Cannot change the table name of an open data set (" + SourceName() + ")");
  FSourceSql = Value;
}

void TTable::CheckSource() const {
  if (cmp::Trim(FSourceSql).empty()) throw cmp::EDatabaseError("Missing table name");
}

void TQuery::SetSQL(const std::string& Value) {
  if (Value == FSourceSql) return;
  if (GetActive()) throw cmp::EDatabaseError("Cannot change the SQL of an open query");
  FSourceSql = Value;
}

void TQuery::CheckSource() const {
  if (cmp::Trim(FSourceSql).empty()) throw cmp::EDatabaseError("Missing SQL text of query");
}

}  // namespace db
