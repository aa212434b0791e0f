// SPDX-License-Identifier: MIT
#include "platform/data/Cursor.h"

#include <utility>

namespace db {

// Runs a cursor's SELECTs through the pool and manages one page read ahead. SetShape must come
// first, since the reads hand its row types to the driver. After runs the statement of AfterSelect
// at once, while SendAfter sends the same statement ahead and TakeAhead collects its rows by
// ticket. FAhead links the two with the ticket, the page size and the row numbering, and a plain
// read drops it. The write methods here only refuse.
void TCursor::SetShape(const TSqlDialect& d, std::vector<TColumnDesc> columns,
                       std::vector<TFieldType> keyTypes, int keyCells) {
  FDialect = d;
  FColumns = std::move(columns);
  FKeyTypes = std::move(keyTypes);
  FKeyCells = keyCells;
  FQuoted.clear();
  for (auto& c : FColumns) FQuoted.push_back(sql::Ident(c.Name));
  // Takes only the key types that are cells of a row, so keyCells must not exceed the number of
  // key types. With one key type and keyCells 0, a row holds just the columns.
  FRowTypes.assign(FKeyTypes.begin(), FKeyTypes.begin() + FKeyCells);
  for (auto& c : FColumns) FRowTypes.push_back(c.Type);
}

TCursor::~TCursor() { DropAhead(); }

namespace {
// A negative first means the rows carry no numbers. With first 20, three rows become 21, 22 and
// 23.
void Number(TRowSet& rows, int64_t first) {
  if (first < 0) return;
  for (size_t i = 0; i < rows.Count; ++i) rows.RowNos.push_back(first + 1 + static_cast<int64_t>(i));
}
}  // namespace

TRowSet TCursor::Read(const TSelect& s, int limit) {
  TRowSet rows = Read(s.Sql, s.Params, limit);
  Number(rows, s.FirstRowNo);
  return rows;
}

TRowSet TCursor::After(const TKey& key, const TConditions& filter, int limit) {
  return Read(AfterSelect(key, filter, limit), limit);
}

uint64_t TCursor::SendAfter(const TKey& key, const TConditions& filter, int limit, bool chain) {
  DropAhead();
  if (FNoAhead) return 0;
  TSelect s = AfterSelect(key, filter, limit);
  TDriverConnection::TAheadChain next;
  // A chain needs to know which cells of the last row form the next key; without them just this
  // page is sent.
  if (chain && !s.KeyCells.empty()) next = {limit, s.KeyCells};
  TConnectionPool::THandle c = FPool->Acquire();
  if (c.InTransaction()) return 0;  // its connection must serve every statement in turn
  try {
    // If this raises, FAhead stays empty, as DropAhead left it.
    FAhead = {c->QueryAhead(s.Sql, s.Params, FRowTypes, next), limit, s.FirstRowNo};
  } catch (const cmp::EDatabaseError&) {
    return 0;  // nothing read ahead: reading the page when it is wanted reports the fault
  }
  // Ticket 0 without an error means that the driver cannot read ahead, and later calls give up
  // early. A transaction or an error does not set this, so those may try again.
  FNoAhead = FAhead.Ticket == 0;
  return FAhead.Ticket;
}

bool TCursor::TakeAhead(uint64_t ticket, TRowSet& rows, uint64_t& next) {
  next = 0;
  if (ticket == 0 || ticket != FAhead.Ticket) return false;
  const TAhead a = FAhead;
  // Cleared before anything can fail, so a ticket is tried once; the copy keeps its limit and
  // numbering.
  FAhead = {};
  auto c = FPool->AcquireAhead(ticket);
  if (!c) return false;
  try {
    TRowBuilder sink(FRowTypes.size(), static_cast<size_t>(a.Limit));
    const bool taken = (*c)->TakeAhead(ticket, sink, next);
    // Kept even if this page was not taken, so the next ticket is not lost. With limit 50 and
    // first row number 100, the next page starts from 150 and its first row is 151.
    if (next != 0) FAhead = {next, a.Limit, a.FirstRowNo < 0 ? -1 : a.FirstRowNo + a.Limit};
    if (!taken) return false;
    rows = std::move(sink.Rows);
  } catch (const EConnectionLost&) {
    FPool->Clear();  // the server likely restarted; the caller reads on a fresh connection
    return false;
  } catch (const cmp::EDatabaseError&) {
    RethrowWithContext("Cannot read " + FSource);
  }
  // Uses the copy, because FAhead may already describe the next page.
  Number(rows, a.FirstRowNo);
  return true;
}

void TCursor::ReceiveAhead() noexcept {
  if (FAhead.Ticket == 0) return;
  try {
    if (auto c = FPool->AcquireAhead(FAhead.Ticket)) (*c)->ReceiveAhead(FAhead.Ticket);
  } catch (...) {
    // Only memory can fail here; the rows are read when taken.
  }
}

void TCursor::DropAhead() noexcept {
  if (FAhead.Ticket == 0) return;
  // FAhead is emptied before the pool is called, so the same ticket cannot be settled twice.
  FPool->SettleAhead(std::exchange(FAhead, TAhead{}).Ticket);
}

TRowSet TCursor::Read(const std::string& sql, const std::vector<TVariant>& params, size_t limit,
                      bool rowNoFirst) {
  std::vector<TFieldType> withRowNo;
  if (rowNoFirst) {
    // The row number takes the place of the key cells: three columns give four types, the integer
    // first.
    withRowNo.assign(FRowTypes.begin() + FKeyCells, FRowTypes.end());
    withRowNo.insert(withRowNo.begin(), ftInteger);
  }
  return Read(sql, params, rowNoFirst ? withRowNo : FRowTypes, limit, rowNoFirst);
}

TRowSet TCursor::Read(const std::string& sql, const std::vector<TVariant>& params,
                      const std::vector<TFieldType>& types, size_t limit, bool rowNoFirst) {
  // The row number is kept beside the row, not in it: four types then leave a width of three.
  const size_t width = types.size() - (rowNoFirst ? 1 : 0);
  DropAhead();
  try {
    return FPool->Read([&](TDriverConnection& c) {
      // Built inside the callback, so a retry on another connection starts with no rows instead of
      // adding to half a result.
      TRowBuilder sink(width, limit, rowNoFirst);
      c.Query(sql, params, types, sink);
      return std::move(sink.Rows);
    });
  } catch (const cmp::EDatabaseError&) {
    RethrowWithContext("Cannot read " + FSource);
  }
}

std::string TCursor::Where(TSqlParams& p, const TConditions& conditions) const {
  // Each term adds its values to p as its text is made, so p must be the same object that the rest
  // of the statement uses.
  std::vector<std::string> terms;
  for (auto& c : conditions)
    terms.push_back(c.AnyOf.empty() ? sql::Test(FDialect, p, c.Test, FQuoted[c.Column], c.Value)
                                    : sql::TestAny(FDialect, p, c.Test, FQuoted[c.Column], c.AnyOf));
  return sql::AllOf(terms);
}

// Only tables are written; data sets check ReadOnly() first.
TRowSet TCursor::Insert(const std::vector<int>&, const std::vector<TVariant>&) {
  throw cmp::EDatabaseError("Cannot modify a read-only data set (" + FSource + ")");
}

TRowSet TCursor::Update(const TKey&, const std::vector<int>&, const std::vector<TVariant>&) {
  throw cmp::EDatabaseError("Cannot modify a read-only data set (" + FSource + ")");
}

TRowSet TCursor::Change(const TKey&, const std::vector<TColumnChange>&, bool) {
  throw cmp::EDatabaseError("Cannot modify a read-only data set (" + FSource + ")");
}

void TCursor::Delete(const TKey&) {
  throw cmp::EDatabaseError("Cannot modify a read-only data set (" + FSource + ")");
}

}  // namespace db
