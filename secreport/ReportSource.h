// SPDX-License-Identifier: MIT
#pragma once
// Where the report's security manager comes from: a host's form file, read through the
// component model so that its bindings (any table layout) and connection strings are the
// host's own. Only the classes this program knows are created (connections, data sets, data
// sources, the security manager); every other component is kept as a name, for checking the
// policies that name it.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/uSecReport.h"

namespace secreport {

// What a form file says about a form: its name, every component's name, and the policies
// stored with its form policies.
struct TFormOutline {
  std::string File;
  std::string Name;
  std::vector<std::string> Components;
  std::vector<sec::TReportPolicy> StoredPolicies;
};

// Reads the outline of a form file. Raises cmp::Exception when it is not a form file.
TFormOutline ReadOutline(const std::string& File, const std::string& Text);

// The components of one form file, owned, with the security manager among them.
class TReportSource {
 public:
  // Reads Text (the form file File) and sets the connection strings of the named connections
  // (names ignore case). Raises cmp::Exception with a message for the user when the file is
  // not a form file, holds no security manager, or names a connection it lacks.
  TReportSource(const std::string& File, const std::string& Text,
                const std::map<std::string, std::string>& Connections);
  ~TReportSource();
  TReportSource(const TReportSource&) = delete;
  TReportSource& operator=(const TReportSource&) = delete;

  sec::TvixSecurityManager& Manager() const { return *FManager; }
  const TFormOutline& Outline() const { return FOutline; }
  // Handlers the file assigns that this program cannot run (OnEncrypt), for the notes.
  const std::vector<std::string>& SkippedHandlers() const { return FSkipped; }
  // Names of the bindings' connections whose connection string is empty.
  std::vector<std::string> EmptyConnections() const;

 private:
  std::unique_ptr<cmp::TComponent> FHost;
  sec::TvixSecurityManager* FManager = nullptr;  // owned by FHost
  TFormOutline FOutline;
  std::vector<std::string> FSkipped;
};

// The demo's main form, built into this program, for reading its data folder.
std::string DemoFormText();
// The connection of the demo's form that reaches security.db.
inline constexpr const char* kDemoConnection = "ADOConnection1";

}  // namespace secreport
