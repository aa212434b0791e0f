// SPDX-License-Identifier: MIT
#include "platform/data/ReadAhead.h"

#include <time.h>

#include <algorithm>
#include <vector>

namespace db {

// Keeps one page of rows with a position in it, and judges how long the rows after that position
// may be served. Take installs and stamps a page, and Advance steps through it up to FEnd. Advance
// does not look at the stamp, so callers need to ask Fresh first. Jumps replace the page and drop
// the ticket of one under way.
int64_t CoarseNowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void TReadStamp::Set(uint64_t writes) {
  FWrites = writes;
  FTime = CoarseNowMs();
}

bool TReadStamp::Fresh(uint64_t writes) const {
  return FWrites == writes && CoarseNowMs() - FTime < kLifetimeMs;
}

void TReadAheadPage::SetCurrent(TRowSet rows, size_t index) {
  ++FGeneration;
  FAhead = {};
  FRows = std::move(rows);
  FCur = index;
  FEnd = index + 1;
  FComplete = false;
  FHasRow = true;
}

void TReadAheadPage::SetNoRow() {
  ++FGeneration;
  FAhead = {};
  FRows = {};
  FCur = FEnd = 0;
  FHasRow = false;
}

void TReadAheadPage::Forget() {
  FAhead = {};
  // The rows stay in memory, but Advance can no longer reach them.
  FEnd = FHasRow ? FCur + 1 : 0;
  FComplete = false;
}

void TReadAheadPage::KeepCurrentOnly() {
  if (FAhead.Ticket != 0) return;
  FRows = CopyCurrent();
  FCur = 0;
  FEnd = FHasRow ? 1 : 0;
  FComplete = false;
}

void TReadAheadPage::Take(TRowSet rows, int limit, uint64_t writes) {
  TReadStamp stamp;
  stamp.Set(writes);
  Take(std::move(rows), limit, stamp);
}

void TReadAheadPage::Take(TRowSet rows, int limit, const TReadStamp& stamp) {
  // The count is read before the rows are moved away, and FEnd and FComplete are set after
  // SetCurrent because it resets both. With limit 16, 10 rows mean the end was reached; 16 leave
  // it open.
  bool complete = static_cast<int>(rows.Count) < limit;
  size_t count = rows.Count;
  SetCurrent(std::move(rows), 0);
  FEnd = count;
  FComplete = complete;
  FStamp = stamp;
}

void TReadAheadPage::MarkEnd(uint64_t writes) {
  Forget();
  FComplete = true;
  FStamp.Set(writes);
}

bool TReadAheadPage::Fresh(uint64_t writes) const { return FStamp.Fresh(writes); }

bool TReadAheadPage::Advance() {
  if (FCur + 1 >= FEnd) return false;
  ++FCur;
  ++FGeneration;
  return true;
}

int TReadAheadPage::MaxRows(const TRowSet& sample, bool ahead) {
  size_t perRow = std::max<size_t>(1, sample.Width) * sizeof(TCell);
  if (sample.Count > 0) perRow += sample.Text.size() / sample.Count;
  // At 1024 bytes a row, a page holds 256 rows, or 1024 when reading ahead. Very wide rows still
  // get kFirstSize.
  return std::max(kFirstSize, static_cast<int>((ahead ? kMaxBytesAhead : kMaxBytes) / perRow));
}

int TReadAheadPage::NextSize() const {
  // Sizes run 16, 64, 256 and so on until MaxRows caps them.
  return std::min(MaxRows(FRows, FReadsAhead), std::max(kFirstSize, FSize * 4));
}

int TReadAheadPage::GrowSize() {
  FSize = NextSize();
  return FSize;
}

TRowSet TReadAheadPage::CopyCurrent() const {
  TRowSet r;
  if (!FHasRow) return r;
  r.Width = FRows.Width;
  const TCell* c = FRows.Row(FCur);
  std::vector<TVariant> values;
  // Cells are copied through variants so that the new set holds its own text and the large page
  // can be freed.
  for (size_t i = 0; i < FRows.Width; ++i) values.push_back(FRows.Value(c[i]));
  r.AddRow(values.data());
  if (FCur < FRows.RowNos.size()) r.RowNos.push_back(FRows.RowNos[FCur]);
  return r;
}

}  // namespace db
