// SPDX-License-Identifier: MIT
#pragma once
// The folder of one benchmark run: under KS_BENCH_DIR when set (a real disk, where a commit
// that waits for it costs what it costs), else the system's temporary folder; removed with
// every file in it when the program ends (a return from main or exit).
//
//   std::string db = (bench::Dir("seccore_bench") / "users.db").string();
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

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
