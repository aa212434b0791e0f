// SPDX-License-Identifier: MIT
#pragma once
// Whether the databases a server needs answer, for its health address. A proxy asks every
// second or so, from several workers at once; each database is asked a trivial statement at
// most once per interval, and a question already on its way is not asked again.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/components/Mutex.h"

namespace web {

// The health address's question to the databases: asked at most once per interval.
class TDatabaseHealth {
 public:
  explicit TDatabaseHealth(std::vector<std::string> connectionStrings,
                           std::chrono::milliseconds interval = std::chrono::seconds(1));

  // True when every database answered at the latest check, which is at most an interval old
  // (or still running on another thread, whose predecessor's answer stands). A change either
  // way is written to the error log with the driver's detail. Never raises.
  bool Reachable();

 private:
  // Asks each database; false with the first failure's detail when one does not answer.
  bool Check(std::string& detail) const;

  const std::vector<std::string> FConnectionStrings;
  const std::chrono::milliseconds FInterval;
  cmp::TMutex FCheck;  // held while one thread asks
  std::atomic<bool> FReachable{true};
  std::atomic<int64_t> FCheckedAtMs{INT64_MIN / 2};  // never: far enough back not to overflow
};

}  // namespace web
