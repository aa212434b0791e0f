// SPDX-License-Identifier: MIT
#pragma once
// Password hashing: Argon2id hashes in PHC string form (read and written by uPhcString), checks
// of the older forms the library knows, constant-time comparison. Every hash runs on the hash
// gate's threads (uHashGate), which bound how many run at once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sec {

// Longer passwords are refused before any hashing, so a request cannot buy an unbounded hash.
inline constexpr size_t kMaxPasswordBytes = 4096;

// The cost of an Argon2id hash: memory in KiB and passes.
struct THashCost {
  uint64_t MemoryKiB = 19456;  // OWASP's minimum for Argon2id: 19 MiB, 2 passes
  uint64_t Iterations = 2;
};

// Lowest values the library accepts.
uint64_t MinHashMemoryKiB();
uint64_t MinHashIterations();
// Highest values a hash may have and still be checked (a stored hash past them is refused).
uint64_t MaxHashMemoryKiB();
uint64_t MaxHashIterations();
// Whether hashes of that cost can be checked: each value at most its highest and memory times
// passes within what a login may spend (1 GiB over 4 passes).
bool HashCostWithinBounds(const THashCost& Cost);

// Raises cmp::Exception when the password is too long, the cost past the bounds, or the library
// fails (out of memory).
std::string HashPassword(std::string_view Password, const THashCost& Cost);
// Whether Stored is an Argon2id PHC string ("$argon2id$..."), the kind this library stores.
bool IsPasswordHash(std::string_view Stored);
// Whether Stored has the shape of a PHC or modular-crypt string ("$argon2i$...", "$7$...",
// "$2b$..."): a hash of some kind, which is verified or refused, never compared as text.
bool IsHashString(std::string_view Stored);
// Whether VerifyPasswordHash can check Stored: Argon2id, Argon2i and scrypt ("$7$") strings.
bool CanVerifyPasswordHash(std::string_view Stored);
// False for a mismatch, a hash it cannot verify, a malformed hash, a hash whose cost is past the
// bounds (reported to the notice handler) and a password over kMaxPasswordBytes.
bool VerifyPasswordHash(std::string_view Stored, std::string_view Password);
// Costs what verifying Password against a hash of Cost costs, and verifies nothing: a refusal
// without a hash to check (an unknown name, a legacy value) takes the time a wrong password
// for a hashed account takes.
void SpendVerifyCost(std::string_view Password, const THashCost& Cost);
// Whether the hash's memory or pass count is below Cost (a stronger hash is kept).
bool HashBelowCost(std::string_view Stored, const THashCost& Cost);

// Compares in time independent of where the texts differ and of their lengths.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

// At most this many hashes or verifies run at once in the process, in the order asked for, on
// threads of their own, while no request waits for a worker; half as many while some do.
// Default: every core the process may use.
int GetMaxConcurrentHashes();
void SetMaxConcurrentHashes(int Value);  // values below 1 count as 1

// Receives a line for the server's log when a stored hash is refused for its cost; the core
// logs nothing itself (the web layer sets it). nullptr: lines are dropped. Called on the
// thread that verifies.
using THashNoticeHandler = void (*)(const std::string& Line);
void SetHashNoticeHandler(THashNoticeHandler Handler);

}  // namespace sec
