// SPDX-License-Identifier: MIT
#include "platform/web/ServerLog.h"

#include <fcntl.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <thread>
#include <vector>

#include "platform/components/Exceptions.h"
#include "platform/components/Mutex.h"
#include "platform/components/TextUtils.h"

namespace web::log {

namespace {

struct TLogs {
  std::shared_ptr<spdlog::logger> access, error, audit, server;
};

cmp::TMutex gMu;
TLogs gLogs CMP_GUARDED_BY(gMu);
// What Configure was given, for Reopen.
std::string gDestination CMP_GUARDED_BY(gMu);
spdlog::level::level_enum gLevel CMP_GUARDED_BY(gMu) = spdlog::level::info;
std::atomic<bool> gAccessOn{false};

// The level's name and a blank, unless the log is named so already ("[error] error").
class TLevelFlag : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    const spdlog::string_view_t level = spdlog::level::to_string_view(msg.level);
    if (std::string_view(level.data(), level.size()) ==
        std::string_view(msg.logger_name.data(), msg.logger_name.size()))
      return;
    dest.append(level.data(), level.data() + level.size());
    dest.push_back(' ');
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<TLevelFlag>();
  }
};

TLogs Make(spdlog::sink_ptr sink, spdlog::level::level_enum level) {
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  formatter->add_flag<TLevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%e%z [%n] %*%v");
  sink->set_formatter(std::move(formatter));
  TLogs l;
  l.access = std::make_shared<spdlog::logger>("access", sink);
  l.error = std::make_shared<spdlog::logger>("error", sink);
  l.audit = std::make_shared<spdlog::logger>("audit", sink);
  l.server = std::make_shared<spdlog::logger>("server", sink);
  for (auto* p : {&l.access, &l.error, &l.audit, &l.server}) {
    (*p)->set_level(level);
    // Every line reaches the file at once: an operator tails it, a crash loses nothing.
    (*p)->flush_on(spdlog::level::trace);
  }
  return l;
}

TLogs Logs() {
  cmp::TMutexLock lock(gMu);
  if (!gLogs.access) gLogs = Make(std::make_shared<spdlog::sinks::stderr_sink_mt>(), spdlog::level::info);
  return gLogs;
}

// Outside text on one line: control characters (and, unless told, backslashes) escaped, so
// nobody can forge a line.
std::string Clean(const std::string& s, bool escapeBackslashes = true) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c == '\\' && escapeBackslashes) {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

spdlog::sink_ptr OpenSink(const std::string& destination) {
  if (destination.empty()) return std::make_shared<spdlog::sinks::stderr_sink_mt>();
  // The logs name users and addresses: readable by the owner and his group only, whatever
  // the umask. A file that is there already keeps the mode its operator gave it.
  int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  if (fd >= 0) ::close(fd);
  try {
    return std::make_shared<spdlog::sinks::basic_file_sink_mt>(destination);
  } catch (const std::exception& e) {
    throw cmp::Exception("Cannot open the log file " + destination + ": " + e.what());
  }
}

// Errors of one key already written in the current interval, and how often they came since.
struct TRepeat {
  std::string Text;
  int64_t Count = 0;
  std::chrono::steady_clock::time_point Since;
};

class TRepeats {
 public:
  // The counts of the interval under way are written too: an operator reading the log of a
  // stopped server sees every fault it met.
  ~TRepeats() {
    {
      cmp::TMutexLock lock(FMu);
      FStop = true;
    }
    FWake.notify_all();
    if (FSweeper.joinable()) FSweeper.join();
    cmp::TMutexLock lock(FMu);
    const auto now = std::chrono::steady_clock::now();
    for (auto& [key, r] : FRepeats)
      if (r.Count > 0) Write(r.Text, r.Count, now - r.Since);
  }

  // True when the line is to be written now: the first of its key in the interval.
  bool Note(const std::string& key, const std::string& text) {
    cmp::TMutexLock lock(FMu);
    const auto now = std::chrono::steady_clock::now();
    auto it = FRepeats.find(key);
    if (it != FRepeats.end()) {
      TRepeat& r = it->second;
      // Quiet for a whole interval: forgotten, whether or not the sweeper came by yet.
      if (r.Count == 0 && now - r.Since >= FInterval) {
        r.Text = text;
        r.Since = now;
        return true;
      }
      ++r.Count;
      return false;
    }
    if (FRepeats.size() >= kMaxKeys) return true;
    FRepeats.emplace(key, TRepeat{text, 0, now});
    if (!FSweeper.joinable()) FSweeper = std::thread([this] { Sweep(); });
    FWake.notify_all();
    return true;
  }

  void SetInterval(std::chrono::milliseconds d) {
    cmp::TMutexLock lock(FMu);
    FInterval = d;
    FWake.notify_all();
  }

 private:
  static constexpr size_t kMaxKeys = 4096;

  static void Write(const std::string& text, int64_t count, std::chrono::steady_clock::duration d) {
    const double seconds =
        std::max(0.1, std::round(std::chrono::duration<double>(d).count() * 10) / 10);
    if (count == 1)
      Logs().error->error("{} (repeated once in {:g} s)", text, seconds);
    else
      Logs().error->error("{} (repeated {} times in {:g} s)", text, count, seconds);
  }

  // Writes the counts of the intervals that ended; a key that did not come again is forgotten,
  // so its next line is written at once.
  void Sweep() {
    cmp::TMutexLock lock(FMu);
    while (!FStop) {
      auto now = std::chrono::steady_clock::now();
      auto next = now + FInterval;
      std::vector<std::pair<std::string, int64_t>> due;
      for (auto it = FRepeats.begin(); it != FRepeats.end();) {
        TRepeat& r = it->second;
        if (now - r.Since >= FInterval) {
          if (r.Count == 0) {
            it = FRepeats.erase(it);
            continue;
          }
          due.emplace_back(r.Text, r.Count);
          r.Count = 0;
          r.Since = now;
        }
        next = std::min(next, r.Since + FInterval);
        ++it;
      }
      const auto interval = FInterval;
      lock.Unlock();
      for (auto& [text, count] : due) Write(text, count, interval);
      lock.Lock();
      if (FStop) break;
      if (FRepeats.empty())
        lock.Wait(FWake);
      else
        lock.WaitUntil(FWake, next);
    }
  }

  cmp::TMutex FMu;
  std::condition_variable FWake;
  std::map<std::string, TRepeat> FRepeats CMP_GUARDED_BY(FMu);
  std::chrono::milliseconds FInterval CMP_GUARDED_BY(FMu) = std::chrono::seconds(10);
  bool FStop CMP_GUARDED_BY(FMu) = false;
  std::thread FSweeper;
};

TRepeats gRepeats;

}  // namespace

std::string Quoted(std::string_view text) {
  std::string plain;
  plain.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\\' || c == '"') plain += '\\';
    plain += c;
  }
  return "\"" + cmp::PrintableText(plain) + "\"";
}

void Configure(const std::string& destination, const std::string& level) {
  spdlog::level::level_enum lv;
  if (level == "debug")
    lv = spdlog::level::debug;
  else if (level == "info" || level.empty())
    lv = spdlog::level::info;
  else if (level == "warning")
    lv = spdlog::level::warn;
  else if (level == "error")
    lv = spdlog::level::err;
  else if (level == "off")
    lv = spdlog::level::off;
  else
    throw cmp::Exception("Unknown log level \"" + level +
                         "\" (debug, info, warning, error or off)");
  TLogs l = Make(OpenSink(destination), lv);
  cmp::TMutexLock lock(gMu);
  gLogs = std::move(l);
  gDestination = destination;
  gLevel = lv;
}

void Reopen() {
  std::string destination;
  spdlog::level::level_enum level;
  {
    cmp::TMutexLock lock(gMu);
    destination = gDestination;
    level = gLevel;
  }
  if (destination.empty()) return;
  TLogs l = Make(OpenSink(destination), level);
  cmp::TMutexLock lock(gMu);
  gLogs = std::move(l);
}

void Flush() {
  TLogs l = Logs();
  // The three loggers share one sink, so flushing one is enough.
  l.access->flush();
}

void SetAccessEnabled(bool on) { gAccessOn = on; }

void Access(const std::string& client, const std::string& method, const std::string& path,
            int status, size_t bytes, std::chrono::microseconds duration,
            const std::string& referer, const std::string& userAgent) {
  if (!gAccessOn) return;
  Logs().access->info("{} {} {} {} {:.1f}ms {} {}", Clean(client), Quoted(method + " " + path),
                      status, bytes, static_cast<double>(duration.count()) / 1000.0,
                      Quoted(referer.empty() ? "-" : referer),
                      Quoted(userAgent.empty() ? "-" : userAgent));
}

void Error(const std::string& text) { Logs().error->error("{}", Clean(text)); }

void Error(const std::string& text, const std::string& repeatKey) {
  const std::string line = Clean(text);
  if (gRepeats.Note(repeatKey, line)) Logs().error->error("{}", line);
}

void SetRepeatInterval(std::chrono::milliseconds interval) { gRepeats.SetInterval(interval); }
void Warning(const std::string& text) { Logs().error->warn("{}", Clean(text)); }
// The outside values in an audit line are Quoted already; their escapes stay single.
void Audit(const std::string& text) {
  Logs().audit->info("{}", Clean(text, /*escapeBackslashes=*/false));
}
void Server(const std::string& text) { Logs().server->info("{}", Clean(text)); }

}  // namespace web::log
