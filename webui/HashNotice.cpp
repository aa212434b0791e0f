// SPDX-License-Identifier: MIT
// The security core reports what the server's log should hear through handlers; with the web
// layer loaded they go to its warning log.
#include "core/uPasswordHash.h"
#include "platform/web/ServerLog.h"

namespace {

void LogHashNotice(const std::string& line) { web::log::Warning(line); }

const bool gHashNoticesLogged = [] {
  sec::SetHashNoticeHandler(LogHashNotice);
  return true;
}();

}  // namespace
