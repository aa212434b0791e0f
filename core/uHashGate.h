// SPDX-License-Identifier: MIT
#pragma once
// THashGate: the threads that run password hashes, at most a limit at once, in the order they
// were asked for. Argon2id is bound by memory bandwidth, so the limit is every core the
// process may use. Requests still go first: the threads that serve them ask for short time
// slices and the hash threads keep the kernel's default, so on a core a hash holds a request
// runs at once. Where the kernel has no such slices, only the reserve may start while a
// request has waited long for a worker (cmp::LongestRequestWait). The threads run at normal
// priority: at the lowest, a machine kept busy by other programs starved the logins. Each
// thread keeps its working memory while hashes queue.
//
//   int rc = -1;
//   THashGate::Shared().Run([&] { rc = argon2_ctx(&c, Argon2_id); });
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include "platform/components/Mutex.h"

namespace sec {

class THashGate {
 public:
  // limit: hashes at once; reserve: while a request has waited long for a worker and the
  // kernel gives request threads no short slices (both at least 1, the reserve at most the
  // limit).
  THashGate(int limit, int reserve);
  ~THashGate() CMP_EXCLUDES(FMu);  // waits for the running hashes; queued ones still run
  THashGate(const THashGate&) = delete;
  THashGate& operator=(const THashGate&) = delete;

  // The process's gate: every core, half of them in reserve. Never destroyed.
  static THashGate& Shared();

  // Runs hash on a thread of the gate and waits for it; rethrows what it raised. The caller's
  // pool, if it watches long waits (cmp::TBlockingWait), gets a stand-in meanwhile.
  void Run(const std::function<void()>& hash) CMP_EXCLUDES(FMu);

  int Limit() const CMP_EXCLUDES(FMu);
  size_t Queued() const CMP_EXCLUDES(FMu);  // hashes waiting to start
  int Reserve() const CMP_EXCLUDES(FMu);
  // Values below 1 count as 1; the reserve follows: half the limit, at least 1.
  void SetLimit(int limit) CMP_EXCLUDES(FMu);

  // Memory for the hash running on the calling gate thread, kept for its next hash; nullptr
  // when none can be mapped.
  static uint8_t* ThreadMemory(size_t bytes);

 private:
  struct TJob {
    const std::function<void()>* Hash = nullptr;
    std::condition_variable* Finished = nullptr;
    bool Done = false;  // under FMu
    std::exception_ptr Error;
  };
  int AllowedLocked() const CMP_REQUIRES(FMu);
  void StartThreadsLocked() CMP_REQUIRES(FMu);
  void Serve() CMP_EXCLUDES(FMu);

  mutable cmp::TMutex FMu;
  std::condition_variable FWork;  // a job queued, a limit raised, stopping
  std::deque<TJob*> FJobs CMP_GUARDED_BY(FMu);  // waiting, oldest first
  int FLimit CMP_GUARDED_BY(FMu);
  int FReserve CMP_GUARDED_BY(FMu);
  int FRunning CMP_GUARDED_BY(FMu) = 0;  // hashes under way
  int FIdle CMP_GUARDED_BY(FMu) = 0;     // threads waiting for a job
  bool FStopping CMP_GUARDED_BY(FMu) = false;
  // Started as jobs came, up to the largest limit set; a thread past the limit sleeps.
  std::vector<std::thread> FThreads CMP_GUARDED_BY(FMu);
};

}  // namespace sec
