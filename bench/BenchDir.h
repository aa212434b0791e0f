// SPDX-License-Identifier: MIT
#pragma once
// The folder of one benchmark run: under KS_BENCH_DIR when set (a real disk, where a commit
// that waits for it costs what it costs), else the system's temporary folder; removed with
// every file in it when the program ends (a return from main or exit) or is stopped by
// SIGINT, SIGTERM or SIGHUP.
//
//   std::string db = (bench::Dir("seccore_bench") / "users.db").string();
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace bench {

namespace detail {
inline constexpr int kMaxRemoved = 4;
inline char gRemoved[kMaxRemoved][4096];  // folders to remove when a signal stops the program
inline int gRemovedCount = 0;

// Only calls that are safe in a signal handler: rm in a child, then the signal's own ending.
inline void RemoveAndEnd(int sig) {
  for (int i = 0; i < gRemovedCount; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      char rm[] = "/bin/rm", flags[] = "-rf", end[] = "--";
      char* argv[] = {rm, flags, end, gRemoved[i], nullptr};
      execv(rm, argv);
      _exit(127);
    }
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}
}  // namespace detail

// Removes path (and what it holds) when SIGINT, SIGTERM or SIGHUP stops the program; its
// normal end is the caller's to clean up. At most four folders; longer paths are not kept.
inline void RemoveOnSignal(const std::filesystem::path& path) {
  const std::string p = path.string();
  if (detail::gRemovedCount >= detail::kMaxRemoved || p.size() >= sizeof detail::gRemoved[0])
    return;
  std::memcpy(detail::gRemoved[detail::gRemovedCount], p.c_str(), p.size() + 1);
  ++detail::gRemovedCount;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, detail::RemoveAndEnd);
}

inline std::filesystem::path Parent() {
  const char* base = std::getenv("KS_BENCH_DIR");
  return base && *base ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
}

// Made on first use, named after the program and its process id.
inline const std::filesystem::path& Dir(const std::string& name) {
  struct TDir {
    std::filesystem::path path;
    explicit TDir(std::filesystem::path p) : path(std::move(p)) {
      std::filesystem::remove_all(path);
      std::filesystem::create_directories(path);
      RemoveOnSignal(path);
    }
    ~TDir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const TDir dir(Parent() / (name + "-" + std::to_string(getpid())));
  return dir.path;
}

}  // namespace bench
