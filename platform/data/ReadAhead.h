#pragma once
// The current row of a data set and the rows read ahead after it. Rows read ahead are served
// only while no write went through this process's pool (the caller passes the pool's write
// count) and for at most 0.2 s, so writes by other processes are seen too. Pages start small
// (a look-up followed by a few moves) and grow while a walk goes on, up to a bounded size.
#include <cstdint>

#include "platform/data/RowSet.h"

namespace db {

// When rows were read, to tell whether they may still be served: no write through this
// process's pool since, and younger than kLifetimeMs.
class TReadStamp {
 public:
  void Set(uint64_t writes);
  bool Fresh(uint64_t writes) const;
  static constexpr int64_t kLifetimeMs = 200;

 private:
  uint64_t FWrites = 0;
  int64_t FTime = 0;  // coarse monotonic clock, ms
};

class TReadAheadPage {
 public:
  bool HasRow() const { return FHasRow; }
  const TRowSet& Rows() const { return FRows; }
  size_t Index() const { return FCur; }  // of the current row in Rows()
  const TCell* Current() const { return FRows.Row(FCur); }

  // Row index of rows becomes current, with nothing read ahead.
  void SetCurrent(TRowSet rows, size_t index);
  void SetNoRow();
  // Forgets the rows read ahead; the current row stays.
  void Forget();
  // A page read for a walk: its first row becomes current, the rest wait for Advance. A page
  // with fewer rows than limit reaches the end.
  void Take(TRowSet rows, int limit, uint64_t writes);
  // Nothing follows the current row (or there is no row), as of the pool's write count.
  void MarkEnd(uint64_t writes);
  // Whether what was read ahead may still be served.
  bool Fresh(uint64_t writes) const;
  // Makes the next row read ahead current; false when none is left.
  bool Advance();
  bool ReachesEnd() const { return FComplete; }

  // The size of the next page: FirstSize after a jump; doubled, within the cap on cells, while
  // a walk goes on.
  int Size() const { return FSize; }
  void RestartSize() { FSize = kFirstSize; }
  int GrowSize(size_t rowWidth);

  // The current row alone (none when there is no row), to come back to it.
  TRowSet CopyCurrent() const;
  // Changes whenever another row (or none) becomes current.
  uint64_t Generation() const { return FGeneration; }

  static constexpr int kFirstSize = 16;
  // A page holds at most this many cells (256 KiB, plus the text), however wide the rows.
  static constexpr int kMaxCells = 16384;

 private:

  TRowSet FRows;
  size_t FCur = 0;
  size_t FEnd = 0;  // rows after FCur up to FEnd were read ahead
  bool FHasRow = false;
  bool FComplete = false;  // the page holds every row up to the end
  TReadStamp FStamp;
  uint64_t FGeneration = 0;
  int FSize = 0;
};

}  // namespace db
