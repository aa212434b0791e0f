// SPDX-License-Identifier: MIT
#include "core/uPasswordHash.h"

#include <argon2.h>
#include <sodium.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "core/uHashGate.h"
#include "core/uPhcString.h"
#include "platform/components/Exceptions.h"

namespace sec {

namespace {

// Password hashes are made and checked here. HashPassword computes a salted Argon2id digest and
// writes it as a PHC string; VerifyPasswordHash picks a path by the stored prefix and either
// recomputes the digest itself or leaves that to libsodium. A stored string's cost is read and
// bounded before hashing, so an excessive one is refused instead of computed. The password hashing
// goes through the shared THashGate, whose threads lend Argon2id its working memory. The public
// functions that hash or compare call EnsureSodium before they use libsodium.
void EnsureSodium() {
  static const int rc = sodium_init();  // thread-safe once; 1 means already initialised
  if (rc < 0) throw cmp::Exception("Unable to initialise the password library");
}

// Atomic because the handler can be replaced while other threads are verifying.
std::atomic<THashNoticeHandler> gNotice{nullptr};

void Notice(const std::string& line) {
  // Loaded once into h, so a handler cleared between the test and the call cannot lead to a call
  // through null.
  if (THashNoticeHandler h = gNotice.load()) h(line);
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The library reads a password through its pointer even when it is empty; an empty view may
// have none.
const char* Bytes(std::string_view s) { return s.empty() ? "" : s.data(); }

int AllocateOnHashThread(uint8_t** memory, size_t bytes) {
  *memory = THashGate::ThreadMemory(bytes);
  // The error code makes argon2_ctx give up and return it, which Argon2id reports as false.
  return *memory ? ARGON2_OK : ARGON2_MEMORY_ALLOCATION_ERROR;
}
void KeepOnHashThread(uint8_t*, size_t) {}  // kept for the next hash

// Argon2id of the password on a hash thread, in the memory it keeps; false when the library
// refuses the parameters or no memory can be had.
bool Argon2id(std::string_view password, const phc::TArgon2& p, std::vector<uint8_t>& out) {
  // Value-initialising leaves the secret and associated-data pointers null with length 0, so
  // neither takes part in the digest.
  argon2_context c{};
  c.out = out.data();
  c.outlen = static_cast<uint32_t>(out.size());
  c.pwd = reinterpret_cast<uint8_t*>(const_cast<char*>(Bytes(password)));  // read only
  c.pwdlen = static_cast<uint32_t>(password.size());
  c.salt = const_cast<uint8_t*>(p.Salt.data());
  c.saltlen = static_cast<uint32_t>(p.Salt.size());
  c.t_cost = p.Passes;
  c.m_cost = p.MemoryKiB;
  c.lanes = p.Lanes;
  // Lanes change the digest but threads do not: one thread computes the lanes in turn, so a hash
  // occupies no more than the gate's own thread.
  c.threads = 1;
  c.version = p.Version;
  c.allocate_cbk = AllocateOnHashThread;
  c.free_cbk = KeepOnHashThread;
  // The default flags do not ask the library to wipe the password, which the const_cast above
  // depends on, as the caller's text is const.
  c.flags = ARGON2_DEFAULT_FLAGS;
  int rc = ARGON2_MEMORY_ALLOCATION_ERROR;
  // The lambda writes rc by reference and rc is read straight after, so Run must not return before
  // the hash is finished. Until then rc holds a failure.
  THashGate::Shared().Run([&] { rc = argon2_ctx(&c, Argon2_id); });
  return rc == ARGON2_OK;
}

void TooCostly(std::string_view kind, uint64_t memoryKiB, uint64_t passes) {
  Notice("A stored password hash (" + std::string(kind) + ", " + std::to_string(memoryKiB) +
         " KiB, " + std::to_string(passes) + " passes) costs more than a login may spend; it " +
         "is not checked and no password matches it");
}

bool VerifyArgon2id(std::string_view stored, std::string_view password) {
  phc::TArgon2 p;
  switch (phc::ReadArgon2(stored, phc::kArgon2idPrefix, p)) {
    case phc::TCostRead::Malformed: return false;
    case phc::TCostRead::TooCostly: TooCostly("Argon2id", p.MemoryKiB, p.Passes); return false;
    case phc::TCostRead::Read: break;
  }
  // The output length is an input of Argon2, so the digest is recomputed at the stored one's
  // length. An empty stored digest cannot match, because the library refuses so short an output.
  std::vector<uint8_t> actual(p.Digest.size());
  return Argon2id(password, p, actual) &&
         sodium_memcmp(actual.data(), p.Digest.data(), actual.size()) == 0;
}

// The other forms are the library's own to verify, once their cost is known to be bounded.
bool VerifyByLibrary(std::string_view stored, std::string_view password) {
  const bool scrypt = StartsWith(stored, phc::kScryptPrefix);
  if (scrypt) {
    uint64_t memoryKiB = 0, passes = 0;
    const phc::TCostRead r = phc::ReadScryptCost(stored, memoryKiB, passes);
    // A cost past the bounds is reported and a malformed string is not; the next line refuses
    // both.
    if (r == phc::TCostRead::TooCostly) TooCostly("scrypt", memoryKiB, passes);
    if (r != phc::TCostRead::Read) return false;
  } else {
    // p serves only to bound the cost here; the library parses the string again for itself.
    phc::TArgon2 p;
    const phc::TCostRead r = phc::ReadArgon2(stored, phc::kArgon2iPrefix, p);
    if (r == phc::TCostRead::TooCostly) TooCostly("Argon2i", p.MemoryKiB, p.Passes);
    if (r != phc::TCostRead::Read) return false;
  }
  const std::string str(stored);  // the library wants a terminated string
  const char* pw = Bytes(password);
  int rc = -1;
  THashGate::Shared().Run([&] {
    rc = scrypt ? crypto_pwhash_scryptsalsa208sha256_str_verify(str.c_str(), pw, password.size())
                : crypto_pwhash_str_verify(str.c_str(), pw, password.size());
  });
  return rc == 0;
}

}  // namespace

// Rounds up so the figure in KiB never falls below the minimum in bytes: 8192 bytes give 8, and
// 8193 would give 9.
uint64_t MinHashMemoryKiB() { return (crypto_pwhash_MEMLIMIT_MIN + 1023) / 1024; }
uint64_t MinHashIterations() { return crypto_pwhash_OPSLIMIT_MIN; }
uint64_t MaxHashMemoryKiB() { return phc::kMaxMemoryKiB; }
uint64_t MaxHashIterations() { return phc::kMaxPasses; }
bool HashCostWithinBounds(const THashCost& Cost) {
  return phc::CostWithinBounds(Cost.MemoryKiB, Cost.Iterations);
}

std::string HashPassword(std::string_view Password, const THashCost& Cost) {
  if (Password.size() > kMaxPasswordBytes)
    throw cmp::Exception("The password is too long (at most 4096 bytes)");
  EnsureSodium();
  // A hash past the bounds could never be checked.
  if (!HashCostWithinBounds(Cost)) throw cmp::Exception("Unable to hash the password");
  phc::TArgon2 p;
  p.MemoryKiB = static_cast<uint32_t>(Cost.MemoryKiB);
  p.Passes = static_cast<uint32_t>(Cost.Iterations);
  p.Salt.resize(crypto_pwhash_SALTBYTES);
  // A fresh random salt for each call makes two hashes of the same password differ, so hashes are
  // compared through VerifyPasswordHash and not as text.
  randombytes_buf(p.Salt.data(), p.Salt.size());
  p.Digest.resize(32);  // what the library's own hashes carry
  // p is input and its Digest is output at once. That works because Argon2id takes only the salt,
  // costs and version from p.
  if (!Argon2id(Password, p, p.Digest)) throw cmp::Exception("Unable to hash the password");
  return phc::WriteArgon2id(p);
}

bool IsPasswordHash(std::string_view Stored) {
  // STRBYTES counts the terminating zero, so the text itself must be shorter than that.
  return StartsWith(Stored, phc::kArgon2idPrefix) && Stored.size() < crypto_pwhash_STRBYTES;
}

bool IsHashString(std::string_view Stored) { return phc::IsHashShape(Stored); }

bool CanVerifyPasswordHash(std::string_view Stored) {
  if (StartsWith(Stored, phc::kArgon2idPrefix) || StartsWith(Stored, phc::kArgon2iPrefix))
    return Stored.size() < crypto_pwhash_STRBYTES;
  if (StartsWith(Stored, phc::kScryptPrefix))
    return Stored.size() < crypto_pwhash_scryptsalsa208sha256_STRBYTES;
  return false;
}

bool VerifyPasswordHash(std::string_view Stored, std::string_view Password) {
  // These refusals come before any work on the gate, so an unknown form or an overlong password
  // occupies no hash thread.
  if (!CanVerifyPasswordHash(Stored) || Password.size() > kMaxPasswordBytes) return false;
  EnsureSodium();
  if (StartsWith(Stored, phc::kArgon2idPrefix)) return VerifyArgon2id(Stored, Password);
  return VerifyByLibrary(Stored, Password);
}

void SpendVerifyCost(std::string_view Password, const THashCost& Cost) {
  static std::mutex mu;
  static std::map<std::pair<uint64_t, uint64_t>, std::string> dummies;  // one hash per cost
  std::string dummy;
  {
    // Held while the dummy is made, so simultaneous first callers produce one hash per cost. If
    // HashPassword throws, the entry stays empty and the next call tries again.
    std::lock_guard lock(mu);
    std::string& d = dummies[{Cost.MemoryKiB, Cost.Iterations}];
    if (d.empty()) {
      EnsureSodium();
      unsigned char secret[16];
      randombytes_buf(secret, sizeof secret);  // nobody can know the dummy's password
      d = HashPassword(std::string_view(reinterpret_cast<char*>(secret), sizeof secret), Cost);
    }
    // Copied so that the slow verification runs after the lock is released; otherwise refusals
    // would wait for one another here.
    dummy = d;
  }
  (void)VerifyPasswordHash(dummy, Password);
}

bool HashBelowCost(std::string_view Stored, const THashCost& Cost) {
  phc::TArgon2 p;
  // Whatever cannot be read as Argon2id within the bounds counts as below: plain text, scrypt,
  // malformed or too costly strings.
  if (!IsPasswordHash(Stored) ||
      phc::ReadArgon2(Stored, phc::kArgon2idPrefix, p) != phc::TCostRead::Read)
    return true;
  // One lower value is enough. Against 19456 KiB and 2 passes, a hash of 65536 KiB and 1 pass is
  // below, while 65536 KiB and 3 passes is not.
  return p.MemoryKiB < Cost.MemoryKiB || p.Passes < Cost.Iterations;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  EnsureSodium();
  // Comparing digests makes the time independent of the lengths too.
  unsigned char da[crypto_generichash_BYTES], dbuf[crypto_generichash_BYTES];
  crypto_generichash(da, sizeof da, reinterpret_cast<const unsigned char*>(Bytes(a)), a.size(),
                     nullptr, 0);
  crypto_generichash(dbuf, sizeof dbuf, reinterpret_cast<const unsigned char*>(Bytes(b)),
                     b.size(), nullptr, 0);
  // sodium_memcmp goes through all the digest bytes wherever they differ. The sizes are compared
  // last, as a further condition beside equal digests.
  return sodium_memcmp(da, dbuf, sizeof da) == 0 && a.size() == b.size();
}

int GetMaxConcurrentHashes() { return THashGate::Shared().Limit(); }
void SetMaxConcurrentHashes(int Value) { THashGate::Shared().SetLimit(Value); }

void SetHashNoticeHandler(THashNoticeHandler Handler) { gNotice.store(Handler); }

}  // namespace sec
