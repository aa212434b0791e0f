#include "core/uPasswordHash.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/components/Blocking.h"
#include "platform/components/Cores.h"
#include "platform/components/Exceptions.h"

namespace sec {

namespace {

void EnsureSodium() {
  static const int rc = sodium_init();  // thread-safe once; 1 means already initialised
  if (rc < 0) throw cmp::Exception("Unable to initialise the password library");
}

// A counting gate whose limit can change while threads wait.
class THashGate {
 public:
  THashGate() : FLimit(std::max(1, static_cast<int>(cmp::UsableCores() / 2))) {}

  void Enter() {
    {
      std::lock_guard lock(FMutex);
      if (FRunning < FLimit) {
        ++FRunning;
        return;
      }
    }
    // A worker of the server's pool gets a stand-in while it waits, so logins queued here
    // never hold every worker.
    cmp::TBlockingWait blocking;
    std::unique_lock lock(FMutex);
    FCondition.wait(lock, [&] { return FRunning < FLimit; });
    ++FRunning;
  }
  void Leave() {
    {
      std::lock_guard lock(FMutex);
      --FRunning;
    }
    FCondition.notify_one();
  }
  int Limit() {
    std::lock_guard lock(FMutex);
    return FLimit;
  }
  void SetLimit(int v) {
    {
      std::lock_guard lock(FMutex);
      FLimit = std::max(1, v);
    }
    FCondition.notify_all();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FCondition;
  int FLimit;
  int FRunning = 0;
};

THashGate& Gate() {
  static THashGate gate;
  return gate;
}

struct TGateSlot {
  TGateSlot() { Gate().Enter(); }
  ~TGateSlot() { Gate().Leave(); }
  TGateSlot(const TGateSlot&) = delete;
  TGateSlot& operator=(const TGateSlot&) = delete;
};

constexpr std::string_view kPrefix = "$argon2id$";
constexpr std::string_view kArgon2iPrefix = "$argon2i$";
constexpr std::string_view kScryptPrefix = "$7$";

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool AsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Reads "m=N" or "t=N" out of the parameter section "$m=19456,t=2,p=1$".
bool HashParam(std::string_view stored, char key, uint64_t& out) {
  size_t v = stored.find("$v=");
  size_t start = stored.find('$', v == std::string_view::npos ? kPrefix.size() - 1 : v + 1);
  if (start == std::string_view::npos) return false;
  size_t end = stored.find('$', start + 1);
  std::string_view params = stored.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
  while (!params.empty()) {
    size_t comma = params.find(',');
    std::string_view kv = params.substr(0, comma);
    if (kv.size() > 2 && kv[0] == key && kv[1] == '=') {
      auto [p, ec] = std::from_chars(kv.data() + 2, kv.data() + kv.size(), out);
      return ec == std::errc() && p == kv.data() + kv.size();
    }
    if (comma == std::string_view::npos) break;
    params.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

uint64_t MinHashMemoryKiB() { return (crypto_pwhash_MEMLIMIT_MIN + 1023) / 1024; }
uint64_t MinHashIterations() { return crypto_pwhash_OPSLIMIT_MIN; }

std::string HashPassword(std::string_view Password, const THashCost& Cost) {
  if (Password.size() > kMaxPasswordBytes)
    throw cmp::Exception("The password is too long (at most 4096 bytes)");
  EnsureSodium();
  char out[crypto_pwhash_STRBYTES];
  int rc;
  {
    TGateSlot slot;
    rc = crypto_pwhash_str_alg(out, Password.data(), Password.size(), Cost.Iterations,
                               static_cast<size_t>(Cost.MemoryKiB * 1024),
                               crypto_pwhash_ALG_ARGON2ID13);
  }
  if (rc != 0) throw cmp::Exception("Unable to hash the password");
  return out;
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
  std::string str(Stored);  // the library wants a terminated string
  TGateSlot slot;
  if (StartsWith(Stored, kScryptPrefix))
    return crypto_pwhash_scryptsalsa208sha256_str_verify(str.c_str(), Password.data(),
                                                         Password.size()) == 0;
  return crypto_pwhash_str_verify(str.c_str(), Password.data(), Password.size()) == 0;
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
  uint64_t m = 0, t = 0;
  if (!IsPasswordHash(Stored) || !HashParam(Stored, 'm', m) || !HashParam(Stored, 't', t))
    return true;
  return m < Cost.MemoryKiB || t < Cost.Iterations;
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
