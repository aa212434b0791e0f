// SPDX-License-Identifier: MIT
// secdemo: the demo web server. Options override the stored settings and port.ini.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "core/uDeviceCookie.h"
#include "core/uDirectory.h"
#include "core/uPasswordHash.h"
#include "demo/Admin.h"
#include "demo/DemoData.h"
#include "demo/OidcLogout.h"
#include "demo/OidcOptions.h"
#include "demo/Unit2.h"
#include "demo/ServerController.h"
#include "platform/components/Cores.h"
#include "platform/components/Exceptions.h"
#include "platform/components/Resources.h"
#include "platform/components/Version.h"
#include "platform/data/postgres/PostgresDriver.h"
#include "platform/data/sqlite/SqliteDriver.h"
#include "platform/web/Allocator.h"
#include "platform/web/LiveSessions.h"
#include "platform/web/ServerController.h"
#include "platform/web/ServerLog.h"
#include "platform/web/Start.h"

namespace {

// Form files of the folder replace the built-in forms of the same name; a file that names no
// built-in form is left alone, so the folder may hold other things.
void UseFormFiles(const std::string& dir) {
  // Each text sits in its own heap string because a growing vector moves its elements, and moving
  // a short string moves its characters too, which would leave a registered view dangling. Being
  // static, the list outlives this call, so the views hold while the server runs.
  static std::vector<std::unique_ptr<std::string>> texts;  // resources keep views of them
  // Only the folder itself is walked, not its subfolders. The iterator's order is unspecified,
  // which does no harm: a file name occurs once in a folder, so no two files compete for one form.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // The whole file name, extension included, is the resource's key: Unit2.json replaces the form
    // registered as "Unit2.json". Both tests respect case, so Unit2.JSON is passed over.
    if (entry.path().extension() != ".json" || !cmp::FindResource(name)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    texts.push_back(std::make_unique<std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    // The view must be taken from the string already in the list, not from a temporary, so the
    // text is stored first and registered second.
    cmp::RegisterResource(name, *texts.back());
    std::cout << "Form " << name << " from " << entry.path().string() << std::endl;
  }
}

}  // namespace

// Runs in a fixed order: options are parsed into locals, drivers and database places are set, the
// databases are created, checked and migrated, then either a one-time command runs and exits or
// the login services are set up and the server starts. A usage error gives exit code 2, a failure
// before the server starts gives 1, and a finished one-time command gives 0.
int main(int argc, char** argv) {
  web::KeepFreedMemoryReturnable(argv);
  CLI::App app(
      "Demo web server of the security components: log in as one of the demo accounts "
      "and see the form policies hide, lock and release the page's controls.",
      "secdemo");
  // Minus one stands for "not given", as 0 is a real request for a free port. The range check on
  // the option keeps a user from entering -1 himself. sslPort, hsts, drainGrace and foldAfter work
  // the same way, and an empty string does the job for the text options.
  int port = -1;
  std::string bind;
  std::string logFile;
  std::string logLevel;
  bool accessLog = false;
  std::string trustedProxies;
  std::string forwardedHeader;
  int sslPort = -1;
  std::string certFile, keyFile;
  bool redirectHttp = false;
  int64_t hsts = -1;
  std::string data;
  std::string securityDb, contactsDb;
  int64_t drainGrace = -1;
  bool initOnly = false;
  std::string addUser, setPassword, backupDir;
  std::vector<std::string> groups;
  // Stays "auto" until the options are parsed; only then is it known whether the security database
  // is a PostgreSQL one.
  std::string throttleStore = "auto";
  std::string deviceKeyFile;
  std::string totpKeyFile;
  std::vector<std::string> requireSecondFactor;
  // These two carry their real defaults and are handed to the controller on each start, so a value
  // the controller already had gives way to them. The sizes and times that start at 0 or -1 are
  // handed over only when given.
  int64_t maxConnections = 10000, maxConnectionsPerAddress = 256;
  int64_t maxSessionMemory = 0;
  double foldAfter = -1;
  int64_t sessionTimeout = 0;
  std::string formsDir;
  app.set_version_flag("--version", std::string("secdemo ") + cmp::kPackageVersion);
  // Every option may stand in the settings file too (port=8080, access-log=true); the command
  // line wins. Installed, /etc/korvel/secdemo.ini is read when it is there.
  const web::TProgramPaths paths = web::ProgramPaths();
  // The INI flavour of the parser takes a list option's values separated by blanks, not as a
  // bracketed TOML array. That is why the group map below has one form on the command line and
  // another in the settings file.
  app.config_formatter(std::make_shared<CLI::ConfigINI>());
  // Not installed, there is no default file name, so settings are read only from a file named with
  // --config. Installed, a missing default file is no error, since the file is not marked as
  // required.
  app.set_config("--config", paths.Installed ? paths.Settings + "secdemo.ini" : "",
                 "INI file of settings, one option a line without its dashes (port = 8080); "
                 "installed, /etc/korvel/secdemo.ini by default");
  // An unknown name in the settings file is a parse error and ends the start with code 2.
  // Otherwise a misspelled setting would be passed over and its default used unnoticed.
  app.allow_config_extras(false);
  app.add_option(
         "-p,--port", port,
         "HTTP port (default 8888, or Port in section PORTS of port.ini beside the program; "
         "0 picks a free port)")
      ->check(CLI::Range(0, 65535));
  app.add_option("-b,--bind", bind,
                 "Address to listen on (default 127.0.0.1; 0.0.0.0 or :: for every interface)");
  app.add_option("--log-file", logFile,
                 "File the access, error and audit logs are appended to (default: standard "
                 "error)");
  app.add_option("--log-level", logLevel, "debug, info (default), warning, error or off")
      ->check(CLI::IsMember({"debug", "info", "warning", "error", "off"}));
  app.add_flag("--access-log", accessLog, "Log one line per request answered");
  app.add_option("--trusted-proxy", trustedProxies,
                 "Comma-separated addresses of proxies whose forwarding header is believed "
                 "(default: none); of its entries the rightmost not of such a proxy is the "
                 "client");
  // A check, unlike a transform, tests the value but leaves it as typed: x-forwarded-for is
  // accepted and reaches SetForwardedHeader in lower case.
  app.add_option("--forwarded-header", forwardedHeader,
                 "The header the trusted proxies write: X-Forwarded-For (default, with "
                 "X-Forwarded-Proto) or Forwarded; the other is ignored")
      ->check(CLI::IsMember({"X-Forwarded-For", "Forwarded"}, CLI::ignore_case));
  app.add_option("--ssl-port", sslPort,
                 "HTTPS port (default off, or SSLPort in section PORTS of port.ini); needs "
                 "--cert and --key")
      ->check(CLI::Range(0, 65535));
  app.add_option("--cert", certFile, "PEM file of the server's certificate (chain) for HTTPS");
  app.add_option("--key", keyFile, "PEM file of the certificate's private key");
  app.add_flag("--redirect-http", redirectHttp,
               "With HTTPS on, answer plain HTTP requests with a redirect to HTTPS");
  // The upper bound is 730 days of 86400 seconds. Zero is allowed and is passed on, because
  // browsers take a max-age of 0 as the order to forget the rule.
  app.add_option("--hsts", hsts,
                 "With HTTPS on, send Strict-Transport-Security with this max-age in seconds")
      ->check(CLI::Range(int64_t{0}, int64_t{63072000}));
  app.add_option("-d,--data", data,
                 "Folder of security.db and contacts.db (default: Data beside the program); the "
                 "databases are created from the built-in seed scripts when missing");
  auto postgresUri = CLI::Validator(
      [](std::string& v) {
        // A validator answers with an empty string to accept and with the message to refuse. Only
        // the scheme at the very start is looked at, so a wrong host or database name passes here
        // and shows when the database is opened.
        return v.rfind("postgresql://", 0) == 0 || v.rfind("postgres://", 0) == 0
                   ? std::string()
                   : std::string("must be a PostgreSQL URI (postgresql://user@host:port/db)");
      },
      "URI");
  app.add_option("--security-db", securityDb,
                 "PostgreSQL database of the users, groups and permissions, as a URI "
                 "postgresql://user@host:port/db (default: security.db in the data folder); "
                 "servers that share it share their users")
      ->check(postgresUri);
  app.add_option("--contacts-db", contactsDb,
                 "PostgreSQL database of the customer table, as a URI (default: contacts.db in "
                 "the data folder)")
      ->check(postgresUri);
  app.add_option("--drain-grace", drainGrace,
                 "Seconds a server stopped by SIGTERM goes on serving its sessions while it "
                 "takes no new ones and its health address /$/health answers 503 (default 0: "
                 "stop at once)")
      ->check(CLI::Range(int64_t{0}, int64_t{86400}));
  app.add_option("--throttle-store", throttleStore,
                 "Where failed logins are counted: memory (this server alone), database (the "
                 "security database's LoginFailures table, shared by the servers that share "
                 "it) or auto (default: database when the security database is PostgreSQL)")
      ->check(CLI::IsMember({"auto", "memory", "database"}));
  app.add_option("--device-key-file", deviceKeyFile,
                 "File of the key that signs device cookies (default: device-cookie.key in the "
                 "data folder, made on first start, owner-only); servers sharing their users "
                 "must share the key. The environment variable KS_DEVICE_KEY (64 hex digits) "
                 "takes precedence");
  // Directory logins: names without a password of their own in the user table.
  std::vector<std::string> ldapUris, ldapGroupMap;
  std::string ldapBindPasswordFile;
  // Several options below write straight into this object's fields. The server list, StartTLS,
  // time limit, password and group map need converting or combining and are filled in after
  // parsing.
  sec::TvixDirectorySettings ldap;
  bool ldapNoStartTls = false;
  double ldapTimeout = 3;
  // The pointer is kept so that the other directory options can demand this one: --ldap-base
  // without --ldap-uri is a usage error, not a setting without effect. The comma splits one value
  // into several servers and keeps their order.
  auto* ldapUri = app.add_option("--ldap-uri", ldapUris,
                                 "Directory servers (ldap://, with StartTLS, or ldaps://), tried in "
                                 "order, where names without a password of their own log in "
                                 "(default: none, local accounts only); needs --ldap-base")
                      ->delimiter(',');
  app.add_option("--ldap-base", ldap.SearchBase, "Where the directory's people are searched for")
      ->needs(ldapUri);
  app.add_option("--ldap-filter", ldap.SearchFilter,
                 "Search filter, %s standing for the typed name, escaped (default (uid=%s); "
                 "(sAMAccountName=%s) for Active Directory)")
      ->needs(ldapUri);
  app.add_option("--ldap-bind-dn", ldap.BindDn,
                 "The service account that searches (default: an anonymous search)")
      ->needs(ldapUri);
  app.add_option("--ldap-bind-password-file", ldapBindPasswordFile,
                 "File holding the service account's password; the environment variable "
                 "KS_LDAP_BIND_PASSWORD takes precedence")
      ->needs(ldapUri);
  app.add_option("--ldap-ca-file", ldap.CaFile,
                 "PEM file of the CAs that sign the directory's certificate (default: the "
                 "system's); the certificate is always checked")
      ->needs(ldapUri);
  // The flag is negative so that leaving it out keeps StartTLS on; it is inverted when the
  // settings are filled in.
  app.add_flag("--ldap-no-starttls", ldapNoStartTls,
               "Speak to ldap:// servers without StartTLS: passwords cross the network in the "
               "clear")
      ->needs(ldapUri);
  app.add_option("--ldap-timeout", ldapTimeout,
                 "Seconds a directory check may take at most, connecting included (default 3)")
      ->check(CLI::Range(0.1, 60.0))
      ->needs(ldapUri);
  app.add_option("--ldap-group-attribute", ldap.GroupAttribute,
                 "The person's attribute naming his groups (default memberOf; empty: none)")
      ->needs(ldapUri);
  app.add_option("--ldap-group-base", ldap.GroupBase,
                 "Also search for groupOfNames and groupOfUniqueNames groups naming the person "
                 "there")
      ->needs(ldapUri);
  // No comma delimiter here, unlike the other lists: a DN has commas of its own and would be torn
  // apart. The values are split by hand at ';' after parsing.
  app.add_option("--ldap-group-map", ldapGroupMap,
                 "DIRECTORY-GROUP=GROUP pairs separated by ';' (in the settings file: quoted, "
                 "separated by blanks): the directory group (its DN or "
                 "cn) stands for this group of the security database (default: the group of "
                 "its cn)")
      ->needs(ldapUri);
  app.add_option("--ldap-required-group", ldap.RequiredGroup,
                 "Only members of this directory group (DN or cn) log in through the directory")
      ->needs(ldapUri);
  // This object and oidcLogout are given to the parser before parsing and read after it, by Make
  // and by StartOidcLogout, so both must live as long as main does.
  demo::TOidcOptions oidc;  // single sign-on: --oidc-*
  oidc.Add(app);
  demo::TOidcLogoutOptions oidcLogout;
  oidcLogout.Add(app);
  app.add_option("--totp-key-file", totpKeyFile,
                 "File of the key that seals the one-time code seeds (default: totp.key in the "
                 "data folder, made on first start, owner-only); servers sharing their users "
                 "must share it. The environment variable KS_TOTP_KEY (64 hex digits) takes "
                 "precedence");
  app.add_option("--require-second-factor", requireSecondFactor,
                 "Permissions or groups (P1,G2) whose users must log in with a one-time code; "
                 "those not enrolled set it up at their next login (default: none)")
      ->delimiter(',');
  app.add_flag("--init", initOnly,
               "Create the missing databases (tables, indexes and seed rows) and add the "
               "tables newer versions need to existing ones, then exit");
  auto* add = app.add_option("--add-user", addUser,
                             "Add a user, his password read from standard input, then exit");
  app.add_option("--groups", groups, "With --add-user: the groups he is a member of (G1,G2)")
      ->delimiter(',')
      ->needs(add);
  // The exclusions here and on --backup leave at most one of the three commands standing, which is
  // what lets the code that runs them pick with a plain if and else.
  auto* set = app.add_option("--set-password", setPassword,
                             "Store a new password for a user, read from standard input, then "
                             "exit")
                  ->excludes(add);
  app.add_option("--backup", backupDir,
                 "Write a consistent copy of the SQLite databases into this folder while the "
                 "server may run (PostgreSQL: says how to use pg_dump), then exit")
      ->excludes(add)
      ->excludes(set);
  app.add_option("--max-connections", maxConnections,
                 "Open connections at most (default 10000; 0: as the descriptor limit allows); "
                 "at the cap the ones idle longest make room for a newcomer")
      ->check(CLI::Range(int64_t{0}, int64_t{1000000}));
  app.add_option("--max-connections-per-address", maxConnectionsPerAddress,
                 "Open connections of one client address at most (default 256; 0: no limit); "
                 "trusted proxies are exempt")
      ->check(CLI::Range(int64_t{0}, int64_t{1000000}));
  int hashThreads = 0;
  app.add_option("--hash-threads", hashThreads,
                 "Password hashes at once (default 0: one per core the server may use; half as "
                 "many while requests wait for a worker)")
      ->check(CLI::Range(0, 1024));
  app.add_option("--max-session-memory", maxSessionMemory,
                 "MiB the sessions may hold together, estimated (default 0: a quarter of the "
                 "machine's memory); beyond, new visitors get 503 and no session is dropped")
      ->check(CLI::Range(int64_t{0}, int64_t{1} << 30));
  // The upper bound is a week: 7 * 24 * 60 = 10080 minutes. Zero is refused, so the 0 in the
  // variable can mean "not given".
  app.add_option("--session-timeout", sessionTimeout,
                 "Minutes after which an idle session ends (default: the controller's, 10)")
      ->check(CLI::Range(int64_t{1}, int64_t{7 * 24 * 60}));
  app.add_option("--fold-after", foldAfter,
                 "Seconds a session stays idle before it keeps only its state (default 10); its "
                 "page is built again when it comes back")
      ->check(CLI::Range(0.0, 86400.0));
  app.add_option("--forms", formsDir,
                 "Folder of form files (Unit2.json) that replace the built-in ones of the same "
                 "name, as the designer saved them")
      ->check(CLI::ExistingDirectory);
  // Success is derived from ParseError, so its handler has to come first; the other way round
  // --help would end with the usage error's code. In both handlers app.exit prints the text, but
  // for real errors the number it returns is dropped in favour of 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help, --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;  // a usage error, as for every command-line tool
  }
  // Has to be set before any password is hashed and before the worker count is worked out at the
  // end, which adds this limit to the workers.
  if (hashThreads > 0) sec::SetMaxConcurrentHashes(hashThreads);

  if (!formsDir.empty()) UseFormFiles(formsDir);
  // Both drivers are registered before the first database is opened below, as each of the two
  // databases may be of either kind.
  db::RegisterSqliteDriver();
  db::RegisterPostgresDriver();
  // The calls that create, check and migrate take no arguments and work on what is configured
  // here, so these setters and SetDataFolder must come before them.
  demo::SetSecurityDatabase(securityDb);
  demo::SetContactsDatabase(contactsDb);
  // The folder is made absolute now, so a later change of the working directory cannot move it.
  // Started in /srv/demo, ../data becomes /srv/demo/../data and then /srv/data. If the working
  // directory cannot be found out, the error code keeps this from throwing and the path is used as
  // typed. The normalizing works on the text alone and does not follow symbolic links.
  if (!data.empty()) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(data, ec);
    demo::SetDataFolder((ec ? std::filesystem::path(data) : abs).lexically_normal().string());
  }
  try {
    int created = demo::CreateConfiguredDatabases();
    demo::CheckConfiguredDatabases();
    // A usual start that created nothing stays silent; --init reports even when the count is 0, so
    // a script sees that the databases were there already.
    if (created > 0 || initOnly) {
      // The data folder is named when at least one database lives in it, that is, when one of the
      // URIs was not given.
      std::string where = securityDb.empty() || contactsDb.empty() ? demo::DataFolder() : "";
      // The pointer comparison lets the security database through, and the second database is
      // added only if its URI differs. With one URI for both, the place is named once; with
      // --security-db alone, the line reads "folder, URI".
      for (const std::string* cs : {&securityDb, &contactsDb})
        if (!cs->empty() && (cs == &securityDb || *cs != securityDb))
          where += (where.empty() ? "" : ", ") + demo::PrintableConnectionString(*cs);
      std::cout << "Demo databases in " << where << " (" << created << " created)" << std::endl;
    }
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << std::endl;
    return 1;
  }
  // Kept apart from the creation above because a failure weighs differently: there it ends any
  // run, here it ends only --init. A server or a one-time command goes on after the warning.
  try {
    demo::MigrateSecurityDatabase();
  } catch (const std::exception& e) {
    // A server starts on a broken database and says so on every page; --init must not.
    std::cerr << (initOnly ? "Error: " : "Warning: ") << e.what() << std::endl;
    if (initOnly) return 1;
  }
  if (initOnly) return 0;
  if (!addUser.empty() || !setPassword.empty() || !backupDir.empty()) {
    try {
      // A one-time command never gets to the controller callback that passes on the log options,
      // so the log is set up here directly.
      web::log::Configure(logFile, logLevel);
      if (!backupDir.empty()) {
        demo::Backup(backupDir, std::cout);
      } else {
        // The password comes from standard input and not from an option, where it would show in
        // the process list and the shell's history. It is read once, before the choice between
        // adding and changing. Passing std::cerr keeps whatever is written while reading out of
        // standard output.
        const std::string password = demo::ReadPassword(std::cin, std::cerr, isatty(0) == 1);
        if (!addUser.empty()) {
          demo::AddUser(addUser, groups, password);
          std::cout << "User \"" << addUser << "\" added" << std::endl;
        } else {
          demo::SetPassword(setPassword, password);
          std::cout << "Password of \"" << setPassword << "\" set" << std::endl;
        }
      }
    } catch (const std::exception& e) {
      std::cerr << "Error: " << e.what() << std::endl;
      return 1;
    }
    // Leaves before the keys, the directory and the sign-on are set up, so these commands need
    // none of them.
    return 0;
  }
  try {
    // A database several servers share is where they all see each other's failed logins.
    const bool shared = throttleStore == "database" ||
                        (throttleStore == "auto" && !securityDb.empty());
    std::shared_ptr<const sec::TvixDeviceCookies> devices;
    // The first source that is there wins: the environment variable, the named file, the file in
    // the data folder. A variable that is set but empty counts as missing. EnsureDataFolder is
    // called only in the last case, so a server given its key elsewhere does not need the folder
    // for it.
    if (const char* hex = std::getenv("KS_DEVICE_KEY"); hex && *hex)
      devices = sec::TvixDeviceCookies::FromHexKey(hex);
    else if (!deviceKeyFile.empty())
      devices = sec::TvixDeviceCookies::FromKeyFile(deviceKeyFile);
    else
      devices = sec::TvixDeviceCookies::FromKeyFile(
          (std::filesystem::path(demo::EnsureDataFolder()) / "device-cookie.key").string());
    // The flag is true for "database", and for "auto" only when --security-db was given. "memory"
    // keeps it false even with PostgreSQL, and then each server counts for itself.
    demo::SetLoginThrottle(shared, std::move(devices));
    if (!ldapUris.empty()) {
      ldap.Uris = ldapUris;
      ldap.StartTls = !ldapNoStartTls;
      // The cast comes after the multiplication, so fractions of a second survive: 0.25 becomes
      // 250 ms, not 0.
      ldap.Timeout = std::chrono::milliseconds(static_cast<int64_t>(ldapTimeout * 1000));
      // A service account without a password is refused at the start, because LDAP treats a bind
      // with a name and an empty password as unauthenticated, not as a login of that account. With
      // no bind DN there is nothing to ask for, and the search is anonymous.
      if (const char* pw = std::getenv("KS_LDAP_BIND_PASSWORD"); pw && *pw)
        ldap.BindPassword = pw;
      else if (!ldapBindPasswordFile.empty())
        ldap.BindPassword = sec::ReadSecretFile(ldapBindPasswordFile);
      else if (!ldap.BindDn.empty())
        throw cmp::Exception(
            "The directory's service account needs --ldap-bind-password-file or "
            "KS_LDAP_BIND_PASSWORD");
      std::vector<std::string> pairs;
      // Taking the smaller of find's result and the size turns "no more separators" into the end
      // of the text. "A=G1;;B=G2" has 10 characters: 0 to 4 gives A=G1, 5 to 5 is empty and
      // skipped, 6 to 10 gives B=G2, and from = 11 ends the loop.
      for (const std::string& value : ldapGroupMap)  // split here: the settings file's too
        for (size_t from = 0, to; from <= value.size(); from = to + 1) {
          to = std::min(value.find(';', from), value.size());
          if (to > from) pairs.push_back(value.substr(from, to - from));
        }
      // "cn=staff,ou=groups=G1" becomes the directory group "cn=staff,ou=groups" and the group
      // "G1".
      for (const std::string& pair : pairs) {
        // The last '=' splits: a DN holds some of its own.
        const size_t at = pair.rfind('=');
        // Refuses a pair with no '=', with nothing before it ("=G1") or with nothing after it
        // ("staff="); the exception ends the start with code 1.
        if (at == std::string::npos || at == 0 || at + 1 == pair.size())
          throw cmp::Exception("--ldap-group-map wants DIRECTORY-GROUP=GROUP, not \"" + pair +
                               "\"");
        ldap.GroupMap.emplace_back(pair.substr(0, at), pair.substr(at + 1));
      }
      // The function captures nothing, so it may be called long after this block's variables are
      // gone.
      ldap.OnUnavailable = [](const std::string& detail) {
        web::log::Error("Directory logins fail: " + detail, "directory " + detail);
      };
      // The settings are moved away here, so every field must be filled before this line and none
      // read after it.
      demo::SetDirectory(std::make_shared<sec::TvixDirectory>(std::move(ldap)));
    }
    demo::SetOidc(oidc.Make());
    std::shared_ptr<const sec::TvixSecretBox> totpKey;
    // The same order of sources as for the device key, with a file of its own in the data folder.
    if (const char* hex = std::getenv("KS_TOTP_KEY"); hex && *hex)
      totpKey = sec::TvixSecretBox::FromHexKey(hex);
    else
      totpKey = sec::TvixSecretBox::FromKeyFile(
          !totpKeyFile.empty()
              ? totpKeyFile
              : (std::filesystem::path(demo::EnsureDataFolder()) / "totp.key").string());
    demo::SetSecondFactor(std::move(totpKey), requireSecondFactor);
    // Logged-in sessions are listed from the security database, whoever shares it.
    web::TLiveSessions::Shared().SetStore(demo::SecurityDatabase());
  } catch (const std::exception& e) {
    // Reached before the server is started, so a bad key, directory or sign-on setting stops the
    // program before it takes any visitor.
    std::cerr << "Error: " << e.what() << std::endl;
    return 1;
  }

  // The callback hands the options to the controller, mostly just the ones given, so that its
  // stored settings and port.ini stand for the rest. It captures main's locals by reference, which
  // holds because main stays inside this call for as long as the server runs.
  return web::TIWStart::Execute(true, std::cout, [&](web::TIWServerControllerBase& c) {
    if (port >= 0) c.SetPort(port);
    if (!bind.empty()) c.SetBindAddress(bind);
    if (!logFile.empty()) c.SetLogFile(logFile);
    if (!logLevel.empty()) c.SetLogLevel(logLevel);
    if (accessLog) c.SetLog(web::loFile);
    if (!trustedProxies.empty()) c.SetTrustedProxies(trustedProxies);
    if (!forwardedHeader.empty()) c.SetForwardedHeader(forwardedHeader);
    if (sslPort >= 0) c.GetSSLOptions()->SetPort(sslPort);
    if (!certFile.empty()) c.GetSSLOptions()->SetCertificateFile(certFile);
    if (!keyFile.empty()) c.GetSSLOptions()->SetKeyFile(keyFile);
    if (redirectHttp) c.GetSSLOptions()->SetNonSSLRequest(web::nsRedirect);
    if (hsts >= 0) c.GetSSLOptions()->SetHSTSMaxAge(hsts);
    if (drainGrace >= 0) c.SetDrainGrace(drainGrace);
    c.SetMaxConnections(maxConnections);
    // Every session opens both at once; the health address tells a proxy when one is gone.
    std::vector<std::string> needed{demo::SecurityDatabase()};
    // needed[0] is the security database. When both tables live in one database it is listed once,
    // so the health check does not have to ask it twice.
    if (demo::ContactsDatabase() != needed[0]) needed.push_back(demo::ContactsDatabase());
    c.SetHealthDatabases(needed);
    c.SetMaxConnectionsPerAddress(maxConnectionsPerAddress);
    // The path is taken from the redirect address registered with the provider, so the place where
    // browsers are sent back and the route that answers them cannot drift apart.
    if (auto provider = demo::Oidc())
      c.AddSessionRoute(demo::PathOf(provider->Settings().RedirectUri), demo::OidcCallback);
    demo::StartOidcLogout(c, oidcLogout);
    // The shift turns MiB into bytes: 512 becomes 536870912. The option's limit of 2^30 MiB gives
    // 2^50 bytes, well within 64 bits. Zero is not passed on, which leaves the default share of
    // the machine's memory.
    if (maxSessionMemory > 0) c.SetMaxSessionMemory(maxSessionMemory << 20);
    if (sessionTimeout > 0) c.SetSessionTimeout(sessionTimeout);
    // Seconds become milliseconds, 2.5 giving 2500. Zero is a valid choice here, hence the test
    // against -1's side and not for being positive.
    if (foldAfter >= 0) c.SetFoldAfter(static_cast<int64_t>(foldAfter * 1000));
    // A login holds its worker while it hashes. With no more workers than concurrent hashes a
    // burst of logins takes them all and every key-up waits; keep that many spare.
    if (c.GetWorkerThreads() == 0) {
      unsigned hw = std::max(2u, cmp::UsableCores());
      // Half the cores, but at least 4 and at most 32, serve ordinary requests, and the hash limit
      // comes on top. With 16 cores and --hash-threads 6 that is 8 + 6 = 14, so six logins hashing
      // at once leave 8 workers free. With 2 cores the half is 1 and is raised to 4. A worker
      // count already set in the controller is kept.
      c.SetWorkerThreads(std::clamp<int64_t>(hw / 2, 4, 32) + sec::GetMaxConcurrentHashes());
    }
  });
}
