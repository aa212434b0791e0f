#pragma once
// The web server's sessions: each session with the lock that serves its requests one at a time,
// the table of live sessions by id, and the reaper that ends idle ones. Lock order: a session's
// turn may be held while the table's lock is taken, never the other way round.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/components/Mutex.h"
#include "platform/web/Application.h"

namespace web {

// One browser session as the server keeps it; shared by the table and the requests serving it.
struct TSession {
  explicit TSession(const std::string& id) : Id(id), App(id) {}

  const std::string Id;
  cmp::TMutex Turn;  // held while a request of the session is served
  TIWApplication App CMP_GUARDED_BY(Turn);
  bool Ended CMP_GUARDED_BY(Turn) = false;
  std::atomic<int> Requests{0};  // being served or waiting for their turn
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

class TSessionTable {
 public:
  // The live session of that id; null when there is none or the id is not of our form.
  std::shared_ptr<TSession> Find(std::string_view id) const CMP_EXCLUDES(FMu);
  size_t Size() const CMP_EXCLUDES(FMu);
  void Add(std::shared_ptr<TSession> s) CMP_EXCLUDES(FMu);
  // Removes the session if it is still the one under its id.
  void Forget(const TSession& s) CMP_EXCLUDES(FMu);
  // Ends and removes the sessions idle for longer than `timeout`; one that is serving a
  // request is not idle.
  void EndIdle(std::chrono::milliseconds timeout) CMP_EXCLUDES(FMu);
  // Ends and removes every session, waiting for the requests being served.
  void EndAll() CMP_EXCLUDES(FMu);

 private:
  std::vector<std::shared_ptr<TSession>> Snapshot() const CMP_EXCLUDES(FMu);

  mutable cmp::TMutex FMu;
  std::unordered_map<std::string, std::shared_ptr<TSession>> FSessions CMP_GUARDED_BY(FMu);
};

// A thread that ends a table's idle sessions every so often, from Start to Stop.
class TSessionReaper {
 public:
  TSessionReaper() = default;
  ~TSessionReaper() { Stop(); }
  TSessionReaper(const TSessionReaper&) = delete;
  TSessionReaper& operator=(const TSessionReaper&) = delete;

  // Requires: not running. The table outlives the reaper's run.
  void Start(TSessionTable& table, std::chrono::milliseconds timeout) CMP_EXCLUDES(FMu);
  // Waits for a running pass to finish. Safe to call twice.
  void Stop() CMP_EXCLUDES(FMu);

 private:
  cmp::TMutex FMu;
  std::condition_variable FCv;
  bool FStop CMP_GUARDED_BY(FMu) = false;
  std::thread FThread;  // started and joined by the owner's thread
};

}  // namespace web
