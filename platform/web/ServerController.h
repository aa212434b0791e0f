// SPDX-License-Identifier: MIT
#pragma once
// TIWServerControllerBase: the server's settings and its OnNewSession event. One per process,
// created from the class given to SetServerControllerClass. Settings that have no meaning for
// this server (COM, compression, page transitions, ...) are kept and ignored.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/components/Classes.h"
#include "platform/web/HttpMessage.h"

namespace web {

class TIWApplication;
class TIWAppForm;

// Runs when a session begins, before its main form is created. A handler may create a form and
// set VMainForm to it; left null, the session's main form is an instance of the main form class.
using TIWNewSessionEvent = std::function<void(TIWApplication* ASession, TIWAppForm*& VMainForm)>;

enum TIWComInitialization { ciNone, ciMultiThreaded, ciNormal };
enum TIWShowMessageType { smAlert, smNewWindow, smSameWindow, smSameWindowFrame };
enum TIWLogOptions { loNone, loFile };
enum TIWNonSSLRequest { nsAccept, nsRedirect, nsBlock };

// The server controller's compression settings (kept and ignored here).
class TIWCompression : public cmp::TPersistent {
  CMP_CLASS(TIWCompression, cmp::TPersistent)
 public:
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool v) { FEnabled = v; }
  int64_t GetLevel() const { return FLevel; }
  void SetLevel(int64_t v) { FLevel = v; }

 private:
  bool FEnabled = false;
  int64_t FLevel = 6;
};

// The HTTPS settings of the server controller: port, certificate and key, what plain HTTP gets,
// HSTS.
class TIWSSLOptions : public cmp::TPersistent {
  CMP_CLASS(TIWSSLOptions, cmp::TPersistent)
 public:
  int64_t GetPort() const { return FPort; }
  void SetPort(int64_t v) { FPort = v; }
  // What the HTTP port does while HTTPS is on: serve (nsAccept), redirect to HTTPS
  // (nsRedirect) or refuse (nsBlock).
  TIWNonSSLRequest GetNonSSLRequest() const { return FNonSSLRequest; }
  void SetNonSSLRequest(TIWNonSSLRequest v) { FNonSSLRequest = v; }
  // PEM files of the certificate (chain) and its private key; both needed for HTTPS.
  std::string GetCertificateFile() const { return FCertificateFile; }
  void SetCertificateFile(const std::string& v) { FCertificateFile = v; }
  std::string GetKeyFile() const { return FKeyFile; }
  void SetKeyFile(const std::string& v) { FKeyFile = v; }
  // Seconds browsers keep to HTTPS (Strict-Transport-Security on HTTPS answers); 0: not sent.
  int64_t GetHSTSMaxAge() const { return FHSTSMaxAge; }
  void SetHSTSMaxAge(int64_t v) { FHSTSMaxAge = v; }

 private:
  int64_t FPort = 0;
  TIWNonSSLRequest FNonSSLRequest = nsAccept;
  std::string FCertificateFile;
  std::string FKeyFile;
  int64_t FHSTSMaxAge = 0;
};

class TIWServerControllerBase : public cmp::TComponent {
  CMP_CLASS(TIWServerControllerBase, cmp::TComponent)
 public:
  explicit TIWServerControllerBase(cmp::TComponent* AOwner);
  ~TIWServerControllerBase() override;

  int64_t GetPort() const { return FPort; }
  void SetPort(int64_t v) { FPort = v; }
  // Address the server listens on.
  std::string GetBindAddress() const { return FBindAddress; }
  void SetBindAddress(const std::string& v) { FBindAddress = v; }
  int64_t GetSessionTimeout() const { return FSessionTimeout; }  // minutes
  void SetSessionTimeout(int64_t v) { FSessionTimeout = v; }
  std::string GetCharSet() const { return FCharSet; }
  void SetCharSet(const std::string& v) { FCharSet = v; }
  std::string GetAppName() const { return FAppName; }
  void SetAppName(const std::string& v) { FAppName = v; }
  std::string GetDescription() const { return FDescription; }
  void SetDescription(const std::string& v) { FDescription = v; }
  std::string GetDisplayName() const { return FDisplayName; }
  void SetDisplayName(const std::string& v) { FDisplayName = v; }
  int64_t GetCacheExpiry() const { return FCacheExpiry; }  // minutes
  void SetCacheExpiry(int64_t v) { FCacheExpiry = v; }
  TIWComInitialization GetComInitialization() const { return FComInitialization; }
  void SetComInitialization(TIWComInitialization v) { FComInitialization = v; }
  TIWCompression* GetCompression() { return &FCompression; }
  TIWShowMessageType GetExceptionDisplayMode() const { return FExceptionDisplayMode; }
  void SetExceptionDisplayMode(TIWShowMessageType v) { FExceptionDisplayMode = v; }
  bool GetHistoryEnabled() const { return FHistoryEnabled; }
  void SetHistoryEnabled(bool v) { FHistoryEnabled = v; }
  bool GetShowLoadingAnimation() const { return FShowLoadingAnimation; }
  void SetShowLoadingAnimation(bool v) { FShowLoadingAnimation = v; }
  std::string GetInternalFilesURL() const { return FInternalFilesURL; }
  void SetInternalFilesURL(const std::string& v) { FInternalFilesURL = v; }
  // loFile: one access-log line per request answered. Errors and audit lines are logged
  // either way.
  TIWLogOptions GetLog() const { return FLog; }
  void SetLog(TIWLogOptions v) { FLog = v; }
  // Where the logs go: a file, or empty for standard error.
  std::string GetLogFile() const { return FLogFile; }
  void SetLogFile(const std::string& v) { FLogFile = v; }
  // "debug", "info", "warning", "error" or "off".
  std::string GetLogLevel() const { return FLogLevel; }
  void SetLogLevel(const std::string& v) { FLogLevel = v; }
  // Addresses of proxies (comma-separated) whose forwarding header is believed; from any
  // other peer it is ignored.
  std::string GetTrustedProxies() const { return FTrustedProxies; }
  void SetTrustedProxies(const std::string& v) { FTrustedProxies = v; }
  // The header those proxies write: "X-Forwarded-For" (with X-Forwarded-Proto) or
  // "Forwarded"; the other is ignored. Start raises for any other name.
  std::string GetForwardedHeader() const { return FForwardedHeader; }
  void SetForwardedHeader(const std::string& v) { FForwardedHeader = v; }
  bool GetDebugHTML() const { return FDebugHTML; }
  void SetDebugHTML(bool v) { FDebugHTML = v; }
  bool GetJavascriptDebug() const { return FJavascriptDebug; }
  void SetJavascriptDebug(bool v) { FJavascriptDebug = v; }
  bool GetEnableImageToolbar() const { return FEnableImageToolbar; }
  void SetEnableImageToolbar(bool v) { FEnableImageToolbar = v; }
  bool GetPageTransitions() const { return FPageTransitions; }
  void SetPageTransitions(bool v) { FPageTransitions = v; }
  int64_t GetRedirectMsgDelay() const { return FRedirectMsgDelay; }
  void SetRedirectMsgDelay(int64_t v) { FRedirectMsgDelay = v; }
  int64_t GetServerResizeTimeout() const { return FServerResizeTimeout; }
  void SetServerResizeTimeout(int64_t v) { FServerResizeTimeout = v; }
  bool GetAuthBeforeNewSession() const { return FAuthBeforeNewSession; }
  void SetAuthBeforeNewSession(bool v) { FAuthBeforeNewSession = v; }
  TIWSSLOptions* GetSSLOptions() { return &FSSLOptions; }
  // The folder served under /files/; empty: "wwwroot" beside the program.
  std::string GetContentPath() const { return FContentPath; }
  void SetContentPath(const std::string& v) { FContentPath = v; }
  int64_t GetWorkerThreads() const { return FWorkerThreads; }  // 0: chosen by the machine
  void SetWorkerThreads(int64_t v) { FWorkerThreads = v; }
  int64_t GetMaxSessions() const { return FMaxSessions; }
  void SetMaxSessions(int64_t v) { FMaxSessions = v; }
  // Bytes the sessions may hold together (TSessionTable's estimate); beyond, new visitors get
  // 503 and the sessions there stay. 0: a quarter of the machine's memory.
  int64_t GetMaxSessionMemory() const { return FMaxSessionMemory; }
  void SetMaxSessionMemory(int64_t v) { FMaxSessionMemory = v; }
  // The budget in force: the setting, or a quarter of the machine's memory.
  int64_t SessionMemoryBudget() const;
  // Milliseconds a session stays idle before it drops its renderings and, where its form can,
  // folds (keeps only what sets it apart and builds its forms again on the next request).
  int64_t GetFoldAfter() const { return FFoldAfter; }
  void SetFoldAfter(int64_t v) { FFoldAfter = v < 0 ? 0 : v; }
  // Sessions one client address may hold at once, first pages included; 0: no limit.
  int64_t GetMaxSessionsPerAddress() const { return FMaxSessionsPerAddress; }
  void SetMaxSessionsPerAddress(int64_t v) { FMaxSessionsPerAddress = v; }
  // Seconds a server stopped by SIGTERM goes on answering the sessions it has (its health
  // address answers 503 and new sessions are refused meanwhile); 0: it stops at once.
  int64_t GetDrainGrace() const { return FDrainGrace; }
  void SetDrainGrace(int64_t v) { FDrainGrace = v; }
  // Open connections at most (the descriptor limit bounds it too); at the cap the ones idle
  // longest make room for a newcomer. 0: only the descriptor limit.
  int64_t GetMaxConnections() const { return FMaxConnections; }
  void SetMaxConnections(int64_t v) { FMaxConnections = v; }
  // Open connections of one client address at most; trusted proxies are exempt. 0: no limit.
  int64_t GetMaxConnectionsPerAddress() const { return FMaxConnectionsPerAddress; }
  void SetMaxConnectionsPerAddress(int64_t v) { FMaxConnectionsPerAddress = v; }
  // Connection strings of the databases a new session cannot do without: the health address
  // answers 503 while one of them does not answer. Empty: it tells only of draining.
  const std::vector<std::string>& GetHealthDatabases() const { return FHealthDatabases; }
  void SetHealthDatabases(std::vector<std::string> v) { FHealthDatabases = std::move(v); }
  TIWNewSessionEvent GetOnNewSession() const { return FOnNewSession; }
  void SetOnNewSession(TIWNewSessionEvent v) { FOnNewSession = std::move(v); }

  // Addresses the host answers itself, added before the server starts. A session route is a GET
  // answered inside the browser's session (the one its cookie names), that session current as
  // for an event and its id renewed when the handler changed who is logged in; with no live
  // session the browser goes to "/". For a return from another site (single sign-on).
  struct THostRoute {
    std::string Method, Path;
    http::THandler Plain;  // answered with no session
    std::function<http::TResponse(const http::TRequest&, TIWApplication&)> InSession;
  };
  void AddRoute(std::string Method, std::string Path, http::THandler Handler) {
    FRoutes.push_back({std::move(Method), std::move(Path), std::move(Handler), {}});
  }
  void AddSessionRoute(std::string Path,
                       std::function<http::TResponse(const http::TRequest&, TIWApplication&)> Handler) {
    FRoutes.push_back({"GET", std::move(Path), {}, std::move(Handler)});
  }
  const std::vector<THostRoute>& HostRoutes() const { return FRoutes; }

  // Takes Port (section PORTS, key Port) and SSLPort from an INI file when it exists; true when
  // it was read. A file that cannot be parsed raises Exception.
  bool ReadPortIni(const std::string& path);

 private:
  int64_t FPort = 8888;
  std::string FBindAddress = "127.0.0.1";
  int64_t FSessionTimeout = 10;
  std::string FCharSet = "UTF-8";
  std::string FAppName;
  std::string FDescription;
  std::string FDisplayName;
  int64_t FCacheExpiry = 120;
  TIWComInitialization FComInitialization = ciNone;
  TIWCompression FCompression;
  TIWShowMessageType FExceptionDisplayMode = smAlert;
  bool FHistoryEnabled = false;
  bool FShowLoadingAnimation = true;
  std::string FInternalFilesURL = "/";
  TIWLogOptions FLog = loNone;
  std::string FLogFile;
  std::string FLogLevel = "info";
  std::string FTrustedProxies;
  std::string FForwardedHeader = "X-Forwarded-For";
  bool FDebugHTML = false;
  bool FJavascriptDebug = false;
  bool FEnableImageToolbar = false;
  bool FPageTransitions = false;
  int64_t FRedirectMsgDelay = 0;
  int64_t FServerResizeTimeout = 0;
  bool FAuthBeforeNewSession = false;
  TIWSSLOptions FSSLOptions;
  std::string FContentPath;
  int64_t FWorkerThreads = 0;
  int64_t FMaxSessions = 100000;
  int64_t FMaxSessionsPerAddress = 1000;
  int64_t FMaxSessionMemory = 0;
  int64_t FFoldAfter = 10000;
  int64_t FDrainGrace = 0;
  int64_t FMaxConnections = 10000;
  int64_t FMaxConnectionsPerAddress = 0;
  std::vector<std::string> FHealthDatabases;
  TIWNewSessionEvent FOnNewSession;
  std::vector<THostRoute> FRoutes;
};

// The class the server controller is created from (default TIWServerControllerBase) and the
// class of every new session's main form.
void SetServerControllerClass(const cmp::TClassInfo& cls);
const cmp::TClassInfo& ServerControllerClass();
void SetAsMainForm(const cmp::TClassInfo& cls);
const cmp::TClassInfo* MainFormClass();
template <class T>
void SetAsMainForm() {
  SetAsMainForm(T::StaticClass());
}

// The folder of the running program, with a trailing '/'.
std::string ApplicationPath();

// Where the program finds its settings, static files and data, each with a trailing '/'. A
// program in PREFIX/bin with PREFIX/share/korvel beside it is installed: its settings are in
// /etc/korvel and its data in /var/lib/korvel (under PREFIX for another prefix than /usr; the
// data in systemd's STATE_DIRECTORY when the service manager gives one), its static files in
// PREFIX/share/korvel. Run from where it was built, all three are the program's own folder.
struct TProgramPaths {
  bool Installed = false;
  std::string Settings, Static, Data;
};
TProgramPaths ProgramPaths();

}  // namespace web
