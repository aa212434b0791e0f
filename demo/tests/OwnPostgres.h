// SPDX-License-Identifier: MIT
#pragma once
// A PostgreSQL server of one test's own, on a free loopback port, which the test may stop and
// start again (an outage) without disturbing the server the other tests share.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/web/tests/HttpClient.h"

namespace demotest {

class TOwnPostgres {
 public:
  // Empty Uri() when no PostgreSQL server is installed.
  TOwnPostgres() {
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", FError))
      if (std::filesystem::exists(e.path() / "bin" / "initdb") && e.path().string() + "/bin" > FBin)
        FBin = e.path().string() + "/bin";
    if (FBin.empty()) return;
    char dir[] = "/tmp/ks-own-pg.XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
    FDir = dir;
    std::filesystem::permissions(FDir, std::filesystem::perms(0755));
    // The server refuses to run as root.
    if (geteuid() == 0) {
      Shell("chown postgres " + FDir);
      FRunAs = "runuser -u postgres -- ";
    }
    FPort = webtest::FreePort();
    Shell(FRunAs + FBin + "/initdb -D " + FDir + "/data -U postgres -A trust -E UTF8 " +
          "--locale=C.UTF-8 >" + FDir + "/initdb.log 2>&1");
    Start();
  }
  ~TOwnPostgres() {
    if (FDir.empty()) return;
    std::system((FRunAs + FBin + "/pg_ctl -D " + FDir + "/data -m immediate stop >/dev/null 2>&1").c_str());
    std::filesystem::remove_all(FDir, FError);
  }
  TOwnPostgres(const TOwnPostgres&) = delete;
  TOwnPostgres& operator=(const TOwnPostgres&) = delete;

  std::string Uri() const {
    return FDir.empty() ? "" : "postgresql://postgres@127.0.0.1:" + std::to_string(FPort) + "/postgres";
  }
  // Returns once the server accepts connections.
  void Start() {
    Shell(FRunAs + FBin + "/pg_ctl -D " + FDir + "/data -l " + FDir + "/server.log -w -o \"-h 127.0.0.1 -p " +
          std::to_string(FPort) + " -k " + FDir + " -c fsync=off\" start >/dev/null");
  }
  // Ends every session at once (as a restart does) and returns once the server is down.
  void Stop() { Shell(FRunAs + FBin + "/pg_ctl -D " + FDir + "/data -m fast -w stop >/dev/null"); }

 private:
  static void Shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  }
  std::error_code FError;
  std::string FBin, FDir, FRunAs;
  uint16_t FPort = 0;
};

}  // namespace demotest
