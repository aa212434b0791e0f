// SPDX-License-Identifier: MIT
#pragma once
// The current row of a data set and the rows read ahead after it. Rows read ahead are served
// only while no write went through this process's pool (the caller passes the pool's write
// count) and for at most 0.2 s, so writes by other processes are seen too. Pages start small
// (a look-up followed by a few moves) and grow while a walk goes on, up to about kMaxBytes.
#include <cstdint>
#include <utility>

#include "platform/data/RowSet.h"

namespace db {

// Milliseconds of a coarse monotonic clock: cheap enough to read at every movement.
int64_t CoarseNowMs();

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

// One page of rows read ahead by a walk, and the current row in it.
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
  // Forgets them and frees them too, keeping a copy of the current row alone; not while a page
  // read ahead is on its way. The current row stays current (Generation unchanged).
  void KeepCurrentOnly();
  // A page read for a walk: its first row becomes current, the rest wait for Advance. A page
  // with fewer rows than limit reaches the end. Read as of writes, or as stamp says.
  void Take(TRowSet rows, int limit, uint64_t writes);
  void Take(TRowSet rows, int limit, const TReadStamp& stamp);
  // Nothing follows the current row (or there is no row), as of the pool's write count.
  void MarkEnd(uint64_t writes);
  // Whether what was read ahead may still be served.
  bool Fresh(uint64_t writes) const;
  // Makes the next row read ahead current; false when none is left.
  bool Advance();
  bool ReachesEnd() const { return FComplete; }

  // The size of the next page: kFirstSize after a jump; four times larger while a walk goes
  // on, within kMaxBytes (kMaxBytesAhead once the walk reads ahead) for rows the size of the
  // current page's.
  int Size() const { return FSize; }
  void RestartSize() {
    FSize = kFirstSize;
    FReadsAhead = false;
  }
  int GrowSize();
  int NextSize() const;  // what GrowSize would make it
  void SetSize(int size) { FSize = size; }
  // The most rows of a page within kMaxBytes (kMaxBytesAhead with ahead), for rows the size
  // of those of sample.
  static int MaxRows(const TRowSet& sample, bool ahead = false);

  // The page after this one, asked for while this one is used (TCursor::SendAfter): its
  // ticket, its size and when it was asked for. Any movement but Advance forgets it.
  struct TAhead {
    uint64_t Ticket = 0;
    int Limit = 0;
    TReadStamp Stamp;
  };
  void SetAhead(const TAhead& a) {
    FAhead = a;
    FReadsAhead = true;
  }
  // The page read ahead, forgotten here.
  TAhead TakeAhead() { return std::exchange(FAhead, TAhead{}); }

  // The current row alone (none when there is no row), to come back to it.
  TRowSet CopyCurrent() const;
  // Changes whenever another row (or none) becomes current.
  uint64_t Generation() const { return FGeneration; }

  static constexpr int kFirstSize = 16;
  // A page holds about this much at most, its cells and their text, however wide the rows:
  // what the processor's caches keep while the page is filled and walked; pages that travel
  // while the walk goes on, larger, so a long walk waits for few of them.
  static constexpr size_t kMaxBytes = 1 << 18;
  static constexpr size_t kMaxBytesAhead = 1 << 20;

 private:

  TRowSet FRows;
  size_t FCur = 0;
  size_t FEnd = 0;  // rows after FCur up to FEnd were read ahead
  bool FHasRow = false;
  bool FComplete = false;  // the page holds every row up to the end
  TReadStamp FStamp;
  TAhead FAhead;
  bool FReadsAhead = false;  // this walk's pages travel while it goes on
  uint64_t FGeneration = 0;
  int FSize = 0;
};

}  // namespace db
