// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/uPasswordHash.h"
#include "platform/web/ServerLog.h"

namespace {

// With the web layer loaded, a stored hash refused for its cost is a warning in the server's
// log, without the hash's salt or digest.
TEST(HashNoticeTest, AHashTooCostlyToCheckIsLogged) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("hash-notice-" + std::to_string(getpid()) + ".log");
  web::log::Configure(file.string(), "info");
  EXPECT_FALSE(sec::VerifyPasswordHash(
      "$argon2id$v=19$m=19456,t=4294967295,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA", "secret"));
  web::log::Flush();
  web::log::Configure("", "info");
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(file);
  EXPECT_NE(text.str().find("4294967295 passes) costs more than a login may spend"),
            std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("warn"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("c2FsdHNhbHQ"), std::string::npos);
}

}  // namespace
