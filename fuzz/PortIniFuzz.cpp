// SPDX-License-Identifier: MIT
// Fuzz target: port.ini, read from a file as the launcher reads the one beside the program.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "platform/web/ServerController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An in-memory file, rewritten per input: nothing lands on disk.
  static const int fd = memfd_create("port.ini", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  web::TIWServerControllerBase controller(nullptr);
  try {
    controller.ReadPortIni(path);
  } catch (const std::exception&) {
  }
  return 0;
}
