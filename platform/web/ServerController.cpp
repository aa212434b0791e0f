// SPDX-License-Identifier: MIT
#include "platform/web/ServerController.h"

#include <ini.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/components/Mutex.h"
#include "platform/components/TextUtils.h"

namespace web {

// Describes the server controller's settings to the component system, each with its name,
// accessors and default, and supplies the process-wide facts a server starts from. Ports can be
// overridden from an ini file, which is parsed into a temporary and applied only once it proves
// valid. The chosen controller and main form classes are two global pointers behind one mutex. The
// program's folders are worked out from where its executable lies.
CMP_REGISTER_CLASS(TIWCompression, b) {
  b.Boolean("Enabled", &TIWCompression::GetEnabled, &TIWCompression::SetEnabled, false);
  b.Integer("Level", &TIWCompression::GetLevel, &TIWCompression::SetLevel, 6);
}

// Port 0 leaves HTTPS off, and HSTSMaxAge 0 keeps the Strict-Transport-Security header out of
// answers.
CMP_REGISTER_CLASS(TIWSSLOptions, b) {
  b.Integer("Port", &TIWSSLOptions::GetPort, &TIWSSLOptions::SetPort, 0);
  b.Enum("NonSSLRequest", &TIWSSLOptions::GetNonSSLRequest, &TIWSSLOptions::SetNonSSLRequest,
         nsAccept, {"nsAccept", "nsRedirect", "nsBlock"});
  b.Text("CertificateFile", &TIWSSLOptions::GetCertificateFile, &TIWSSLOptions::SetCertificateFile,
         "");
  b.Text("KeyFile", &TIWSSLOptions::GetKeyFile, &TIWSSLOptions::SetKeyFile, "");
  b.Integer("HSTSMaxAge", &TIWSSLOptions::GetHSTSMaxAge, &TIWSSLOptions::SetHSTSMaxAge, 0);
}

using C = TIWServerControllerBase;
// Ranges are not checked here: TIWServer::Start refuses a port outside 0 to 65535 or an unknown
// ForwardedHeader, and raises negative connection limits to 0. SessionTimeout is in minutes;
// WorkerThreads 0 keeps the server's own choice of thread count.
CMP_REGISTER_CLASS(TIWServerControllerBase, b) {
  b.Integer("Port", &C::GetPort, &C::SetPort, 8888);
  b.Text("BindAddress", &C::GetBindAddress, &C::SetBindAddress, "127.0.0.1");
  b.Integer("SessionTimeout", &C::GetSessionTimeout, &C::SetSessionTimeout, 10);
  b.Text("CharSet", &C::GetCharSet, &C::SetCharSet, "UTF-8");
  b.Text("AppName", &C::GetAppName, &C::SetAppName, "");
  b.Text("Description", &C::GetDescription, &C::SetDescription, "");
  b.Text("DisplayName", &C::GetDisplayName, &C::SetDisplayName, "");
  b.Integer("CacheExpiry", &C::GetCacheExpiry, &C::SetCacheExpiry, 120);
  b.Enum("ComInitialization", &C::GetComInitialization, &C::SetComInitialization, ciNone,
         {"ciNone", "ciMultiThreaded", "ciNormal"});
  b.Nested("Compression", &C::GetCompression);
  b.Enum("ExceptionDisplayMode", &C::GetExceptionDisplayMode, &C::SetExceptionDisplayMode,
         smAlert, {"smAlert", "smNewWindow", "smSameWindow", "smSameWindowFrame"});
  b.Boolean("HistoryEnabled", &C::GetHistoryEnabled, &C::SetHistoryEnabled, false);
  b.Boolean("ShowLoadingAnimation", &C::GetShowLoadingAnimation, &C::SetShowLoadingAnimation,
            true);
  b.Text("InternalFilesURL", &C::GetInternalFilesURL, &C::SetInternalFilesURL, "/");
  b.Enum("Log", &C::GetLog, &C::SetLog, loNone, {"loNone", "loFile"});
  b.Text("LogFile", &C::GetLogFile, &C::SetLogFile, "");
  b.Text("LogLevel", &C::GetLogLevel, &C::SetLogLevel, "info");
  b.Text("TrustedProxies", &C::GetTrustedProxies, &C::SetTrustedProxies, "");
  b.Text("ForwardedHeader", &C::GetForwardedHeader, &C::SetForwardedHeader, "X-Forwarded-For");
  b.Boolean("DebugHTML", &C::GetDebugHTML, &C::SetDebugHTML, false);
  b.Boolean("JavascriptDebug", &C::GetJavascriptDebug, &C::SetJavascriptDebug, false);
  b.Boolean("EnableImageToolbar", &C::GetEnableImageToolbar, &C::SetEnableImageToolbar, false);
  b.Boolean("PageTransitions", &C::GetPageTransitions, &C::SetPageTransitions, false);
  b.Integer("RedirectMsgDelay", &C::GetRedirectMsgDelay, &C::SetRedirectMsgDelay, 0);
  b.Integer("ServerResizeTimeout", &C::GetServerResizeTimeout, &C::SetServerResizeTimeout, 0);
  b.Boolean("AuthBeforeNewSession", &C::GetAuthBeforeNewSession, &C::SetAuthBeforeNewSession,
            false);
  b.Nested("SSLOptions", &C::GetSSLOptions);
  b.Text("ContentPath", &C::GetContentPath, &C::SetContentPath, "");
  b.Integer("WorkerThreads", &C::GetWorkerThreads, &C::SetWorkerThreads, 0);
  b.Integer("MaxSessions", &C::GetMaxSessions, &C::SetMaxSessions, 100000);
  b.Integer("MaxSessionsPerAddress", &C::GetMaxSessionsPerAddress, &C::SetMaxSessionsPerAddress,
            1000);
  b.Integer("MaxSessionMemory", &C::GetMaxSessionMemory, &C::SetMaxSessionMemory, 0);
  b.Integer("DrainGrace", &C::GetDrainGrace, &C::SetDrainGrace, 0);
  b.Integer("MaxConnections", &C::GetMaxConnections, &C::SetMaxConnections, 10000);
  b.Integer("MaxConnectionsPerAddress", &C::GetMaxConnectionsPerAddress,
            &C::SetMaxConnectionsPerAddress, 0);
  b.Event<TIWNewSessionEvent>("OnNewSession", &C::GetOnNewSession, &C::SetOnNewSession);
}

TIWServerControllerBase::TIWServerControllerBase(cmp::TComponent* AOwner) : TComponent(AOwner) {}

// A positive MaxSessionMemory wins; otherwise the budget is a quarter of physical memory. With
// 2097152 pages of 4096 bytes, 8 GiB, it is 2 GiB.
int64_t TIWServerControllerBase::SessionMemoryBudget() const {
  if (FMaxSessionMemory > 0) return FMaxSessionMemory;
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  // sysconf answers -1 for what it cannot tell; the budget is then 1 GiB.
  if (pages <= 0 || size <= 0) return int64_t{1} << 30;
  return static_cast<int64_t>(pages) * size / 4;
}
// The body of a destructor runs before the members and the base are destroyed, so
// DestroyComponents still finds them whole.
TIWServerControllerBase::~TIWServerControllerBase() { DestroyComponents(); }

namespace {
// What the file said about each port: -1 not mentioned, -2 not a valid port, otherwise 0 to 65535.
struct TPortIni {
  long port = -1;
  long sslPort = -1;
};

// Called by ini_parse for each name and value. It returns 1 even for a bad port, since 0 would
// count as a parse error; the -2 left in TPortIni lets ReadPortIni raise its own message. If a
// name is repeated, the last value stands.
int OnIniValue(void* user, const char* section, const char* name, const char* value) {
  auto* ini = static_cast<TPortIni*>(user);
  if (!cmp::SameText(section, "PORTS")) return 1;
  // The whole text must be a number: "8080" gives 8080, while "80x", "70000" and "" each give -2.
  auto parse = [](const char* v) {
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    // An empty value is a mistake, not a request for any free port.
    return (end && end != v && *end == '\0' && n >= 0 && n <= 65535) ? n : -2;
  };
  if (cmp::SameText(name, "Port")) ini->port = parse(value);
  if (cmp::SameText(name, "SSLPort")) ini->sslPort = parse(value);
  return 1;
}
}  // namespace

// Returns false, with the ports untouched, when there is no regular file at path. A port the file
// does not mention keeps its present value.
bool TIWServerControllerBase::ReadPortIni(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  TPortIni ini;
  // inih returns 0 on success, the line of the first error when positive, and a negative number
  // when the file cannot be opened or memory runs out, so only a positive result names a line.
  int rc = ini_parse(path.c_str(), OnIniValue, &ini);
  if (rc != 0)
    throw cmp::Exception(path + ": cannot be read" +
                         (rc > 0 ? " (line " + std::to_string(rc) + ")" : std::string()));
  // Both ports are checked before either is set, so a file with one bad port changes nothing.
  if (ini.port == -2 || ini.sslPort == -2) throw cmp::Exception(path + ": a port must be 0 to 65535");
  if (ini.port >= 0) FPort = ini.port;
  if (ini.sslPort >= 0) FSSLOptions.SetPort(ini.sslPort);
  return true;
}

namespace {
// Guards the two pointers, not the class descriptions they point at.
cmp::TMutex gClassMu;
const cmp::TClassInfo* gControllerClass CMP_GUARDED_BY(gClassMu) = nullptr;
const cmp::TClassInfo* gMainFormClass CMP_GUARDED_BY(gClassMu) = nullptr;
}  // namespace

// Only the address of cls is kept, so it must outlive every later use. A class without
// CreateComponent is refused because it could not be instantiated.
void SetServerControllerClass(const cmp::TClassInfo& cls) {
  if (!cls.InheritsFrom(TIWServerControllerBase::StaticClass()) || !cls.CreateComponent)
    throw cmp::Exception(cls.Name + " is not a server controller class");
  cmp::TMutexLock lock(gClassMu);
  gControllerClass = &cls;
}

// Falls back to the base controller class until one has been set.
const cmp::TClassInfo& ServerControllerClass() {
  cmp::TMutexLock lock(gClassMu);
  return gControllerClass ? *gControllerClass : TIWServerControllerBase::StaticClass();
}

void SetAsMainForm(const cmp::TClassInfo& cls) {
  if (!cls.InheritsFrom("TIWAppForm") || !cls.CreateComponent)
    throw cmp::Exception(cls.Name + " is not a web form class");
  cmp::TMutexLock lock(gClassMu);
  gMainFormClass = &cls;
}

// Null until SetAsMainForm has been called.
const cmp::TClassInfo* MainFormClass() {
  cmp::TMutexLock lock(gClassMu);
  return gMainFormClass;
}

// The folder of the running executable, always ending in a slash: /opt/app/bin/server gives
// "/opt/app/bin/". If the link cannot be read, the current directory is used.
std::string ApplicationPath() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::string dir = ec ? std::filesystem::current_path(ec).string() : exe.parent_path().string();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

namespace {
// Normalizes the text without touching the disk: "/opt/x/../y" becomes "/opt/y/".
std::string WithSlash(std::filesystem::path p) {
  std::string s = p.lexically_normal().string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}
}  // namespace

TProgramPaths ProgramPaths() {
  namespace fs = std::filesystem;
  TProgramPaths p;
  // parent_path here only drops the trailing slash, "/usr/bin/" to "/usr/bin"; without that,
  // filename() would be empty and never equal "bin".
  const fs::path bin = fs::path(ApplicationPath()).parent_path();
  const fs::path prefix = bin.parent_path();
  std::error_code ec;
  // Both signs are needed to count as installed; a program in any other layout keeps settings,
  // static files and data beside itself.
  if (bin.filename() == "bin" && fs::is_directory(prefix / "share" / "korvel", ec)) {
    p.Installed = true;
    // Under /usr, settings and data go to /etc and /var/lib; under another prefix such as /opt/k
    // they stay inside it, in /opt/k/etc and /opt/k/var/lib.
    const bool system = prefix == "/usr";
    p.Settings = WithSlash(system ? fs::path("/etc/korvel") : prefix / "etc" / "korvel");
    p.Static = WithSlash(prefix / "share" / "korvel");
    p.Data = WithSlash(system ? fs::path("/var/lib/korvel") : prefix / "var" / "lib" / "korvel");
    // systemd's StateDirectory= (a list; the first is the service's own).
    if (const char* state = std::getenv("STATE_DIRECTORY"); state && *state) {
      // "/var/lib/a:/var/lib/b" gives "/var/lib/a/"; an empty first entry leaves the default data
      // folder.
      std::string first(state);
      first = first.substr(0, first.find(':'));
      if (!first.empty()) p.Data = WithSlash(first);
    }
  } else {
    p.Settings = p.Static = p.Data = ApplicationPath();
  }
  return p;
}

}  // namespace web
