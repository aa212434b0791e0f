// SPDX-License-Identifier: MIT
// A login put away with its idle session and taken up again when the session comes back: the
// user's name and what the login established are kept, the password never is, and the tables
// decide again whether he may still be logged in.
#include <nlohmann/json.hpp>

#include "core/uSecControl.h"
#include "platform/data/OpenState.h"

namespace sec {

std::string TvixSecurityManager::SaveLogin() const {
  if (!FLoggedIn || FCurrentUser.empty() || !FPending.User.empty()) return {};
  nlohmann::json j = {{"u", FCurrentUser},
                      {"t", FTryNumber},
                      {"r", FTriesRemaining},
                      {"a", FClient.Address},
                      {"s", FClient.Secure}};
  if (!FDeviceCookie.empty()) j["c"] = FDeviceCookie;
  if (FDirectoryLogin) j["d"] = FDirectoryGroups;
  return j.dump();
}

std::string TvixSecurityManager::SaveLoginKey() const {
  if (!FLoggedIn || FCurrentUser.empty() || !FPending.User.empty()) return {};
  nlohmann::json j = {{"u", FCurrentUser}};
  if (FDirectoryLogin) j["d"] = FDirectoryGroups;
  return j.dump();
}

bool TvixSecurityManager::RestoreLogin(const std::string& Saved) {
  nlohmann::json j = nlohmann::json::parse(Saved, nullptr, false);
  if (!j.is_object() || !j.contains("u") || !j["u"].is_string()) return false;
  const std::string user = j["u"].get<std::string>();
  if (user.empty()) return false;
  TvixUserBindary& users = *FUserBindary;
  db::TDataSet* ds = users.DataSet();
  if (!ds) throw cmp::Exception("The user binding of the security manager has no data source");
  bool enabled;
  {
    db::TOpenState opened(ds, true);
    users.CheckLoginColumns();
    enabled = users.Locate(user) && AccountEnabled(*users.FieldByName(users.GetEnabledField()));
  }
  FCurrentUser = user;
  FCurrentPassword.clear();
  FTryNumber = j.value("t", 0);
  FTriesRemaining = j.value("r", 0);
  FClient.Address = j.value("a", std::string());
  FClient.Secure = j.value("s", false);
  FDeviceCookie = j.value("c", std::string());
  FDirectoryLogin = j.contains("d") && j["d"].is_array();
  FDirectoryGroups.clear();
  if (FDirectoryLogin)
    for (const auto& g : j["d"])
      if (g.is_string()) FDirectoryGroups.push_back(g.get<std::string>());
  FLoggedIn = true;
  if (!enabled) {
    // Removed or disabled meanwhile: out, through the framework, as a refresh would find him.
    Logout();
    return false;
  }
  try {
    LoadPermissions();
  } catch (...) {
    FailClosed();
    throw;
  }
  ApplyPolicies();
  NoteChecked();
  return true;
}

}  // namespace sec
