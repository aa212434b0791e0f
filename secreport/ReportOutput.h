// SPDX-License-Identifier: MIT
#pragma once
// The report's findings gathered once, and written as a readable table or as JSON. The JSON
// keys are a contract: hosts' CI scripts and the tests read them.
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "core/uSecReport.h"
#include "secreport/ReportSource.h"

namespace secreport {

struct TFindings {
  struct TUser {
    std::string Name;
    bool Enabled = true;
    std::vector<std::string> Groups;
    std::vector<sec::TPermissionSource> Permissions;
  };
  std::vector<TUser> Users;
  std::vector<sec::TUnlistedGrant> UnlistedGrants;
  std::vector<sec::TReportPolicy> UnreachablePolicies;
  std::vector<sec::TMissingControls> MissingControls;
  std::vector<sec::TOrphanRow> OrphanRows;
  std::vector<sec::TPasswordFinding> Passwords;
  std::vector<sec::TDisabledMember> DisabledMembers;
  std::vector<std::string> Notes;

  size_t ProblemCount() const;
};

// Everything the report says about the manager's tables and the given forms.
TFindings Gather(const sec::TvixSecurityReport& Report, const std::vector<TFormOutline>& Forms,
                 sec::TvixPermissionStorage Storage);

nlohmann::ordered_json ToJson(const TFindings& F);
void WriteText(std::ostream& Out, const TFindings& F);

// The answer to "does User hold Permission, and why (not)?".
nlohmann::ordered_json ToJson(const std::string& User, const sec::TPermissionAnswer& A);
void WriteText(std::ostream& Out, const std::string& User, const sec::TPermissionAnswer& A);

// Replaces every byte of a string value that is not valid UTF-8 by the text \xHH, so that the
// JSON can be written and still says what the table holds.
void MakeValidUtf8(nlohmann::ordered_json& J);

// One line per orphaned row, for saying what will be removed.
std::string DescribeOrphan(const sec::TOrphanRow& Row);
const char* TableKey(sec::TReportTable Table);

}  // namespace secreport
