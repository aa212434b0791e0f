// SPDX-License-Identifier: MIT
#pragma once
// TLiveSessions: the logged-in sessions of this server, for an administrator who lists a user's
// sessions and ends them. With a store (a table of a database the servers share) every server
// writes its own rows there and reads everyone's: a row's last request is written at most every
// kRefreshMs, each server marks its rows seen as often, and rows of a server not seen for
// kStaleMs are ignored (it stopped). Ending a session of another server marks its row; the
// owning server checks the mark at the session's next request, which gets the ended page.
//
//   TLiveSessions::CreateTable(conn);                            // once, with the other tables
//   TLiveSessions::Shared().SetStore(conn.GetConnectionString());
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/components/Mutex.h"

namespace db {
class TConnection;
}

namespace web {

// One logged-in session as an administrator sees it. Times are milliseconds of the system clock.
struct TLiveSession {
  std::string Key;      // a random handle, not the session's cookie
  std::string Server;   // the server that holds it
  std::string User;     // the name it logged in with
  std::string Address;  // the client's, as the server judged it at the login
  int64_t SinceMs = 0;
  int64_t LastMs = 0;  // its last request
  bool Here = false;   // held by this server
};

// The registry of one server (see above); the store, when set, is shared with the others.
class TLiveSessions {
 public:
  TLiveSessions();
  static constexpr int64_t kRefreshMs = 5000;
  static constexpr int64_t kStaleMs = 30000;
  static constexpr const char* kTable = "LiveSessions";

  // The process's: one server per process.
  static TLiveSessions& Shared();

  // Creates the table and its index unless they exist. Raises EDatabaseError on failure.
  static void CreateTable(db::TConnection& Connection);
  // Keeps the rows in that database's table (it must exist); empty: this process's memory.
  void SetStore(const std::string& ConnectionString) CMP_EXCLUDES(FMu);
  // How this server is shown to administrators; the web server sets host:port when it starts
  // unless a host named it first.
  void SetServerName(const std::string& Name, bool Replace = true) CMP_EXCLUDES(FMu);
  std::string ServerName() const CMP_EXCLUDES(FMu);

  // The session's side. A login: the handle of its row. A store that fails is logged and the
  // session is kept here only.
  std::string LoggedIn(const std::string& User, const std::string& Address) CMP_EXCLUDES(FMu);
  void LoggedOut(const std::string& Key) CMP_EXCLUDES(FMu);
  // A request of the session: false when an administrator ended it (here or on another server).
  bool Touch(const std::string& Key) CMP_EXCLUDES(FMu);
  // Makes the session's entry again on this thread, so that what an idle session keeps sits
  // together rather than among the pages its requests' work was freed from.
  void Compact(const std::string& Key) CMP_EXCLUDES(FMu);

  // The administrator's side. The live sessions of User (letter case ignored), oldest first.
  // Database errors raise cmp::EDatabaseError.
  std::vector<TLiveSession> OfUser(const std::string& User) CMP_EXCLUDES(FMu);
  // Ends one session; false when it is gone already.
  bool End(const std::string& Key) CMP_EXCLUDES(FMu);

  // Writes the last requests and marks this server's rows seen, at most every kRefreshMs; the
  // session reaper calls it. Errors are logged.
  void Refresh() CMP_EXCLUDES(FMu);
  // Forgets every session of this process (tests).
  void Clear() CMP_EXCLUDES(FMu);

 private:
  struct TEntry {
    TLiveSession Row;
    bool Ended = false;
    bool Dirty = false;  // a request since the last write
  };
  static int64_t NowMs();
  std::string Store() const CMP_EXCLUDES(FMu);
  void Flush(int64_t nowMs) CMP_EXCLUDES(FMu);

  mutable cmp::TMutex FMu;
  std::unordered_map<std::string, TEntry> FEntries CMP_GUARDED_BY(FMu);
  std::string FStore CMP_GUARDED_BY(FMu);
  std::string FServer CMP_GUARDED_BY(FMu);
  std::atomic<int64_t> FRefreshedAt{0};
  // This run of the server: one restarted under the same name does not revive its old rows.
  const std::string FInstance;
};

}  // namespace web
