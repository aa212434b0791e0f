#include "platform/web/ServerLog.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <algorithm>
#include <map>
#include <thread>
#include <vector>

#include "platform/components/Exceptions.h"
#include "platform/components/Mutex.h"

namespace web::log {

namespace {

struct TLogs {
  std::shared_ptr<spdlog::logger> access, error, audit;
};

cmp::TMutex gMu;
TLogs gLogs CMP_GUARDED_BY(gMu);
std::atomic<bool> gAccessOn{false};

TLogs Make(spdlog::sink_ptr sink, spdlog::level::level_enum level) {
  sink->set_pattern("%Y-%m-%dT%H:%M:%S.%e%z [%n] %l %v");
  TLogs l;
  l.access = std::make_shared<spdlog::logger>("access", sink);
  l.error = std::make_shared<spdlog::logger>("error", sink);
  l.audit = std::make_shared<spdlog::logger>("audit", sink);
  for (auto* p : {&l.access, &l.error, &l.audit}) {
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

// Outside text on one line: control characters and backslashes escaped, so nobody can forge a
// line.
std::string Clean(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c == '\\') {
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
    auto it = FRepeats.find(key);
    if (it != FRepeats.end()) {
      ++it->second.Count;
      return false;
    }
    if (FRepeats.size() >= kMaxKeys) return true;
    FRepeats.emplace(key, TRepeat{text, 0, std::chrono::steady_clock::now()});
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
  spdlog::sink_ptr sink;
  if (destination.empty()) {
    sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  } else {
    try {
      sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(destination);
    } catch (const std::exception& e) {
      throw cmp::Exception("Cannot open the log file " + destination + ": " + e.what());
    }
  }
  TLogs l = Make(sink, lv);
  cmp::TMutexLock lock(gMu);
  gLogs = std::move(l);
}

void Flush() {
  TLogs l = Logs();
  l.access->flush();
}

void SetAccessEnabled(bool on) { gAccessOn = on; }

void Access(const std::string& client, const std::string& method, const std::string& path,
            int status, size_t bytes, std::chrono::microseconds duration) {
  if (!gAccessOn) return;
  Logs().access->info("{} \"{} {}\" {} {} {:.1f}ms", Clean(client), Clean(method), Clean(path),
                      status, bytes, static_cast<double>(duration.count()) / 1000.0);
}

void Error(const std::string& text) { Logs().error->error("{}", Clean(text)); }

void Error(const std::string& text, const std::string& repeatKey) {
  const std::string line = Clean(text);
  if (gRepeats.Note(repeatKey, line)) Logs().error->error("{}", line);
}

void SetRepeatInterval(std::chrono::milliseconds interval) { gRepeats.SetInterval(interval); }
void Warning(const std::string& text) { Logs().error->warn("{}", Clean(text)); }
void Audit(const std::string& text) { Logs().audit->info("{}", Clean(text)); }

}  // namespace web::log
