// SPDX-License-Identifier: MIT
// secreport: who can do what, and why, over a host's security tables, and what in them is
// broken. Exit status: 0 no problems, 1 problems found, 2 usage or configuration error.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "platform/components/Version.h"
#include "platform/data/postgres/PostgresDriver.h"
#include "platform/data/sqlite/SqliteDriver.h"
#include "platform/components/TextUtils.h"
#include "secreport/ReportOutput.h"
#include "secreport/ReportSource.h"

namespace {

namespace fs = std::filesystem;

// Turns the command line into one run of the security report. Options are parsed first, then the
// form text and the connection strings are collected, and a TReportSource builds the security
// manager on which the report is opened. From there the run either explains one permission and
// ends, or gathers findings, removes orphaned rows if asked, and writes text or JSON. The source
// owns the manager and so has to outlive the report. Failures on the way are thrown and turned
// into the error status in one place at the end of main.
constexpr int kClean = 0;
constexpr int kProblems = 1;
constexpr int kError = 2;

// Binary mode keeps the bytes as they are on disk. An empty file gives an empty string, which the
// form parser then refuses.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw cmp::Exception("Cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app(
      "Security report: every user's effective permissions and where they come from, and the "
      "problems in the security tables (unlisted permissions, policies that never lift or "
      "protect nothing, rows left by deletes, weak passwords, disabled accounts in groups).",
      "secreport");
  app.set_version_flag("--version", std::string("secreport ") + cmp::kPackageVersion);
  std::string formFile, dataDir;
  std::vector<std::string> connections, hostForms, explain;
  bool asJson = false, removeOrphans = false;
  auto* form = app.add_option("-f,--form", formFile,
                              "Form file (JSON) holding the security manager, its bindings and "
                              "connections");
  auto* data = app.add_option("-d,--data", dataDir, "The demo's data folder (holds security.db)");
  // Giving both options is refused here; giving neither is caught after parsing.
  form->excludes(data);
  app.add_option("-c,--connection", connections,
                 "NAME=CONNECTION-STRING: sets a connection of the form file, for hosts that "
                 "set it at run time (repeatable)");
  app.add_option("--host-form", hostForms,
                 "Another form file whose policies to check against its controls (repeatable)")
      ->check(CLI::ExistingFile);
  app.add_flag("--json", asJson, "Write the report as JSON");
  auto* remove = app.add_flag("--remove-orphans", removeOrphans,
                              "Delete the rows that name a missing user or group, after "
                              "listing them");
  app.add_option("--explain", explain,
                 "USER PERMISSION: whether the user holds the permission after his login, and "
                 "why (not), instead of the report; exit status 0 unless an error")
      ->expected(2)
      ->excludes(remove);
  try {
    app.parse(argc, argv);
    // Thrown inside the try so that it is printed and turned into status 2 like the parser's own
    // errors.
    if (formFile.empty() && dataDir.empty()) throw CLI::RequiredError("One of --form and --data");
  } catch (const CLI::CallForHelp& e) {
    // Help and version requests are parse errors by type in CLI11, so their handlers have to come
    // before the general one.
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Called for the message it prints. CLI11's own exit code is dropped, as the documented status
    // for a usage error is 2.
    app.exit(e);
    return kError;
  }

  // The drivers have to be registered before the report opens its tables through a connection.
  db::RegisterSqliteDriver();
  db::RegisterPostgresDriver();
  try {
    std::map<std::string, std::string> conns;
    for (const std::string& c : connections) {
      // The split is at the first '=', so the connection string may contain more of them:
      // "cnSec=sqlite:a=b" sets cnSec to "sqlite:a=b". An empty name is refused, an empty value is
      // not.
      const size_t eq = c.find('=');
      if (eq == 0 || eq == std::string::npos)
        throw cmp::Exception("--connection takes NAME=CONNECTION-STRING, not \"" + c + "\"");
      conns[c.substr(0, eq)] = c.substr(eq + 1);
    }
    std::string file, text;
    if (!dataDir.empty()) {
      const fs::path db = fs::path(dataDir) / "security.db";
      if (!fs::is_regular_file(db))
        throw cmp::Exception(dataDir + " holds no security.db (secdemo --init --data " + dataDir +
                             " creates it)");
      if (dataDir.find('?') != std::string::npos)
        throw cmp::Exception("The data folder's name must not contain '?': " + dataDir);
      // emplace does not overwrite, so a --connection given for this same name keeps its value.
      conns.emplace(secreport::kDemoConnection, "sqlite:" + db.string());
      file = "the demo's main form";
      text = secreport::DemoFormText();
    } else {
      file = formFile;
      text = ReadFile(formFile);
    }
    secreport::TReportSource source(file, text, conns);
    // The form that holds the manager comes first, so its own policies are checked along with
    // those of the --host-form files.
    std::vector<secreport::TFormOutline> forms{source.Outline()};
    for (const std::string& h : hostForms) forms.push_back(secreport::ReadOutline(h, ReadFile(h)));

    std::unique_ptr<sec::TvixSecurityReport> report;
    try {
      report = std::make_unique<sec::TvixSecurityReport>(source.Manager());
    } catch (const cmp::Exception& e) {
      // An empty connection string is a likely cause of the failure, so the message gets one extra
      // line for each such connection, with the option that sets it.
      std::string hint;
      for (const std::string& c : source.EmptyConnections())
        hint += "\n" + file + " leaves the connection string of " + c +
                " empty; set it with --connection " + c + "=...";
      throw cmp::Exception(e.what() + hint);
    }
    if (!explain.empty()) {
      const sec::TPermissionAnswer a = report->Explain(explain[0], explain[1]);
      if (asJson) {
        nlohmann::ordered_json j = secreport::ToJson(explain[0], a);
        secreport::MakeValidUtf8(j);
        std::cout << j.dump(2) << std::endl;
      } else
        secreport::WriteText(std::cout, explain[0], a);
      // The status is 0 even when the answer is that the permission is not held.
      return kClean;
    }
    secreport::TFindings findings =
        secreport::Gather(*report, forms, source.Manager().GetPermissionBindary()->GetStorage());
    // Skipped handlers become notes, which do not add to the problem count.
    for (const std::string& s : source.SkippedHandlers())
      findings.Notes.push_back("Handler not run: " + s +
                               (s.find("OnEncrypt") != std::string::npos
                                    ? " (the host's own password scheme: only empty passwords "
                                      "are reported)"
                                    : ""));

    nlohmann::ordered_json removal;
    if (removeOrphans) {
      // Said before anything is deleted; on stderr when stdout carries the JSON.
      std::ostream& say = asJson ? std::cerr : std::cout;
      const auto& rows = findings.OrphanRows;
      say << (rows.empty() ? std::string("No orphaned rows to remove.\n")
                           : "Removing " + std::to_string(rows.size()) +
                                 " orphaned rows (all or none, one transaction per database):\n");
      for (const sec::TOrphanRow& r : rows)
        say << "  " << cmp::PrintableText(secreport::DescribeOrphan(r)) << "\n";
      // Flushed before the delete starts, so the list is already out if the delete then throws.
      say.flush();
      sec::TvixSecurityReport::TRemoval done;
      // With nothing to remove, no transaction is started and the JSON reports the initial values
      // of done.
      if (!rows.empty()) {
        done = report->RemoveOrphans();
        say << "Removed " << done.Removed << " rows.\n\n";
      }
      removal = {{"removed", done.Removed}, {"transactions", done.Transactions}};
    }

    if (asJson) {
      nlohmann::ordered_json j = secreport::ToJson(findings);
      if (removeOrphans) j["removal"] = removal;
      // Has to come before dump, which throws on strings that are not valid UTF-8.
      secreport::MakeValidUtf8(j);
      std::cout << j.dump(2) << std::endl;
    } else {
      secreport::WriteText(std::cout, findings);
    }
    // The count comes from the findings gathered before any removal, so a run that deletes two
    // orphaned rows still ends with status 1. The next run shows the tables as they are then.
    return findings.ProblemCount() == 0 ? kClean : kProblems;
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << std::endl;
    return kError;
  }
}
