// SPDX-License-Identifier: MIT
// The security manager's side of directory logins: which names the directory checks, what its
// answers do to the login, and the user row a first directory login makes.
#include "core/uDirectory.h"
#include "core/uSecAdmin.h"
#include "core/uSecControl.h"
#include "platform/components/TextUtils.h"
#include "platform/data/Errors.h"

namespace sec {

bool TvixSecurityManager::ForDirectory(bool Located) {
  if (!FDirectory) return false;
  if (!Located) return true;
  return FUserBindary->FieldByName(FUserBindary->GetPasswordField())->AsString().empty();
}

bool TvixSecurityManager::DirectoryLogin(const TvixLoginTry& Try, const std::string& Username,
                                         const std::string& Password) {
  TvixUserBindary& users = *FUserBindary;
  // The directory is asked with no hash thread held: a slow one delays this login alone.
  const TvixDirectoryAnswer answer = FDirectory->Check(Username, Password);
  switch (answer.Outcome) {
    case TvixDirectoryAnswer::daUnavailable:
      // Not the person's fault: the try does not count against him.
      if (FThrottle.Enabled) Throttle().Cancel(Try);
      FLoginRefusal = kDirectoryUnavailable;
      ForgetUser();
      DoFailedLogin(Username, Password);
      return false;
    case TvixDirectoryAnswer::daRefused:
      users.SpendRefusalCost(Password);  // as long as a local refusal
      ForgetUser();
      DoFailedLogin(Username, Password);
      return false;
    case TvixDirectoryAnswer::daNotMember:
      if (FThrottle.Enabled) Throttle().Cancel(Try);  // the password was right
      ForgetUser();
      DoDisabledLogin(Username);
      return false;
    case TvixDirectoryAnswer::daAccepted:
      break;
  }
  if (!users.Locate(Username)) {
    try {
      AppendUser(*this);
      db::TDataSet* ds = users.DataSet();
      ds->FieldByName(users.GetUserNameField())->SetAsString(Username);
      if (!users.GetFullNameField().empty())
        ds->FieldByName(users.GetFullNameField())->SetAsString(answer.FullName);
      ds->Post();
      if (FOnDirectoryUserAdded) FOnDirectoryUserAdded(this, Username);
    } catch (const db::EUniqueViolation&) {
      // Another session's first login of this person made the row meanwhile.
      if (users.DataSet()->State() == db::dsInsert) users.DataSet()->Cancel();
    } catch (...) {
      if (users.DataSet()->State() == db::dsInsert) users.DataSet()->Cancel();
      throw;
    }
    if (!users.Locate(Username))
      throw cmp::EDatabaseError("The user row of \"" + Username + "\" could not be made");
  }
  FDirectoryLogin = true;
  FDirectoryGroups = answer.Groups;
  return true;
}

bool TvixSecurityManager::CheckDirectoryPassword(const std::string& Password) {
  const TvixDirectoryAnswer answer = FDirectory->Check(FCurrentUser, Password);
  if (answer.Outcome == TvixDirectoryAnswer::daUnavailable) FLoginRefusal = kDirectoryUnavailable;
  return answer.Outcome == TvixDirectoryAnswer::daAccepted;
}

}  // namespace sec
