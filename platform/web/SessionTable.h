// SPDX-License-Identifier: MIT
#pragma once
// The web server's sessions: each session with the lock that serves its requests one at a time,
// the table of live sessions by id, and the reaper that ends idle ones. Lock order: a session's
// turn may be held while the table's lock is taken, never the other way round.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/components/Mutex.h"
#include "platform/web/Application.h"
#include "platform/web/SessionFold.h"

namespace web {

// One browser session as the server keeps it; shared by the table and the requests serving it.
struct TSession {
  // A session coming back from its first page gets that page's token.
  explicit TSession(const std::string& id, std::string address = {}, std::string firstToken = {})
      : Address(std::move(address)),
        Id(id),
        App(id),
        NeedsBuild(!firstToken.empty()),
        FirstToken(std::move(firstToken)) {}

  const std::string Address;  // of the client that started it
  cmp::TMutex Turn;           // held while a request of the session is served
  std::string Id CMP_GUARDED_BY(Turn);  // changes only through TSessionTable::Renew
  TIWApplication App CMP_GUARDED_BY(Turn);
  bool Ended CMP_GUARDED_BY(Turn) = false;
  // Came back from a first page: its forms are made by the first request that gets the turn.
  bool NeedsBuild CMP_GUARDED_BY(Turn);
  std::string FirstToken CMP_GUARDED_BY(Turn);  // the main form's token on that first page
  // Folded while idle: its forms are made again, with this state, by the next request.
  std::unique_ptr<TFoldedForm> Folded CMP_GUARDED_BY(Turn);
  std::atomic<int> Requests{0};  // being served or waiting for their turn
  size_t Charged = 0;  // what the table counts for it; under the table's lock
  // The last access the reaper measured it at: a session not served since is not measured again.
  std::chrono::steady_clock::time_point MeasuredAt CMP_GUARDED_BY(Turn){};
};

// Frees the session's forms and data; later requests find it ended.
void EndSession(TSession& s) CMP_REQUIRES(s.Turn);

// A request's place among those of its session, running or waiting for the turn: a session may
// hold only part of the workers, so one client cannot occupy the whole pool.
class TSessionSlot {
 public:
  TSessionSlot(TSession& s, int maxPerSession)
      : FSession(s), FAdmitted(++s.Requests <= maxPerSession) {}
  ~TSessionSlot() { --FSession.Requests; }
  TSessionSlot(const TSessionSlot&) = delete;
  TSessionSlot& operator=(const TSessionSlot&) = delete;
  bool Admitted() const { return FAdmitted; }

 private:
  TSession& FSession;
  bool FAdmitted;
};

// The live sessions by id, and the first pages not yet come back. A visitor's first page is
// rendered by a session made for it and ended at once; the table keeps only the id, the main
// form's token and the address, until the browser returns the cookie (the session is made
// again under that id, see TSession::NeedsBuild) or a minute passes. So a client that never
// returns its cookie costs a few bytes per request and holds no forms.
//
// The table also counts what its sessions hold, in estimated bytes (a first page a few hundred,
// a live session TIWApplication::MemoryEstimate, updated by each reaper pass), so a memory
// budget caps it as well as a count. Over either, new visitors are refused; no session is ever
// ended to make room.
class TSessionTable {
 public:
  enum TAdmission { Admitted, Full, AddressFull };
  static constexpr std::chrono::milliseconds kFirstPageLife{50000};
  // A session idle this long drops what its forms keep for rendering (TIWApplication::
  // DropRenderings); its state stays.
  static constexpr std::chrono::milliseconds kRenderingsLife{10000};
  static constexpr size_t kFirstPageBytes = 256;
  // A session come back from its first page counts this until a reaper pass measures it.
  static constexpr size_t kNewSessionBytes = 64 * 1024;

  // The live session of that id, or the one its first page comes back to; null when there is
  // none or the id is not of our form.
  std::shared_ptr<TSession> Find(std::string_view id) CMP_EXCLUDES(FMu);
  // Live sessions and first pages.
  size_t Size() const CMP_EXCLUDES(FMu);
  // What the live sessions and first pages hold, estimated in bytes.
  int64_t Bytes() const CMP_EXCLUDES(FMu);
  // Holds a place for a new session of that address: the total stays within maxTotal exactly,
  // an address within maxPerAddress (0: no limit), and the bytes within maxBytes (0: no limit).
  // An admitted place is then kept by AddFirstPage or given back by Release.
  TAdmission Reserve(const std::string& address, int64_t maxTotal, int64_t maxPerAddress,
                     int64_t maxBytes = 0) CMP_EXCLUDES(FMu);
  void AddFirstPage(const std::string& id, const std::string& token, const std::string& address)
      CMP_EXCLUDES(FMu);
  void Release(const std::string& address) CMP_EXCLUDES(FMu);
  // Removes the session if it is still the one under its id.
  void Forget(const TSession& s) CMP_EXCLUDES(FMu) CMP_REQUIRES(s.Turn);
  // Moves the session to a new random id (its session object and forms follow); the old id
  // finds nothing from now on. Returns the new id.
  std::string Renew(TSession& s) CMP_EXCLUDES(FMu) CMP_REQUIRES(s.Turn);
  // Ends and removes the sessions idle for longer than `timeout` (one that is serving a request
  // is not idle), and forgets first pages older than the timeout or a minute. Sessions idle
  // for longer than renderingsLife drop their renderings; those served since the last pass are
  // measured again for the byte count.
  void EndIdle(std::chrono::milliseconds timeout,
               std::chrono::milliseconds renderingsLife = kRenderingsLife) CMP_EXCLUDES(FMu);
  // Ends and removes every session, waiting for the requests being served.
  void EndAll() CMP_EXCLUDES(FMu);
  // Folds a session (frees its forms, keeping what sets them apart; see SessionFold.h); false
  // when it cannot be folded. Set before the reaper starts; EndIdle asks it once for each
  // session gone idle for renderingsLife, and with null at the end of a pass that asked.
  using TFolder = std::function<bool(TSession*)>;
  // Makes the session's entry again, so a folded session's few bytes sit together rather than
  // among the pages its forms were freed from.
  void Compact(TSession& s) CMP_EXCLUDES(FMu) CMP_REQUIRES(s.Turn);
  void SetFolder(TFolder folder) { FFolder = std::move(folder); }

 private:
  struct TFirstPage {
    std::string Token;
    std::string Address;
    std::chrono::steady_clock::time_point Made;
  };
  std::vector<std::shared_ptr<TSession>> Snapshot() const CMP_EXCLUDES(FMu);
  void Uncount(const std::string& address) CMP_REQUIRES(FMu);
  void Uncharge(TSession& s) CMP_REQUIRES(FMu);

  TFolder FFolder;
  mutable cmp::TMutex FMu;
  std::unordered_map<std::string, std::shared_ptr<TSession>> FSessions CMP_GUARDED_BY(FMu);
  std::unordered_map<std::string, TFirstPage> FFirstPages CMP_GUARDED_BY(FMu);
  std::unordered_map<std::string, int64_t> FPerAddress CMP_GUARDED_BY(FMu);
  int64_t FReserved CMP_GUARDED_BY(FMu) = 0;
  int64_t FBytes CMP_GUARDED_BY(FMu) = 0;
  // What a session just come back from its first page counts: the mean of those measured.
  size_t FNewSessionBytes CMP_GUARDED_BY(FMu) = kNewSessionBytes;
};

// A thread that ends a table's idle sessions every so often, from Start to Stop.
class TSessionReaper {
 public:
  TSessionReaper() = default;
  ~TSessionReaper() { Stop(); }
  TSessionReaper(const TSessionReaper&) = delete;
  TSessionReaper& operator=(const TSessionReaper&) = delete;

  // Requires: not running. The table outlives the reaper's run.
  // Sessions idle for foldAfter drop their renderings and fold (TSessionTable::EndIdle).
  void Start(TSessionTable& table, std::chrono::milliseconds timeout,
             std::chrono::milliseconds foldAfter = TSessionTable::kRenderingsLife)
      CMP_EXCLUDES(FMu);
  // Waits for a running pass to finish. Safe to call twice.
  void Stop() CMP_EXCLUDES(FMu);

 private:
  cmp::TMutex FMu;
  std::condition_variable FCv;
  bool FStop CMP_GUARDED_BY(FMu) = false;
  std::thread FThread;  // started and joined by the owner's thread
};

}  // namespace web
