// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/uPasswordHash.h"
#include "platform/components/Exceptions.h"

using namespace sec;

namespace {

// Tests password hashing from outside: fresh hashes must verify, strings from elsewhere must be
// verified or refused by their form, and damaged or too costly ones must match no password. Most
// tests hash with kCheap, the least memory and a single pass, to stay quick. The notice handler
// and the concurrency limit are set through free functions and outlive a test, so the tests that
// change them put them back at their end.
const THashCost kCheap{MinHashMemoryKiB(), 1};

TEST(PasswordHashTest, HashVerifiesOnlyItsPassword) {
  std::string h = HashPassword("s3cret", kCheap);
  EXPECT_TRUE(IsPasswordHash(h));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(h.rfind("$argon2id$", 0), 0u);
  EXPECT_TRUE(VerifyPasswordHash(h, "s3cret"));
  EXPECT_FALSE(VerifyPasswordHash(h, "S3CRET"));
  EXPECT_FALSE(VerifyPasswordHash(h, ""));
  EXPECT_NE(HashPassword("s3cret", kCheap), h);  // salted
  // An empty password can be hashed like another; only its own hash accepts it.
  EXPECT_TRUE(VerifyPasswordHash(HashPassword("", kCheap), ""));
}

TEST(PasswordHashTest, MalformedAndOverlongInputsFailWithoutHashing) {
  EXPECT_FALSE(IsPasswordHash("s3cret"));
  EXPECT_FALSE(IsPasswordHash("$argon2i$v=19$m=8,t=1,p=1$x$y"));
  EXPECT_FALSE(VerifyPasswordHash("$argon2id$garbage", "x"));
  // One byte past the limit. Making a hash from it throws, while checking it against a hash just
  // answers false.
  std::string longPw(kMaxPasswordBytes + 1, 'a');
  EXPECT_THROW(HashPassword(longPw, kCheap), cmp::Exception);
  std::string h = HashPassword(std::string(kMaxPasswordBytes, 'a'), kCheap);
  EXPECT_TRUE(VerifyPasswordHash(h, std::string(kMaxPasswordBytes, 'a')));
  // h was made from the first kMaxPasswordBytes letters of longPw, so a check that cut the
  // password to the limit would wrongly accept it here.
  EXPECT_FALSE(VerifyPasswordHash(h, longPw));
}

// Made by the library with the password "secret".
constexpr const char* kArgon2i =
    "$argon2i$v=19$m=8,t=3,p=1$UHy9NOwRJuMrPz3DD1CFOQ$Oh4I37f+AwnKfScQaUA+vRd2DqSRYc1wxVbR5B0b1eY";
constexpr const char* kScrypt =
    "$7$86..../....M/aNo0chYG4rSle/33CtOEML0Rlp4LTj6JQxy7lvoK9$MVjVJa5ZD7X4GqMaM2CodYXxauae/XgNE8x4IgXQtZ0";
// Recognised as a hash but not verifiable, like kBcrypt below: such a string must be refused, not
// taken for a plain-text password.
constexpr const char* kArgon2d = "$argon2d$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA";
constexpr const char* kBcrypt = "$2b$04$abcdefghijklmnopqrstuuWvH3nDq4PZBVlV5i0WmQ6d6m9bQv0Vu";

TEST(PasswordHashTest, EveryHashStringIsVerifiedOrRefusedNeverComparedAsText) {
  struct Case {
    std::string stored;
    // hash is the answer expected from IsHashString, verifiable the one from
    // CanVerifyPasswordHash.
    bool hash, verifiable;
  };
  const Case cases[] = {
      {HashPassword("secret", kCheap), true, true},
      {kArgon2i, true, true},
      {kScrypt, true, true},
      {kArgon2d, true, false},
      {kBcrypt, true, false},
      {"$argon2id$garbage", true, true},  // malformed: verifies nothing
      {"secret", false, false},
      {"$", false, false},
      {"$$x", false, false},
      {"$id$", false, false},
      {"$money for nothing$", false, false},
      {"$ABC$def", false, false},  // upper-case ids are not PHC ids
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(IsHashString(c.stored), c.hash);
    EXPECT_EQ(CanVerifyPasswordHash(c.stored), c.verifiable);
    // Knowing the stored string must not be enough to log in. This holds for the plain "secret"
    // row too, since VerifyPasswordHash does not compare text.
    EXPECT_FALSE(VerifyPasswordHash(c.stored, c.stored));
    // The garbage string counts as verifiable by its prefix, yet has no digest that a password
    // could match, so it is left out here.
    const bool wellFormed = c.verifiable && c.stored != "$argon2id$garbage";
    EXPECT_EQ(VerifyPasswordHash(c.stored, "secret"), wellFormed);
    EXPECT_FALSE(VerifyPasswordHash(c.stored, "Secret"));
  }
}

// Hashes are the password library's own strings: each side verifies the other's.
TEST(PasswordHashTest, HashesVerifyWithTheLibraryAndTheLibrarysWithUs) {
  // sodium_init returns 0 at first, 1 when already initialised and -1 on failure, so both 0 and 1
  // are fine.
  ASSERT_GE(sodium_init(), 0);
  for (const THashCost& cost : {kCheap, THashCost{64, 3}}) {
    SCOPED_TRACE(cost.MemoryKiB);
    const std::string ours = HashPassword("s3cret", cost);
    // The library returns 0 for a match; 6 is the length of "s3cret" without its terminator.
    EXPECT_EQ(crypto_pwhash_str_verify(ours.c_str(), "s3cret", 6), 0);
    EXPECT_NE(crypto_pwhash_str_verify(ours.c_str(), "s3creT", 6), 0);
    char theirs[crypto_pwhash_STRBYTES];
    // The library takes memory in bytes, THashCost in KiB: 64 becomes 65536.
    ASSERT_EQ(crypto_pwhash_str_alg(theirs, "s3cret", 6, cost.Iterations, cost.MemoryKiB * 1024,
                                    crypto_pwhash_ALG_ARGON2ID13),
              0);
    EXPECT_TRUE(VerifyPasswordHash(theirs, "s3cret"));
    EXPECT_FALSE(VerifyPasswordHash(theirs, "s3creT"));
    // A hash made at exactly the wanted cost is not below it, so it needs no new hash.
    EXPECT_FALSE(HashBelowCost(theirs, cost));
  }
}

TEST(PasswordHashTest, DamagedArgon2idStringsVerifyNothing) {
  const std::string good = HashPassword("secret", kCheap);
  // hashAt is the first character of the digest, just after the last '$'. The second search starts
  // before that '$' and so finds the one in front of the salt.
  const size_t hashAt = good.rfind('$') + 1, saltAt = good.rfind('$', hashAt - 2) + 1;
  // Each row damages a single part of good. The std::string copies are needed because replace
  // edits in place and good is const.
  const std::string cases[] = {
      good.substr(0, good.size() - 4),                     // hash cut short
      good.substr(0, hashAt) + "!" + good.substr(hashAt + 1),  // not base64
      good.substr(0, saltAt) + good.substr(saltAt + 1),       // salt changed
      good + "$",
      std::string(good).replace(good.find("v=19"), 4, "v=20"),
      std::string(good).replace(good.find(",p=1"), 4, ""),
      std::string(good).replace(good.find("m="), 2, "m=-"),
      std::string(good).replace(good.find(",t=1"), 4, ",t=0"),  // the library's minimum is 1
  };
  // The intact string must verify first, or the failures below would prove nothing about the
  // damage.
  ASSERT_TRUE(VerifyPasswordHash(good, "secret"));
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(VerifyPasswordHash(c, "secret"));
  }
}

// Filled by KeepNotice and cleared for each row, so its size counts the notices of that row alone.
std::vector<std::string> gNotices;
void KeepNotice(const std::string& line) { gNotices.push_back(line); }

// Stored strings that once reached the library with null buffers or with costs that hold a hash
// thread for hours: each verifies nothing at once; those too costly say so in the log.
TEST(PasswordHashTest, HostileStoredStringsVerifyNothingAndCostNothing) {
  const std::string salt = "c2FsdHNhbHQ", digest = "aGFzaGhhc2hoYXNoaGFzaA";  // 8 and 16 bytes
  // Fills in everything but the kind and the costs, so rows built with it differ only in those.
  auto argon = [&](const std::string& kind, const std::string& params) {
    return "$" + kind + "$v=19$" + params + "$" + salt + "$" + digest;
  };
  struct Case {
    std::string stored;
    // True when the string is refused for its cost, which leaves a notice; malformed strings fail
    // silently.
    bool tooCostly;
  };
  // Lanes show the difference: p=256 needs 256 * 8 = 2048 KiB, which m=2048 just provides, so that
  // row is well formed but too costly. With m=8 and p=4294967295 the memory falls short, and the
  // row is malformed.
  const Case cases[] = {
      {"$argon2id$m=0,t=0,p=0$$", false},
      {"$argon2id$v=19$m=8,t=1,p=1$$" + digest, false},  // no salt
      {"$argon2id$v=19$m=8,t=1,p=1$" + salt + "$", false},  // no digest
      {"$argon2id$v=19$m=8,t=1,p=1$c2FsdA$" + digest, false},  // salt of 4 bytes
      {argon("argon2id", "m=8,t=1,p=4294967295"), false},     // lanes need 8 KiB each
      {argon("argon2id", "m=4294967295,t=2,p=1"), true},
      {argon("argon2id", "m=19456,t=4294967295,p=1"), true},
      {argon("argon2id", "m=1048576,t=5,p=1"), true},  // memory times passes
      {argon("argon2id", "m=2048,t=1,p=256"), true},
      {argon("argon2i", "m=8,t=4294967295,p=1"), true},
      {argon("argon2i", "m=4294967295,t=1,p=1"), true},
      {"$7$z6..../....M/aNo0chYG4rSle/33CtOEML0Rlp4LTj6JQxy7lvoK9$MVjVJa5ZD7X4GqMaM2Co", true},
      {"$7$86....zzzzzM/aNo0chYG4rSle/33CtOEML0Rlp4LTj6JQxy7lvoK9$MVjVJa5ZD7X4GqMaM2Co", true},
      {"$7$8!..../....M/aNo0chYG4rSle/33CtOEML0Rlp4LTj6JQxy7lvoK9$MVjVJa5ZD7X4GqMaM2Co", false},
      {"$7$86...", false},
  };
  SetHashNoticeHandler(KeepNotice);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    gNotices.clear();
    EXPECT_FALSE(VerifyPasswordHash(c.stored, "secret"));
    // A default string_view has a null data pointer as well as length 0, unlike "".
    EXPECT_FALSE(VerifyPasswordHash(c.stored, std::string_view()));
    // Two notices, one for each of the two checks above. The assertion also guards the access to
    // gNotices[0] below.
    ASSERT_EQ(gNotices.size(), c.tooCostly ? 2u : 0u);
    if (c.tooCostly) {
      EXPECT_NE(gNotices[0].find("costs more than a login may spend"), std::string::npos);
    }
  }
  // Without this, hashes in later tests would still report to KeepNotice.
  SetHashNoticeHandler(nullptr);
  // An empty password without a buffer, against each form the library checks itself.
  for (const char* stored : {kArgon2i, kScrypt}) {
    SCOPED_TRACE(stored);
    EXPECT_FALSE(VerifyPasswordHash(stored, std::string_view()));
    EXPECT_TRUE(VerifyPasswordHash(stored, "secret"));
  }
  // Making a hash throws on too high a cost, where verifying answers false.
  EXPECT_THROW(HashPassword("x", THashCost{MaxHashMemoryKiB(), 5}), cmp::Exception);
  // 2^32 KiB does not fit in 32 bits: cut to that width it would become 0. The uint64_t operand
  // keeps the shift itself in 64 bits.
  EXPECT_THROW(HashPassword("x", THashCost{uint64_t{1} << 32, 1}), cmp::Exception);
}

TEST(PasswordHashTest, BelowCostComparesEachParameter) {
  std::string h = HashPassword("x", THashCost{64, 2});
  EXPECT_FALSE(HashBelowCost(h, THashCost{64, 2}));
  EXPECT_FALSE(HashBelowCost(h, THashCost{32, 1}));  // stronger hashes are kept
  // One parameter falling short is enough: here memory, 64 against 128, and on the next line
  // passes, 2 against 3.
  EXPECT_TRUE(HashBelowCost(h, THashCost{128, 2}));
  EXPECT_TRUE(HashBelowCost(h, THashCost{64, 3}));
  // A string that is no hash counts as below the cost.
  EXPECT_TRUE(HashBelowCost("plain", THashCost{}));
}

TEST(PasswordHashTest, ConstantTimeEqualsIsPlainEquality) {
  EXPECT_TRUE(ConstantTimeEquals("", ""));
  EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
  EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
  EXPECT_FALSE(ConstantTimeEquals("abc", "abcd"));
  // The explicit length keeps the NUL inside the string; a comparison that stopped there would see
  // "a" on both sides.
  EXPECT_FALSE(ConstantTimeEquals(std::string("a\0b", 3), "a"));
}

TEST(PasswordHashTest, ConcurrencyLimitIsAtLeastOne) {
  const int before = GetMaxConcurrentHashes();
  EXPECT_GE(before, 1);
  // Zero is raised to 1, since a limit of zero would let no hash run.
  SetMaxConcurrentHashes(0);
  EXPECT_EQ(GetMaxConcurrentHashes(), 1);
  EXPECT_TRUE(VerifyPasswordHash(HashPassword("x", kCheap), "x"));  // still runs
  SetMaxConcurrentHashes(before);
}

// Hashes queue for a few threads that keep their memory from one hash to the next, also across
// costs and a limit lowered meanwhile: every caller still gets the answer for its own password.
TEST(PasswordHashTest, QueuedHashesEachGetTheirOwnAnswer) {
  const int before = GetMaxConcurrentHashes();
  // One password at two memory costs, so the threads meet both sizes in turn.
  const std::string hashes[] = {HashPassword("right", kCheap), HashPassword("right", {64, 1})};
  SetMaxConcurrentHashes(2);
  std::atomic<int> wrongAnswers{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i)
    callers.emplace_back([&, i] {
      for (int k = 0; k < 6; ++k) {
        // For i = 0 the passwords alternate right, wrong, right, wrong while the hashes run 0, 0,
        // 1, 1, so each hash meets both answers.
        const bool right = (i + k) % 2 == 0;
        if (VerifyPasswordHash(hashes[(i + k / 2) % 2], right ? "right" : "wrong") != right)
          ++wrongAnswers;
      }
    });
  // Lowered while callers may still be queued; none of them may be lost or get another's answer.
  SetMaxConcurrentHashes(1);
  // The callers hold references to locals of this test, so they must end before the count is read
  // and the locals go.
  for (auto& t : callers) t.join();
  EXPECT_EQ(wrongAnswers.load(), 0);
  SetMaxConcurrentHashes(before);
}

}  // namespace
