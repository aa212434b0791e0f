// SPDX-License-Identifier: MIT
#pragma once
// A mutex and its scoped lock that state lock ownership in code, checked by clang's
// -Wthread-safety (tools/check-thread-safety); with other compilers the annotations vanish.
//
//   class TTable {
//     void Add(int v) CMP_EXCLUDES(FMu) { cmp::TMutexLock lock(FMu); FRows.push_back(v); }
//     void AddLocked(int v) CMP_REQUIRES(FMu);
//     cmp::TMutex FMu;
//     std::vector<int> FRows CMP_GUARDED_BY(FMu);
//   };
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#if defined(__clang__)
#define CMP_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define CMP_THREAD_ANNOTATION(x)
#endif

#define CMP_CAPABILITY(x) CMP_THREAD_ANNOTATION(capability(x))
#define CMP_SCOPED_CAPABILITY CMP_THREAD_ANNOTATION(scoped_lockable)
#define CMP_GUARDED_BY(x) CMP_THREAD_ANNOTATION(guarded_by(x))
#define CMP_PT_GUARDED_BY(x) CMP_THREAD_ANNOTATION(pt_guarded_by(x))
#define CMP_REQUIRES(...) CMP_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define CMP_ACQUIRE(...) CMP_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define CMP_ACQUIRE_SHARED(...) CMP_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define CMP_RELEASE(...) CMP_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define CMP_TRY_ACQUIRE(...) CMP_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define CMP_EXCLUDES(...) CMP_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define CMP_RETURN_CAPABILITY(x) CMP_THREAD_ANNOTATION(lock_returned(x))
#define CMP_NO_THREAD_SAFETY_ANALYSIS CMP_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace cmp {

// A mutex the thread-safety analysis knows; guard data with CMP_GUARDED_BY and lock it with
// TMutexLock.
class CMP_CAPABILITY("mutex") TMutex {
 public:
  TMutex() = default;
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  void Lock() CMP_ACQUIRE() { FMu.lock(); }
  void Unlock() CMP_RELEASE() { FMu.unlock(); }
  bool TryLock() CMP_TRY_ACQUIRE(true) { return FMu.try_lock(); }

 private:
  friend class TMutexLock;
  std::mutex FMu;
};

// Holds a mutex for its scope; may let go and take it again in between (Unlock, Lock), and
// waits on a condition variable with it.
class CMP_SCOPED_CAPABILITY TMutexLock {
 public:
  explicit TMutexLock(TMutex& mu) CMP_ACQUIRE(mu) : FLock(mu.FMu) {}
  // Takes over a mutex the caller holds already (after TryLock).
  TMutexLock(TMutex& mu, std::adopt_lock_t) CMP_REQUIRES(mu) : FLock(mu.FMu, std::adopt_lock) {}
  ~TMutexLock() CMP_RELEASE() = default;
  TMutexLock(const TMutexLock&) = delete;
  TMutexLock& operator=(const TMutexLock&) = delete;

  void Unlock() CMP_RELEASE() { FLock.unlock(); }
  void Lock() CMP_ACQUIRE() { FLock.lock(); }

  // Releases the mutex while waiting; the caller checks its condition again in a loop (the
  // analysis cannot see into a predicate).
  void Wait(std::condition_variable& cv) { cv.wait(FLock); }
  // As Wait, for at most `d`; false when the time ran out.
  template <class Rep, class Period>
  bool WaitFor(std::condition_variable& cv, std::chrono::duration<Rep, Period> d) {
    return cv.wait_for(FLock, d) == std::cv_status::no_timeout;
  }
  // As Wait, until `t`; false when the time ran out.
  template <class Clock, class Duration>
  bool WaitUntil(std::condition_variable& cv, std::chrono::time_point<Clock, Duration> t) {
    return cv.wait_until(FLock, t) == std::cv_status::no_timeout;
  }

 private:
  std::unique_lock<std::mutex> FLock;
};

// A mutex that many readers may hold at once, or one writer.
class CMP_CAPABILITY("shared mutex") TSharedMutex {
 public:
  TSharedMutex() = default;
  TSharedMutex(const TSharedMutex&) = delete;
  TSharedMutex& operator=(const TSharedMutex&) = delete;

 private:
  friend class TReaderLock;
  friend class TWriterLock;
  std::shared_mutex FMu;
};

// Holds a shared (reading) lock of a TSharedMutex for its scope.
class CMP_SCOPED_CAPABILITY TReaderLock {
 public:
  explicit TReaderLock(TSharedMutex& mu) CMP_ACQUIRE_SHARED(mu) : FLock(mu.FMu) {}
  ~TReaderLock() CMP_RELEASE() = default;
  TReaderLock(const TReaderLock&) = delete;
  TReaderLock& operator=(const TReaderLock&) = delete;

 private:
  std::shared_lock<std::shared_mutex> FLock;
};

// Holds the exclusive (writing) lock of a TSharedMutex for its scope.
class CMP_SCOPED_CAPABILITY TWriterLock {
 public:
  explicit TWriterLock(TSharedMutex& mu) CMP_ACQUIRE(mu) : FLock(mu.FMu) {}
  ~TWriterLock() CMP_RELEASE() = default;
  TWriterLock(const TWriterLock&) = delete;
  TWriterLock& operator=(const TWriterLock&) = delete;

 private:
  std::unique_lock<std::shared_mutex> FLock;
};

}  // namespace cmp
