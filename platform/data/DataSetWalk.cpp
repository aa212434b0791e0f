// SPDX-License-Identifier: MIT
// A data set's movements: forward walks read ahead in pages, served while nothing was written.
#include "platform/data/DataSet.h"

#include "platform/data/Cursor.h"

namespace db {

namespace {

// Rows of a page walked between looks at what came of the next one: a small part of what
// the network buffers hold.
constexpr size_t kReceiveEvery = 256;

}  // namespace

bool TDataSet::FetchFirst() {
  FPage.Forget();
  FPage.RestartSize();
  TRowSet rows = FCursor->First(FFilterConditions, FPage.Size());
  FBof = true;
  if (rows.Count == 0) {
    SetNoRow();
    FEof = true;
    FPage.MarkEnd(Writes());
    return false;
  }
  FEof = false;
  FPage.Take(std::move(rows), FPage.Size(), Writes());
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
  if (!FPage.HasRow()) {
    // The data set was empty when last read; rows may have come since.
    FetchFirst();
    if (FPage.HasRow()) FBof = false;
    return;
  }
  FBof = false;
  const uint64_t writes = Writes();
  bool usedUp = false;  // every row of a fresh page was visited
  if (FPage.Fresh(writes)) {
    if (FPage.Advance()) {
      FEof = false;
      // Now and then, what came of the next page is taken in, so the server sends on.
      if ((FPage.Index() % kReceiveEvery) == 0) FCursor->ReceiveAhead();
      return;
    }
    if (FPage.ReachesEnd()) {
      FEof = true;
      return;
    }
    usedUp = true;
  }
  // The page read ahead follows the last row of this one; it serves while nothing was
  // written since it was asked for.
  const TReadAheadPage::TAhead ahead = FPage.TakeAhead();
  int limit = ahead.Ticket ? ahead.Limit : FPage.GrowSize();
  TRowSet rows;
  TReadAheadPage::TAhead next;
  next.Stamp.Set(writes);  // a page asked for while this one is taken
  if (usedUp && ahead.Stamp.Fresh(writes) && FCursor->TakeAhead(ahead.Ticket, rows, next.Ticket)) {
    if (rows.Count == 0) {
      FPage.MarkEnd(writes);
      FEof = true;
      return;
    }
    FPage.Take(std::move(rows), limit, ahead.Stamp);
    if (next.Ticket) {
      next.Limit = limit;
      FPage.SetAhead(next);
      FEof = false;
      return;
    }
  } else {
    rows = FCursor->After(CurrentKey(), FFilterConditions, limit);
    if (rows.Count == 0) {
      FPage.MarkEnd(Writes());
      FEof = true;
      return;
    }
    FPage.Take(std::move(rows), limit, Writes());
  }
  FEof = false;
  // A walk past its first page goes on: the next page travels while this one is used, and
  // once pages are as large as they grow, each asks for the next as soon as it came.
  if (FPage.ReachesEnd()) return;
  next.Limit = FPage.NextSize();
  next.Stamp.Set(Writes());  // before asking: a write from here on makes the rows stale
  const bool chain = next.Limit == TReadAheadPage::MaxRows(FPage.Rows(), true);
  next.Ticket = FCursor->SendAfter(FCursor->KeyOf(FPage.Rows(), FPage.Rows().Count - 1),
                                   FFilterConditions, next.Limit, chain);
  if (!next.Ticket) return;
  FPage.SetSize(next.Limit);
  FPage.SetAhead(next);
}

void TDataSet::Prior() {
  CheckActive();
  CheckBrowseOrPost();
  if (!FPage.HasRow()) {
    FBof = true;
    return;
  }
  TRowSet rows = FCursor->Before(CurrentKey(), FFilterConditions);
  FEof = false;
  if (rows.Count == 0) {
    FBof = true;
    return;
  }
  FBof = false;
  FPage.RestartSize();
  SetCurrent(std::move(rows));
}

void TDataSet::Last() {
  CheckActive();
  CheckBrowseOrPost();
  TRowSet rows = FCursor->Last(FFilterConditions);
  FPage.RestartSize();
  if (rows.Count == 0) {
    SetNoRow();
    FEof = FBof = true;
    return;
  }
  SetCurrent(std::move(rows));
  FEof = true;
  FBof = false;
  FPage.MarkEnd(Writes());
}

void TDataSet::Refresh() {
  CheckActive();
  CheckBrowseOrPost();
  if (!FPage.HasRow()) {
    FetchFirst();
    return;
  }
  TRowSet row = FCursor->ByKey(CurrentKey(), FFilterConditions);
  if (row.Count == 1) {
    SetCurrent(std::move(row));
    return;
  }
  // The row is gone: stand on the one after it, else the one before, as after a delete.
  MoveAfterLoss();
}

void TDataSet::MoveAfterLoss() {
  FPage.RestartSize();
  if (!FCursor->KeyOutlivesRow()) {
    FetchFirst();
    return;
  }
  auto key = CurrentKey();
  TRowSet rows = FCursor->After(key, FFilterConditions, 1);
  FEof = false;
  if (rows.Count == 0) {
    rows = FCursor->Before(key, FFilterConditions);
    if (rows.Count == 0) {
      SetNoRow();
      FEof = FBof = true;
      return;
    }
    FEof = true;
  }
  FBof = false;
  SetCurrent(std::move(rows));
}

}  // namespace db
