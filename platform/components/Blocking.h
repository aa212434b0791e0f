#pragma once
// Long waits that are not the thread's own work. A thread about to wait for a shared, scarce
// slot (a password hash slot) marks the wait with a TBlockingWait; the pool the thread
// belongs to, if it registered an observer on that thread, can let another thread serve its
// queue meanwhile, so that waiting requests never hold every worker.
namespace cmp {

// Told when the calling thread starts and ends a wait that may block (a hash, a database), so a
// pool can lend its slot.
class TBlockingObserver {
 public:
  virtual ~TBlockingObserver() = default;
  virtual void BeginBlocking() = 0;
  virtual void EndBlocking() = 0;
};

// The calling thread's observer (nullptr: none, the default).
void SetThreadBlockingObserver(TBlockingObserver* Observer);
TBlockingObserver* ThreadBlockingObserver();

// Marks its scope as a long wait on the calling thread.
class TBlockingWait {
 public:
  TBlockingWait() : FObserver(ThreadBlockingObserver()) {
    if (FObserver) FObserver->BeginBlocking();
  }
  ~TBlockingWait() {
    if (FObserver) FObserver->EndBlocking();
  }
  TBlockingWait(const TBlockingWait&) = delete;
  TBlockingWait& operator=(const TBlockingWait&) = delete;

 private:
  TBlockingObserver* FObserver;
};

}  // namespace cmp
