#include "platform/data/ReadAhead.h"

#include <time.h>

#include <algorithm>
#include <vector>

namespace db {

namespace {
// Milliseconds of a coarse monotonic clock: cheap enough to read at every movement.
int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
}  // namespace

void TReadStamp::Set(uint64_t writes) {
  FWrites = writes;
  FTime = NowMs();
}

bool TReadStamp::Fresh(uint64_t writes) const {
  return FWrites == writes && NowMs() - FTime < kLifetimeMs;
}

void TReadAheadPage::SetCurrent(TRowSet rows, size_t index) {
  ++FGeneration;
  FRows = std::move(rows);
  FCur = index;
  FEnd = index + 1;
  FComplete = false;
  FHasRow = true;
}

void TReadAheadPage::SetNoRow() {
  ++FGeneration;
  FRows = {};
  FCur = FEnd = 0;
  FHasRow = false;
}

void TReadAheadPage::Forget() {
  FEnd = FHasRow ? FCur + 1 : 0;
  FComplete = false;
}

void TReadAheadPage::Take(TRowSet rows, int limit, uint64_t writes) {
  bool complete = static_cast<int>(rows.Count) < limit;
  size_t count = rows.Count;
  SetCurrent(std::move(rows), 0);
  FEnd = count;
  FComplete = complete;
  FStamp.Set(writes);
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

int TReadAheadPage::GrowSize(size_t rowWidth) {
  const int maxRows = std::max(kFirstSize, kMaxCells / std::max<int>(1, static_cast<int>(rowWidth)));
  FSize = std::min(maxRows, std::max(kFirstSize, FSize * 2));
  return FSize;
}

TRowSet TReadAheadPage::CopyCurrent() const {
  TRowSet r;
  if (!FHasRow) return r;
  r.Width = FRows.Width;
  const TCell* c = FRows.Row(FCur);
  std::vector<TVariant> values;
  for (size_t i = 0; i < FRows.Width; ++i) values.push_back(FRows.Value(c[i]));
  r.AddRow(values.data());
  if (FCur < FRows.RowNos.size()) r.RowNos.push_back(FRows.RowNos[FCur]);
  return r;
}

}  // namespace db
