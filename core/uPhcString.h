// SPDX-License-Identifier: MIT
#pragma once
// The stored forms of password hashes: Argon2id PHC strings ("$argon2id$v=19$m=M,t=T,p=P$SALT$HASH")
// read and written here, and the costs of the other forms the library verifies ($argon2i$,
// scrypt's "$7$") read so that a hash too costly to check is refused before any hashing.
// Nothing here hashes; a reader returns false for anything it cannot read.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sec::phc {

// Bounds on a stored hash's cost. One hash past them would hold a hash thread for minutes or
// hours (memory and passes up to 2^32 fit the string); the costliest allowed (1 GiB over 4
// passes, or less memory over more) takes a few seconds.
inline constexpr uint64_t kMaxMemoryKiB = uint64_t{1} << 20;
inline constexpr uint64_t kMaxPasses = 64;
inline constexpr uint64_t kMaxWorkKiB = uint64_t{4} << 20;  // memory x passes
inline constexpr uint32_t kMaxLanes = 255;

// Whether a hash of that memory (KiB) and pass count is within the bounds above.
bool CostWithinBounds(uint64_t MemoryKiB, uint64_t Passes);

enum class TCostRead {
  Read,       // the cost is known and within the bounds
  Malformed,  // not a string of that form
  TooCostly,  // well formed, cost past the bounds
};

// An Argon2 hash read from its stored string: variant, version, cost, salt and digest.
struct TArgon2 {
  uint32_t Version = 0x13;
  uint32_t MemoryKiB = 0, Passes = 0, Lanes = 1;
  std::vector<uint8_t> Salt, Digest;
};

inline constexpr std::string_view kArgon2idPrefix = "$argon2id$";
inline constexpr std::string_view kArgon2iPrefix = "$argon2i$";
inline constexpr std::string_view kScryptPrefix = "$7$";

// Reads "$argon2id$..." or, with Prefix kArgon2iPrefix, "$argon2i$..." ("v=" may be missing:
// version 1.0). Salt of at least 8 bytes, digest of at least 4.
TCostRead ReadArgon2(std::string_view Stored, std::string_view Prefix, TArgon2& Out);
// The cost of a scrypt "$7$" string: memory 128 * r * N bytes, p passes over it.
TCostRead ReadScryptCost(std::string_view Stored, uint64_t& MemoryKiB, uint64_t& Passes);
// The Argon2id PHC string of those parameters, salt and digest (version 1.3).
std::string WriteArgon2id(const TArgon2& Hash);

// Whether Stored has the shape of a PHC or modular-crypt string ("$id$rest").
bool IsHashShape(std::string_view Stored);

}  // namespace sec::phc
