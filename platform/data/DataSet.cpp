// SPDX-License-Identifier: MIT
#include "platform/data/DataSet.h"

#include <algorithm>

#include "platform/components/Exceptions.h"
#include "platform/components/TextUtils.h"
#include "platform/data/Connection.h"
#include "platform/data/Driver.h"
#include "platform/data/Filter.h"
#include "platform/data/QueryCursor.h"
#include "platform/data/TableCursor.h"

namespace db {

// Implements data sets: opening a source through a cursor, binding its columns to field objects,
// filtering, bookmarks and look-ups. Open builds the cursor, binds the fields, turns the filter
// into conditions and fetches the first row; Close undoes this. The current row lives in the
// read-ahead page, while an edit or insert keeps its values in a separate pending buffer. Look-ups
// turn their key values into conditions held by a match run, which reads pages of matches and puts
// each match found into the read-ahead page. Tables and queries differ here only in their source
// check and the cursor they make.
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

// A look-up reads its matches in pages: the first is enough for most look-ups and every
// match of a user's rows; more grow fourfold, bounded as a walk's pages are.
constexpr int kLocateFirstPage = 32;

bool IsAscii(const std::string& s) {
  // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
  // the cast.
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsText(TFieldType t) { return t == ftString || t == ftWideString; }

// "ID; Name" gives "ID" and "Name". An empty string still gives one empty name, and so does a
// trailing ';', so the caller's field look-up gets to see it.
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

}  // namespace

TDataSet::TDataSet(cmp::TComponent* AOwner) : TComponent(AOwner) {}

TDataSet::~TDataSet() {
  FState = dsInactive;  // drops a pending row without touching the database
}

void TDataSet::SetConnection(TConnection* Value) {
  if (Value == FConnection) return;
  // The cursor was made from the old connection's pool, so it has to go before the connection
  // changes. Assigning the same connection returns earlier and leaves the data set open.
  Close();
  FConnection = Value;
}

void TDataSet::Loaded() {
  inherited::Loaded();
  if (FStreamingOpen) {
    // Cleared before opening, so a failed Open does not leave the request standing.
    FStreamingOpen = false;
    Open();
  }
}

void TDataSet::SetActive(bool Value) {
  if (IsLoading()) {
    // While loading, the source or connection may not be set yet, so the wish is only noted;
    // Loaded acts on it.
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
  // Must come first: a closed data set has no cursor to ask.
  CheckActive();
  if (FCursor->ReadOnly())
    throw cmp::EDatabaseError("Cannot modify a read-only data set (" + SourceName() + ")");
}

void TDataSet::CheckBrowseOrPost() {
  if (FState == dsEdit || FState == dsInsert) Post();
}

// Requires an open data set, since the count comes from the cursor's pool.
uint64_t TDataSet::Writes() const { return FCursor->Pool().WriteCount(); }

TKey TDataSet::CurrentKey() const { return FCursor->KeyOf(FPage.Rows(), FPage.Index()); }

void TDataSet::ReleaseReadAhead() {
  if (FState != dsBrowse) return;
  FRun.reset();
  FPage.KeepCurrentOnly();
}

void TDataSet::SetNoRow() {
  FPage.Forget();
  FPage.SetNoRow();
}

// --- open and close --------------------------------------------------------------------------

void TDataSet::ResetFields() {
  FFields.clear();
  // The objects stay alive for callers holding pointers. Index -1 marks a field as unbound, which
  // is how Open recognises one it may reuse.
  for (auto& f : FAllFields) f->FIndex = -1;
}

void TDataSet::Open() {
  if (FState != dsInactive) return;
  CheckSource();
  if (!FConnection) throw cmp::EDatabaseError("Missing connection for " + SourceName());
  auto pool = FConnection->Pool();
  try {
    // FCursor is assigned only on success and the state is still inactive, so a failure here
    // leaves the data set closed.
    FCursor = MakeCursor(std::move(pool));
  } catch (const cmp::EDatabaseError&) {
    RethrowWithContext("Cannot open " + SourceName());
  }

  ResetFields();
  const auto& cols = FCursor->Columns();
  for (size_t i = 0; i < cols.size(); ++i) {
    TField* field = nullptr;
    // Takes only a field not yet bound in this Open, so equal column names get separate objects.
    // With two columns "id", the first binds one field to 0; the second finds it taken and creates
    // another with index 1. On the next Open both are free again and are reused in the same order.
    for (auto& f : FAllFields)
      if (f->FFieldName == cols[i].Name && f->FIndex < 0) {
        field = f.get();
        break;
      }
    if (!field) {
      FAllFields.push_back(std::make_unique<TField>(this, cols[i].Name, cols[i].Type, static_cast<int>(i)));
      field = FAllFields.back().get();
    }
    // Refreshed on every open, because a reused field may have been made for a column of another
    // type.
    field->FDataType = cols[i].Type;
    field->FIndex = static_cast<int>(i);
    FFields.push_back(field);
  }
  try {
    // Needs the fields bound above, as each filter term is resolved to a column index. It sits
    // inside the try so that a bad filter undoes the open.
    FFilterConditions = FFiltered ? FilterConditions() : std::vector<TCondition>{};
    FState = dsBrowse;
    FetchFirst();
  } catch (...) {
    FState = dsInactive;
    ResetFields();
    FCursor.reset();
    throw;
  }
}

void TDataSet::Close() {
  if (FState == dsInactive) return;
  FState = dsInactive;
  FPending.clear();
  FPendingSet.clear();
  SetNoRow();
  FRun.reset();
  // With both flags set, a loop that runs until Eof ends at once on a closed data set.
  FEof = FBof = true;
  ResetFields();
  FCursor.reset();
}

// --- fields ----------------------------------------------------------------------------------

TField* TDataSet::FindField(const std::string& Name) const {
  // An exact match wins over one that ignores case, so columns "Name" and "NAME" can both be
  // reached. Among equal names the first column is returned.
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
  // While loading, the data set is not opened for this; the list then holds just the fields
  // already bound.
  if (FState == dsInactive && !IsLoading()) {
    // Like the platform this stands in for, asking a closed data set reads the columns.
    auto* self = const_cast<TDataSet*>(this);
    self->Open();
    // The names must be copied before Close, which empties FFields.
    for (TField* f : FFields) List.Add(f->FFieldName);
    self->Close();
    return;
  }
  for (TField* f : FFields) List.Add(f->FFieldName);
}

// A row being inserted counts as content, even when no stored row exists.
bool TDataSet::IsEmpty() const { return FState == dsInactive || (!FPage.HasRow() && FState != dsInsert); }

const TCell* TDataSet::CurrentCell(int index) const {
  // A row's cells start with its key, so columns are shifted: with one key cell, column 2 is cell
  // 3. The index itself is not checked.
  if (FPage.HasRow() && FState == dsBrowse) return FPage.Current() + FCursor->KeyCells() + index;
  return nullptr;
}

TVariant TDataSet::CurrentValue(int index) const {
  // Pending values hide the stored row during an edit or insert; StoredValue reads past them.
  if (FState == dsEdit || FState == dsInsert) return FPending[index];
  if (const TCell* c = CurrentCell(index)) return FPage.Rows().Value(*c);
  return {};
}

TVariant TDataSet::StoredValue(int index) const {
  // An edit keeps the row it started from as the current one until it is posted.
  if (FState == dsInsert || !FPage.HasRow() || !FCursor) return {};
  return FPage.Rows().Value(FPage.Current()[FCursor->KeyCells() + index]);
}

void TDataSet::SetPendingValue(int index, TVariant v) {
  if (FState != dsEdit && FState != dsInsert)
    throw cmp::EDatabaseError("Data set not in edit or insert state (" + SourceName() + ")");
  FPending[index] = std::move(v);
  // Remembers that the column was assigned, which tells an assigned null from a column never
  // touched.
  FPendingSet[index] = true;
}

// --- filter ----------------------------------------------------------------------------------

std::vector<TCondition> TDataSet::FilterConditions() const {
  std::vector<TCondition> out;
  for (auto& t : ParseFilter(FFilter, SourceName())) {
    TField* f = FindField(t.Column);
    if (!f) throw cmp::EDatabaseError("Field '" + t.Column + "' not found in " + SourceName() + " (filter)");
    // The value is converted to the column's type here, so a value that does not fit raises before
    // any row is read.
    out.push_back({sql::tEquals, f->FIndex, f->Coerce(t.Value)});
  }
  return out;
}

void TDataSet::SetFilter(const std::string& Value) {
  if (Value == FFilter) return;
  std::string old = FFilter;
  FFilter = Value;
  // On a closed or unfiltered data set the text is only stored; a bad filter then raises later,
  // when Open or SetFiltered parses it.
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
      // The failure may have come after the new conditions were put in place, so they are rebuilt
      // to agree with the restored flag.
      FFilterConditions = FFiltered ? FilterConditions() : std::vector<TCondition>{};
      throw;
    }
  }
}

void TDataSet::ApplyFilterChange() {
  // Built before anything changes, so a bad filter raises while the pending row, the position and
  // the old conditions are still intact. The new conditions take effect only once the pending row
  // has been posted.
  auto conditions = FFiltered ? FilterConditions() : std::vector<TCondition>{};
  CheckBrowseOrPost();
  FFilterConditions = std::move(conditions);
  FetchFirst();
}

// --- bookmarks -------------------------------------------------------------------------------

TDataSet::TBookmark TDataSet::GetBookmark() const {
  return GetActive() && FPage.HasRow() ? CurrentKey() : TBookmark{};
}

bool TDataSet::BookmarksOrdered() const {
  // A source without key columns has nothing to compare by.
  if (!GetActive() || FCursor->KeyTypes().empty()) return false;
  for (TFieldType t : FCursor->KeyTypes())
    if (t != ftInteger) return false;
  return true;
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  if (!BookmarksOrdered())
    throw cmp::EDatabaseError("Bookmarks of " + SourceName() + " cannot be compared");
  const size_t width = FCursor->KeyTypes().size();
  if (a.size() != width || b.size() != width)
    throw cmp::EDatabaseError("Invalid bookmark for " + SourceName());
  // The first differing key column decides: (3, 9) against (3, 12) is equal in the first and gives
  // -1 in the second. Comparing instead of subtracting avoids overflow.
  for (size_t i = 0; i < a.size(); ++i) {
    const int64_t* x = std::get_if<int64_t>(&a[i]);
    const int64_t* y = std::get_if<int64_t>(&b[i]);
    // A null or non-integer value cannot have come from this key.
    if (!x || !y) throw cmp::EDatabaseError("Invalid bookmark for " + SourceName());
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  return 0;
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

// A look-up's matches: its conditions, and the page of rows read for it.
struct TDataSet::TMatchRun {
  TConditions Conditions;
  // Case-insensitive text is checked again here with Unicode case folding: field index and
  // the folded values it may hold.
  std::vector<std::pair<int, std::vector<std::string>>> Verify;
  TRowSet Rows;
  size_t Next = 0;  // first row of Rows not checked yet
  TKey After;  // the rows come after this key (empty: from the first)
  bool Complete = false;  // no row follows Rows
  // Rows to ask for in the next query; ContinueRun raises it after each page.
  int Limit = kLocateFirstPage;
  TReadStamp Stamp;
  uint64_t Generation = 0;  // of FPage when the run's row became current

  // Compares only what is looked for, not how far the run has got, so StartRun can carry on a run
  // in progress.
  bool SameLookUp(const TMatchRun& o) const { return Conditions == o.Conditions && Verify == o.Verify; }
};

// Returning false means no row can match, so the callers answer without a query. Otherwise one
// condition is added for the field, and for case-insensitive text an entry in Verify as well.
bool TDataSet::AddMatch(TMatchRun& run, TField* f, const std::vector<TVariant>& values,
                        TLocateOptions options) const {
  // The option has no effect on columns that do not hold text.
  const bool ci = options.Contains(loCaseInsensitive) && IsText(f->FDataType);
  std::vector<TVariant> coerced;
  bool null = false;
  for (const TVariant& value : values) {
    // Each value is tried on its own, so one that does not fit leaves the others of a LocateAny in
    // play.
    try {
      TVariant v = f->Coerce(value);
      if (VarIsNull(v))
        null = true;
      else
        coerced.push_back(std::move(v));
    } catch (const cmp::EDatabaseError&) {
      // A value the column cannot hold matches no row.
    }
  }
  // In SQL nothing equals NULL, so a single null needs its own test. Among several values a null
  // is simply dropped.
  if (null && values.size() == 1) {
    run.Conditions.push_back({sql::tIsNull, f->FIndex, {}});
    return true;
  }
  if (coerced.empty()) return false;
  auto condition = [&](sql::TTest test, std::vector<TVariant> vs) {
    TCondition c{test, f->FIndex, {}};
    if (vs.size() == 1)
      c.Value = std::move(vs[0]);
    else
      c.AnyOf = std::move(vs);
    run.Conditions.push_back(std::move(c));
  };
  if (!ci) {
    condition(sql::tEquals, std::move(coerced));
    return true;
  }
  // The database decides ASCII letter case; non-ASCII text only where it can fold.
  std::vector<std::string> folded;
  bool ascii = true;
  for (const TVariant& v : coerced) {
    const std::string& text = std::get<std::string>(v);
    ascii = ascii && IsAscii(text);
    folded.push_back(cmp::FoldCase(text));
  }
  // A single non-ASCII value moves the whole list to the folded test. The ASCII test gets the
  // values as given, the other one the folded copies.
  if (ascii)
    condition(sql::tAsciiCaseEquals, std::move(coerced));
  else
    condition(sql::tFoldedEquals, std::vector<TVariant>(folded.begin(), folded.end()));
  run.Verify.emplace_back(f->FIndex, std::move(folded));
  return true;
}

bool TDataSet::LocateFrom(const std::string& KeyFields, const std::vector<TVariant>& KeyValues,
                          TLocateOptions Options, bool afterCurrent) {
  CheckActive();
  auto names = SplitFields(KeyFields);
  std::vector<TField*> fields;
  // Names and value count are checked before the pending row is posted, so a wrong call raises
  // without writing anything.
  for (auto& name : names) fields.push_back(FieldByName(name));
  if (KeyValues.size() != fields.size())
    throw cmp::EDatabaseError("Locate on " + SourceName() + ": " + std::to_string(fields.size()) +
                              " key fields but " + std::to_string(KeyValues.size()) + " values");
  CheckBrowseOrPost();
  auto run = std::make_unique<TMatchRun>();
  for (size_t i = 0; i < fields.size(); ++i)
    if (!AddMatch(*run, fields[i], {KeyValues[i]}, Options)) return false;
  return StartRun(std::move(run), afterCurrent);
}

bool TDataSet::LocateAny(const std::string& KeyField, const std::vector<TVariant>& KeyValues,
                         TLocateOptions Options) {
  CheckActive();
  TField* field = FieldByName(cmp::Trim(KeyField));
  // Counts the values as passed, including nulls and duplicates.
  if (KeyValues.size() > kMaxLocateAny)
    throw cmp::EDatabaseError("Locate on " + SourceName() + ": more than " +
                              std::to_string(kMaxLocateAny) + " values");
  CheckBrowseOrPost();
  std::vector<TVariant> values;
  for (const TVariant& v : KeyValues)
    if (!VarIsNull(v)) values.push_back(v);
  auto run = std::make_unique<TMatchRun>();
  if (values.empty() || !AddMatch(*run, field, values, Options)) return false;
  return StartRun(std::move(run), false);
}

bool TDataSet::LocateNext() {
  CheckActive();
  CheckBrowseOrPost();
  // Equal generations show that the current row is still the one this run found; after another
  // movement the run has no valid place to go on from.
  if (!FRun || !FPage.HasRow() || FRun->Generation != FPage.Generation()) return false;
  if (!FRun->Stamp.Fresh(Writes())) {
    // Something was written or the page has aged, so its remaining rows are discarded and the
    // matches are read again from behind the current row. The conditions and the page size reached
    // so far stay.
    FRun->After = CurrentKey();
    FRun->Rows = {};
    FRun->Next = 0;
    FRun->Complete = false;
  }
  return ContinueRun();
}

bool TDataSet::StartRun(std::unique_ptr<TMatchRun> run, bool afterCurrent) {
  if (afterCurrent) {
    if (!FPage.HasRow()) return false;
    // Going on with the matches of the look-up that found the current row.
    if (FRun && FRun->Generation == FPage.Generation() && FRun->SameLookUp(*run)) return LocateNext();
    // Different conditions start a new search behind the current row: from key 10, only rows after
    // 10 count.
    run->After = CurrentKey();
  }
  // The earlier run is given up here, even if the new one finds nothing.
  FRun = std::move(run);
  return ContinueRun();
}

// Serves matches from the page already read and queries for the next page when it is used up. The
// position changes only when a match is found, so returning false or raising from the query leaves
// it alone.
bool TDataSet::ContinueRun() {
  TMatchRun& r = *FRun;
  const int keyCells = FCursor->KeyCells();
  auto matches = [&](size_t i) {
    const TCell* cells = r.Rows.Row(i) + keyCells;
    for (auto& [idx, folded] : r.Verify) {
      const TCell& c = cells[idx];
      // A null or other non-text cell never matches folded text.
      if (c.Kind != TCell::kText) return false;
      const std::string f = cmp::FoldCase(r.Rows.TextOf(c));
      if (std::find(folded.begin(), folded.end(), f) == folded.end()) return false;
    }
    return true;
  };
  while (true) {
    for (; r.Next < r.Rows.Count; ++r.Next) {
      if (!matches(r.Next)) continue;
      // The row is copied out because the run's page is replaced later. Next moves past the match,
      // so the following call does not return it again.
      FPage.SetCurrent(r.Rows.CopyRow(r.Next++), 0);
      FPage.RestartSize();
      FEof = FBof = false;
      // Must follow SetCurrent, so that it records the generation of the row just made current.
      r.Generation = FPage.Generation();
      return true;
    }
    if (r.Complete) return false;
    // Goes on behind the last row read, even if Verify rejected it, so the run always advances.
    // Before the first page the start set by the caller is kept.
    if (r.Rows.Count > 0) r.After = FCursor->KeyOf(r.Rows, r.Rows.Count - 1);
    const int limit = r.Limit;
    r.Rows = FCursor->Matching(r.Conditions, r.After, FFilterConditions, limit);
    r.Next = 0;
    // Fewer rows than asked for means the end: 31 of 32 finishes the run, while a full 32 costs
    // one more query.
    r.Complete = static_cast<int>(r.Rows.Count) < limit;
    r.Stamp.Set(Writes());
    // Grows 32, 128, 512 up to the bound taken from the rows just read, which itself never counts
    // as less than 32. With a bound of 200, 128 is followed by 200.
    r.Limit = std::min(std::max(kLocateFirstPage, TReadAheadPage::MaxRows(r.Rows)), r.Limit * 4);
  }
}

// ---------------------------------------------------------------------------------------------

void TTable::SetTableName(const std::string& Value) {
  if (Value == FTableName) return;
  // The open cursor was made for the old name. Setting the same name again returns earlier and is
  // allowed while open.
  if (GetActive()) throw cmp::EDatabaseError("Cannot change the table name of an open data set (" + SourceName() + ")");
  FTableName = Value;
}

void TTable::CheckSource() const {
  // A name of blanks counts as missing.
  if (cmp::Trim(FTableName).empty()) throw cmp::EDatabaseError("Missing table name");
}

std::unique_ptr<TCursor> TTable::MakeCursor(std::shared_ptr<TConnectionPool> pool) const {
  return std::make_unique<TTableCursor>(std::move(pool), FTableName, SourceName());
}

void TQuery::SetSQL(const std::string& Value) {
  if (Value == FSQL) return;
  // As with a table's name, the cursor in use was built from the old text.
  if (GetActive()) throw cmp::EDatabaseError("Cannot change the SQL of an open query");
  FSQL = Value;
}

void TQuery::CheckSource() const {
  if (cmp::Trim(FSQL).empty()) throw cmp::EDatabaseError("Missing SQL text of query");
}

std::unique_ptr<TCursor> TQuery::MakeCursor(std::shared_ptr<TConnectionPool> pool) const {
  // The cursor shares ownership of the pool, so the pool outlives it.
  return std::make_unique<TQueryCursor>(std::move(pool), FSQL, SourceName());
}

}  // namespace db
