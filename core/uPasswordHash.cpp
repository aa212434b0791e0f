#include "core/uPasswordHash.h"

#include <argon2.h>
#include <sodium.h>
#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/components/Blocking.h"
#include "platform/components/Cores.h"
#include "platform/components/Exceptions.h"

namespace sec {

namespace {

void EnsureSodium() {
  static const int rc = sodium_init();  // thread-safe once; 1 means already initialised
  if (rc < 0) throw cmp::Exception("Unable to initialise the password library");
}

// The threads that run the hashes: at most the limit at once, in the order they were asked
// for, so a login queued in a burst waits its turn rather than a random draw. They run at
// normal priority: at the lowest, a machine kept busy by other programs starved the logins.
// The limit can change while hashes queue.
class THashGate {
 public:
  THashGate() : FLimit(std::max(1, static_cast<int>(cmp::UsableCores() / 2))) {}

  // Runs hash on a thread of the gate and waits for it; rethrows what it raised.
  void Run(const std::function<void()>& hash) {
    TJob job;
    job.Hash = &hash;
    // A worker of the server's pool gets a stand-in while it waits, so logins queued here
    // never hold every worker.
    cmp::TBlockingWait blocking;
    std::unique_lock lock(FMutex);
    FJobs.push_back(&job);
    StartOrWake();
    job.Finished.wait(lock, [&] { return job.Done; });
    if (job.Error) std::rethrow_exception(job.Error);
  }
  int Limit() {
    std::lock_guard lock(FMutex);
    return FLimit;
  }
  void SetLimit(int v) {
    std::lock_guard lock(FMutex);
    FLimit = std::max(1, v);
    while (FThreads < FLimit && FJobs.size() > static_cast<size_t>(FIdle)) StartThread();
    FWork.notify_all();  // threads past the limit end
  }

 private:
  struct TJob {
    const std::function<void()>* Hash = nullptr;
    std::condition_variable Finished;
    bool Done = false;
    std::exception_ptr Error;
  };

  // Each queued job has a sleeping thread woken for it or a thread started for it, so jobs
  // that come at once start threads instead of queueing for the one thread being woken.
  void StartOrWake() {
    if (FJobs.size() > static_cast<size_t>(FIdle) && FThreads < FLimit)
      StartThread();
    else
      FWork.notify_one();
  }
  void StartThread() {
    ++FThreads;
    std::thread([this] { Serve(); }).detach();
  }
  void Serve();

  std::mutex FMutex;
  std::condition_variable FWork;
  std::deque<TJob*> FJobs;  // waiting, oldest first
  int FLimit;
  int FThreads = 0;  // started and not ended
  int FIdle = 0;     // of those, waiting for a job
};

// A hash thread's working memory, mapped once and kept while hashes queue: mapping and
// unmapping 19 MiB per hash takes the process's memory-map lock a hundred times a second in a
// burst, and every other thread that grows its heap or starts waits for it.
class THashMemory {
 public:
  explicit THashMemory(size_t bytes) : FSize(bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    FBase = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  ~THashMemory() {
    if (FBase) munmap(FBase, FSize);
  }
  THashMemory(const THashMemory&) = delete;
  THashMemory& operator=(const THashMemory&) = delete;
  uint8_t* Base() const { return FBase; }
  size_t Size() const { return FSize; }

 private:
  uint8_t* FBase;
  size_t FSize;
};

thread_local std::unique_ptr<THashMemory> tHashMemory;  // of the hash thread running

void THashGate::Serve() {
  std::unique_lock lock(FMutex);
  while (FThreads <= FLimit) {
    if (FJobs.empty()) {
      lock.unlock();
      tHashMemory.reset();  // nothing queued: the memory goes back
      lock.lock();
      if (!FJobs.empty() || FThreads > FLimit) continue;
      ++FIdle;
      FWork.wait(lock);
      --FIdle;
      continue;
    }
    TJob* job = FJobs.front();
    FJobs.pop_front();
    lock.unlock();
    try {
      (*job->Hash)();
    } catch (...) {
      job->Error = std::current_exception();
    }
    lock.lock();
    job->Done = true;
    job->Finished.notify_one();
  }
  --FThreads;
  lock.unlock();
  tHashMemory.reset();
}

// Never destroyed: its threads wait on it until the process ends.
THashGate& Gate() {
  static THashGate* gate = new THashGate;
  return *gate;
}

constexpr std::string_view kPrefix = "$argon2id$";
constexpr std::string_view kArgon2iPrefix = "$argon2i$";
constexpr std::string_view kScryptPrefix = "$7$";

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool AsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int AllocateOnHashThread(uint8_t** memory, size_t bytes) {
  if (!tHashMemory || tHashMemory->Size() != bytes) {
    tHashMemory.reset();
    auto m = std::make_unique<THashMemory>(bytes);
    if (m->Base()) tHashMemory = std::move(m);
  }
  *memory = tHashMemory ? tHashMemory->Base() : nullptr;
  return *memory ? ARGON2_OK : ARGON2_MEMORY_ALLOCATION_ERROR;
}
void KeepOnHashThread(uint8_t*, size_t) {}  // kept for the next hash

struct TArgon2Params {
  uint32_t Version = ARGON2_VERSION_13;
  uint32_t MemoryKiB = 0, Iterations = 0, Lanes = 1;
};

// Argon2id of the password on a hash thread, in the memory it keeps; false when the library
// refuses the parameters or no memory can be had.
bool Argon2id(std::string_view password, const std::vector<uint8_t>& salt, const TArgon2Params& p,
              uint8_t* out, size_t outLen) {
  argon2_context c{};
  c.out = out;
  c.outlen = static_cast<uint32_t>(outLen);
  c.pwd = reinterpret_cast<uint8_t*>(const_cast<char*>(password.data()));  // read only
  c.pwdlen = static_cast<uint32_t>(password.size());
  c.salt = const_cast<uint8_t*>(salt.data());
  c.saltlen = static_cast<uint32_t>(salt.size());
  c.t_cost = p.Iterations;
  c.m_cost = p.MemoryKiB;
  c.lanes = p.Lanes;
  c.threads = 1;
  c.version = p.Version;
  c.allocate_cbk = AllocateOnHashThread;
  c.free_cbk = KeepOnHashThread;
  c.flags = ARGON2_DEFAULT_FLAGS;
  int rc = ARGON2_MEMORY_ALLOCATION_ERROR;
  Gate().Run([&] { rc = argon2_ctx(&c, Argon2_id); });
  return rc == ARGON2_OK;
}

std::string Base64(const uint8_t* data, size_t n) {
  constexpr int variant = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
  std::string out(sodium_base64_ENCODED_LEN(n, variant), '\0');
  sodium_bin2base64(out.data(), out.size(), data, n, variant);
  out.resize(out.size() - 1);  // the terminator
  return out;
}

bool FromBase64(std::string_view text, std::vector<uint8_t>& out) {
  out.assign(text.size(), 0);
  size_t n = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &n, &end,
                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
      end != text.data() + text.size())
    return false;
  out.resize(n);
  return true;
}

// Reads "<key>=N" at the front of text, then the separator after it.
bool TakeNumber(std::string_view& text, std::string_view key, char separator, uint32_t& out) {
  if (!StartsWith(text, key)) return false;
  text.remove_prefix(key.size());
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || p == text.data() + text.size() || *p != separator) return false;
  text.remove_prefix(static_cast<size_t>(p - text.data()) + 1);
  return true;
}

// "$argon2id$v=19$m=M,t=T,p=P$SALT$HASH" ("v=" may be missing: version 1.0) into its
// parameters and the text of salt and hash after them.
bool ParseArgon2id(std::string_view stored, TArgon2Params& p, std::string_view& saltAndHash) {
  if (!StartsWith(stored, kPrefix)) return false;
  std::string_view rest = stored.substr(kPrefix.size());
  p.Version = ARGON2_VERSION_10;
  if (StartsWith(rest, "v=") && !TakeNumber(rest, "v=", '$', p.Version)) return false;
  if (p.Version != ARGON2_VERSION_10 && p.Version != ARGON2_VERSION_13) return false;
  if (!TakeNumber(rest, "m=", ',', p.MemoryKiB) || !TakeNumber(rest, "t=", ',', p.Iterations) ||
      !TakeNumber(rest, "p=", '$', p.Lanes))
    return false;
  saltAndHash = rest;
  return true;
}

// Checked by hashing the password with the stored parameters and salt.
bool VerifyArgon2id(std::string_view stored, std::string_view password) {
  TArgon2Params p;
  std::string_view rest;
  if (!ParseArgon2id(stored, p, rest)) return false;
  const size_t dollar = rest.find('$');
  std::vector<uint8_t> salt, expected;
  if (dollar == std::string_view::npos || !FromBase64(rest.substr(0, dollar), salt) ||
      !FromBase64(rest.substr(dollar + 1), expected) || expected.size() < ARGON2_MIN_OUTLEN)
    return false;
  std::vector<uint8_t> actual(expected.size());
  return Argon2id(password, salt, p, actual.data(), actual.size()) &&
         sodium_memcmp(actual.data(), expected.data(), actual.size()) == 0;
}

}  // namespace

uint64_t MinHashMemoryKiB() { return (crypto_pwhash_MEMLIMIT_MIN + 1023) / 1024; }
uint64_t MinHashIterations() { return crypto_pwhash_OPSLIMIT_MIN; }

std::string HashPassword(std::string_view Password, const THashCost& Cost) {
  if (Password.size() > kMaxPasswordBytes)
    throw cmp::Exception("The password is too long (at most 4096 bytes)");
  EnsureSodium();
  if (Cost.MemoryKiB > UINT32_MAX || Cost.Iterations > UINT32_MAX)
    throw cmp::Exception("Unable to hash the password");
  TArgon2Params p;
  p.MemoryKiB = static_cast<uint32_t>(Cost.MemoryKiB);
  p.Iterations = static_cast<uint32_t>(Cost.Iterations);
  std::vector<uint8_t> salt(crypto_pwhash_SALTBYTES);
  randombytes_buf(salt.data(), salt.size());
  uint8_t hash[32];  // what the library's own hashes carry
  if (!Argon2id(Password, salt, p, hash, sizeof hash))
    throw cmp::Exception("Unable to hash the password");
  return std::string(kPrefix) + "v=19$m=" + std::to_string(p.MemoryKiB) +
         ",t=" + std::to_string(p.Iterations) + ",p=1$" + Base64(salt.data(), salt.size()) + "$" +
         Base64(hash, sizeof hash);
}

bool IsPasswordHash(std::string_view Stored) {
  return Stored.substr(0, kPrefix.size()) == kPrefix && Stored.size() < crypto_pwhash_STRBYTES;
}

bool IsHashString(std::string_view Stored) {
  // "$" id "$" rest: the id as PHC names it (a-z, 0-9, "-", at most 32), the rest in the
  // alphabets of parameters, salts and digests.
  if (Stored.size() < 3 || Stored[0] != '$') return false;
  size_t i = 1;
  while (i < Stored.size() && ((Stored[i] >= 'a' && Stored[i] <= 'z') ||
                               (Stored[i] >= '0' && Stored[i] <= '9') || Stored[i] == '-'))
    ++i;
  if (i == 1 || i > 33 || i + 1 >= Stored.size() || Stored[i] != '$') return false;
  for (char c : Stored.substr(i + 1))
    if (!AsciiAlnum(c) && std::string_view("$/+.=,-").find(c) == std::string_view::npos)
      return false;
  return true;
}

bool CanVerifyPasswordHash(std::string_view Stored) {
  if (StartsWith(Stored, kPrefix) || StartsWith(Stored, kArgon2iPrefix))
    return Stored.size() < crypto_pwhash_STRBYTES;
  if (StartsWith(Stored, kScryptPrefix))
    return Stored.size() < crypto_pwhash_scryptsalsa208sha256_STRBYTES;
  return false;
}

bool VerifyPasswordHash(std::string_view Stored, std::string_view Password) {
  if (!CanVerifyPasswordHash(Stored) || Password.size() > kMaxPasswordBytes) return false;
  EnsureSodium();
  if (StartsWith(Stored, kPrefix)) return VerifyArgon2id(Stored, Password);
  std::string str(Stored);  // the library wants a terminated string
  int rc = -1;
  Gate().Run([&] {
    rc = StartsWith(Stored, kScryptPrefix)
             ? crypto_pwhash_scryptsalsa208sha256_str_verify(str.c_str(), Password.data(),
                                                             Password.size())
             : crypto_pwhash_str_verify(str.c_str(), Password.data(), Password.size());
  });
  return rc == 0;
}

void SpendVerifyCost(std::string_view Password, const THashCost& Cost) {
  static std::mutex mu;
  static std::map<std::pair<uint64_t, uint64_t>, std::string> dummies;  // one hash per cost
  std::string dummy;
  {
    std::lock_guard lock(mu);
    std::string& d = dummies[{Cost.MemoryKiB, Cost.Iterations}];
    if (d.empty()) {
      EnsureSodium();
      unsigned char secret[16];
      randombytes_buf(secret, sizeof secret);  // nobody can know the dummy's password
      d = HashPassword(std::string_view(reinterpret_cast<char*>(secret), sizeof secret), Cost);
    }
    dummy = d;
  }
  (void)VerifyPasswordHash(dummy, Password);
}

bool HashBelowCost(std::string_view Stored, const THashCost& Cost) {
  TArgon2Params p;
  std::string_view rest;
  if (!IsPasswordHash(Stored) || !ParseArgon2id(Stored, p, rest)) return true;
  return p.MemoryKiB < Cost.MemoryKiB || p.Iterations < Cost.Iterations;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  EnsureSodium();
  // Comparing digests makes the time independent of the lengths too.
  unsigned char da[crypto_generichash_BYTES], dbuf[crypto_generichash_BYTES];
  crypto_generichash(da, sizeof da, reinterpret_cast<const unsigned char*>(a.data()), a.size(),
                     nullptr, 0);
  crypto_generichash(dbuf, sizeof dbuf, reinterpret_cast<const unsigned char*>(b.data()),
                     b.size(), nullptr, 0);
  return sodium_memcmp(da, dbuf, sizeof da) == 0 && a.size() == b.size();
}

int GetMaxConcurrentHashes() { return Gate().Limit(); }
void SetMaxConcurrentHashes(int Value) { Gate().SetLimit(Value); }

}  // namespace sec
