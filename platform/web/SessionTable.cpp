// SPDX-License-Identifier: MIT
#include "platform/web/SessionTable.h"

#include <malloc.h>

#include <algorithm>

#include "platform/web/AppForm.h"
#include "platform/web/LiveSessions.h"
#include "platform/web/Random.h"

namespace web {

namespace {

// Keeps the web sessions by id, counts them per address and in estimated bytes, and ends or folds
// the idle ones. A place starts in Reserve, then AddFirstPage turns it into a small record or
// Release gives it back; Find makes the full session out of that record when its id returns. The
// reaper thread runs EndIdle over a snapshot, taking each session's turn before the table's lock.
// The counters change under the table's lock together with the maps they describe.
bool ValidSessionId(std::string_view id) {
  if (id.size() != 32) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// The live key is cleared once logged out, so a logout raised while the data or forms are being
// freed finds no key to log out again. The form list is copied first, so the loop does not depend
// on the application's own list while forms are deleted, last one first.
void EndSession(TSession& s) {
  s.Ended = true;
  s.Folded.reset();
  if (!s.App.LiveKey().empty()) {
    TLiveSessions::Shared().LoggedOut(s.App.LiveKey());
    s.App.SetLiveKey({});
  }
  TSessionScope scope(&s.App);
  s.App.SetData(nullptr);
  std::vector<TIWAppForm*> forms = s.App.Forms();
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) delete *it;
}

// Lookup and conversion happen under one lock, so two requests returning with the same first-page
// id get the same session. The record is erased only after the session has copied its address and
// token. The address count stays as it is; with the starting estimate, bytes grow by 65536 - 256 =
// 65280.
std::shared_ptr<TSession> TSessionTable::Find(std::string_view id) {
  if (!ValidSessionId(id)) return nullptr;
  std::string key(id);
  cmp::TMutexLock lock(FMu);
  auto it = FSessions.find(key);
  if (it != FSessions.end()) return it->second;
  auto first = FFirstPages.find(key);
  if (first == FFirstPages.end()) return nullptr;
  // Back from its first page: the session lives from now on; its place is already counted.
  auto s = std::make_shared<TSession>(key, first->second.Address, first->second.Token);
  FFirstPages.erase(first);
  FSessions.emplace(key, s);
  s->Charged = FNewSessionBytes;
  FBytes += static_cast<int64_t>(FNewSessionBytes) - static_cast<int64_t>(kFirstPageBytes);
  return s;
}

size_t TSessionTable::Size() const {
  cmp::TMutexLock lock(FMu);
  return FSessions.size() + FFirstPages.size();
}

int64_t TSessionTable::Bytes() const {
  cmp::TMutexLock lock(FMu);
  return FBytes;
}

// Places reserved but not yet filled count too, so simultaneous newcomers cannot together pass a
// limit. With maxTotal 100, 97 entries and 2 reservations admit one more, and the next gets Full.
TSessionTable::TAdmission TSessionTable::Reserve(const std::string& address, int64_t maxTotal,
                                                 int64_t maxPerAddress, int64_t maxBytes) {
  cmp::TMutexLock lock(FMu);
  const int64_t total =
      static_cast<int64_t>(FSessions.size() + FFirstPages.size()) + FReserved;
  if (total >= maxTotal) return Full;
  if (maxBytes > 0 && FBytes + (FReserved + 1) * static_cast<int64_t>(kFirstPageBytes) > maxBytes)
    return Full;
  auto it = FPerAddress.find(address);
  if (maxPerAddress > 0 && it != FPerAddress.end() && it->second >= maxPerAddress)
    return AddressFull;
  ++FReserved;
  ++FPerAddress[address];
  return Admitted;
}

// Requires an admitted Reserve for the same address: the place moves from the reserved count to
// the record, and the address count carries over.
void TSessionTable::AddFirstPage(const std::string& id, const std::string& token,
                                 const std::string& address) {
  cmp::TMutexLock lock(FMu);
  --FReserved;
  auto [it, added] = FFirstPages.insert_or_assign(id, TFirstPage{token, address, std::chrono::steady_clock::now()});
  if (added) FBytes += static_cast<int64_t>(kFirstPageBytes);
}

void TSessionTable::Release(const std::string& address) {
  cmp::TMutexLock lock(FMu);
  --FReserved;
  Uncount(address);
}

// Erasing an entry at zero keeps the map from growing with every address ever seen. A missing
// address is ignored, as after EndAll has cleared the map.
void TSessionTable::Uncount(const std::string& address) {
  auto it = FPerAddress.find(address);
  if (it != FPerAddress.end() && --it->second <= 0) FPerAddress.erase(it);
}

void TSessionTable::Uncharge(TSession& s) {
  FBytes -= static_cast<int64_t>(s.Charged);
  s.Charged = 0;
}

// The table's pointer may be the last one, so the caller must hold its own: the address is still
// read after the erase.
void TSessionTable::Forget(const TSession& s) {
  cmp::TMutexLock lock(FMu);
  auto it = FSessions.find(s.Id);
  if (it != FSessions.end() && it->second.get() == &s) {
    Uncharge(*it->second);
    FSessions.erase(it);
    Uncount(s.Address);
  }
}

// The id and the map key change under one lock, so Find never sees them disagree. A session no
// longer in the table gets a new id but is not put back.
std::string TSessionTable::Renew(TSession& s) {
  std::string id = RandomHex(16);
  {
    cmp::TMutexLock lock(FMu);
    auto it = FSessions.find(s.Id);
    std::shared_ptr<TSession> held;
    if (it != FSessions.end() && it->second.get() == &s) {
      held = std::move(it->second);
      FSessions.erase(it);
    }
    s.Id = id;
    if (held) FSessions[id] = std::move(held);
  }
  s.App.Renewed(id);
  return id;
}

void TSessionTable::Compact(TSession& s) {
  // The copy forces a fresh allocation for the id's text; the map entry is then rebuilt for the
  // same reason.
  s.Id = std::string(s.Id);
  cmp::TMutexLock lock(FMu);
  auto it = FSessions.find(s.Id);
  if (it == FSessions.end() || it->second.get() != &s) return;
  std::shared_ptr<TSession> held = std::move(it->second);
  FSessions.erase(it);
  FSessions.emplace(s.Id, std::move(held));
}

// Copying the pointers lets callers take turns without holding the table's lock, and keeps each
// session alive meanwhile.
std::vector<std::shared_ptr<TSession>> TSessionTable::Snapshot() const {
  std::vector<std::shared_ptr<TSession>> out;
  cmp::TMutexLock lock(FMu);
  out.reserve(FSessions.size());
  for (const auto& [id, s] : FSessions) out.push_back(s);
  return out;
}

void TSessionTable::EndIdle(std::chrono::milliseconds timeout,
                            std::chrono::milliseconds renderingsLife) {
  auto now = std::chrono::steady_clock::now();
  bool freed = false;
  {
    const auto life = std::min(timeout, kFirstPageLife);
    cmp::TMutexLock lock(FMu);
    for (auto it = FFirstPages.begin(); it != FFirstPages.end();) {
      if (now - it->second.Made < life) {
        ++it;
        continue;
      }
      Uncount(it->second.Address);
      FBytes -= static_cast<int64_t>(kFirstPageBytes);
      it = FFirstPages.erase(it);
    }
  }
  size_t measured = 0, measuredBytes = 0;
  bool asked = false;
  for (auto& s : Snapshot()) {
    if (!s->Turn.TryLock()) continue;  // serving a request: not idle
    cmp::TMutexLock turn(s->Turn, std::adopt_lock);
    if (s->Ended) continue;
    const auto idle = now - s->App.LastAccess();
    if (idle >= timeout) {
      // Out of the table first, so no new request finds it; one already holding the pointer sees
      // Ended when it gets the turn.
      Forget(*s);
      EndSession(*s);
      freed = true;
      continue;
    }
    const bool dropped = idle >= renderingsLife && s->App.DropRenderings();
    // Once per idle spell: a session that cannot fold is not built again to find that out.
    if (dropped && FFolder && !s->NeedsBuild) {
      asked = true;
      if (FFolder(s.get())) Compact(*s);
    }
    freed = freed || dropped;
    if (!dropped && s->MeasuredAt == s->App.LastAccess()) continue;
    s->MeasuredAt = s->App.LastAccess();
    const size_t bytes = s->App.MemoryEstimate() + (s->Folded ? s->Folded->Bytes() : 0);
    // A session coming back is built whole: folded ones tell nothing of what it holds.
    if (!s->Folded) {
      ++measured;
      measuredBytes += bytes;
    }
    cmp::TMutexLock lock(FMu);
    if (s->Charged == 0) continue;  // forgotten meanwhile
    // Signed, because a session often shrinks: from 65536 to 2000 the total changes by -63536.
    FBytes += static_cast<int64_t>(bytes) - static_cast<int64_t>(s->Charged);
    s->Charged = bytes;
  }
  if (asked) FFolder(nullptr);
  // With nothing unfolded measured, the earlier mean stays and a division by zero is avoided.
  if (measured > 0) {
    cmp::TMutexLock lock(FMu);
    FNewSessionBytes = std::max(kFirstPageBytes, measuredBytes / measured);
  }
  // What the sessions freed sits in the workers' arenas until the allocator is asked.
  if (freed) malloc_trim(0);
}

// The sessions are taken out under the table's lock but ended after it is released, since waiting
// for a turn while holding it would break the lock order.
void TSessionTable::EndAll() {
  std::vector<std::shared_ptr<TSession>> all;
  {
    cmp::TMutexLock lock(FMu);
    for (auto& [id, s] : FSessions) all.push_back(std::move(s));
    FSessions.clear();
    FFirstPages.clear();
    FPerAddress.clear();
    FBytes = 0;
  }
  for (auto& s : all) {
    cmp::TMutexLock turn(s->Turn);
    if (!s->Ended) EndSession(*s);
  }
}

// A timeout of 8 s with foldAfter 10 s gives a pass every min(2 s, 5 s) = 2 s.
void TSessionReaper::Start(TSessionTable& table, std::chrono::milliseconds timeout,
                           std::chrono::milliseconds foldAfter) {
  {
    cmp::TMutexLock lock(FMu);
    FStop = false;
  }
  // Often enough that a session folds within half its idle time again past foldAfter.
  auto every = std::clamp<std::chrono::milliseconds>(std::min(timeout / 4, foldAfter / 2),
                                                     std::chrono::milliseconds(20),
                                                     std::chrono::milliseconds(5000));
  FThread = std::thread([this, &table, timeout, foldAfter, every] {
    cmp::TMutexLock lock(FMu);
    while (!FStop) {
      lock.WaitFor(FCv, every);
      if (FStop) break;
      // Released during the pass, so Stop can set its flag without waiting for the pass to end.
      lock.Unlock();
      table.EndIdle(timeout, foldAfter);
      TLiveSessions::Shared().Refresh();
      lock.Lock();
    }
  });
}

void TSessionReaper::Stop() {
  {
    cmp::TMutexLock lock(FMu);
    // Set under the lock, so the change cannot fall between the thread's check and its wait, where
    // the notification would be lost.
    FStop = true;
  }
  FCv.notify_all();
  if (FThread.joinable()) FThread.join();
}

}  // namespace web
