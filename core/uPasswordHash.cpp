#include "core/uPasswordHash.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <thread>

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
  THashGate() : limit_(std::max(1, static_cast<int>(std::thread::hardware_concurrency() / 2))) {}

  void Enter() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return running_ < limit_; });
    ++running_;
  }
  void Leave() {
    {
      std::lock_guard lock(mu_);
      --running_;
    }
    cv_.notify_one();
  }
  int Limit() {
    std::lock_guard lock(mu_);
    return limit_;
  }
  void SetLimit(int v) {
    {
      std::lock_guard lock(mu_);
      limit_ = std::max(1, v);
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int limit_;
  int running_ = 0;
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

bool VerifyPasswordHash(std::string_view Stored, std::string_view Password) {
  if (!IsPasswordHash(Stored) || Password.size() > kMaxPasswordBytes) return false;
  EnsureSodium();
  std::string str(Stored);  // the library wants a terminated string
  TGateSlot slot;
  return crypto_pwhash_str_verify(str.c_str(), Password.data(), Password.size()) == 0;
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
