// SPDX-License-Identifier: MIT
#pragma once
// TvixTotpFactor: a second factor of one-time codes for a security manager's logins. A host
// drops one on the form that holds the manager; after a right password, a user who enrolled
// (or who must: RequiredBy names a permission he holds or a group he is in) is held until he
// gives a code from his app or one of his recovery codes. The seeds live sealed in the table
// SecondFactors, the recovery codes as password hashes in RecoveryCodes (CreateTables). The
// host form owns it; it takes the manager's OnSecondStep while it points at one.
//
//   totp->SetSecurityManager(manager);
//   totp->SetConnectionString(cs);     // the database of SecondFactors and RecoveryCodes
//   totp->SetSecretBox(box);           // the key the seeds are sealed with
//   manager->Login(name, password);    // false, and totp->GetHeld() true: ask for the code
//   totp->CheckLoginCode(code);        // crAccepted: the manager is logged in
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/uFreshProof.h"
#include "core/uSecControl.h"
#include "core/uSecretBox.h"
#include "core/uTotp.h"
#include "platform/components/ComponentRef.h"
#include "platform/components/StringList.h"

namespace db {
class TConnection;
}

namespace sec {

using TvixTotpUserEvent = std::function<void(cmp::TObject* Sender, const std::string& UserName)>;
// A recovery code was used: how many the user has left.
using TvixRecoveryCodeEvent =
    std::function<void(cmp::TObject* Sender, const std::string& UserName, int Remaining)>;

// What enrolment shows: the account as the app labels it, the seed as text and as the
// address the QR code holds.
struct TvixTotpEnrolment {
  std::string Account;
  std::string SecretText;  // base32, in groups of four
  std::string Uri;
};

// One-time codes as the second step of a security manager's logins; see the top of the file.
class TvixTotpFactor : public cmp::TComponent {
  CMP_CLASS(TvixTotpFactor, cmp::TComponent)
 public:
  explicit TvixTotpFactor(cmp::TComponent* AOwner);
  ~TvixTotpFactor() override;

  static constexpr int kRecoveryCodes = 10;
  static constexpr const char* kFactorTable = "SecondFactors";
  static constexpr const char* kRecoveryTable = "RecoveryCodes";
  // Creates both tables unless they exist, the same on SQLite and PostgreSQL. Raises
  // EDatabaseError on failure.
  static void CreateTables(db::TConnection& Connection);

  enum TCodeResult { crAccepted, crRecoveryCode, crWrong, crThrottled, crNoLogin };
  // The second step of the held login: a code of the app (each step's code once only) or an
  // unused recovery code (used up by this). Throttled as the manager's passwords are (why in
  // GetRefusal). On acceptance the manager completes the login. crNoLogin: nothing is held,
  // or the held login must enrol first, or it timed out.
  TCodeResult CheckLoginCode(const std::string& Code);
  // A login is held for its second step.
  bool GetHeld() const;
  // The held login's user has no second factor yet and must enrol before he is let in.
  bool GetMustEnrol() const { return GetHeld() && FMustEnrol; }
  // Why the last code was refused when the throttle refused it; empty otherwise.
  const std::string& GetRefusal() const { return FRefusal; }

  // Starts enrolling the logged-in user, or the held user who must enrol: a new seed, kept
  // here until CompleteEnrolment. Raises cmp::Exception when there is nobody to enrol or no
  // secret box.
  TvixTotpEnrolment BeginEnrolment();
  // With a right code of the new seed: stores it (replacing any earlier one) with new
  // recovery codes and answers them, to be shown once; a held login is then completed.
  // Empty for a wrong code (the seed stays for another try) or without BeginEnrolment.
  // Raises cmp::Exception (kPasswordAgain) while NeedsPassword.
  std::vector<std::string> CompleteEnrolment(const std::string& Code);
  // The logged-in user's login is older than FreshProof: he types his password again
  // (TvixSecurityManager::CheckCurrentPassword) before his enrolment is stored. A login held
  // to enrol has just given its password.
  bool NeedsPassword() const;
  // Forgets the seed BeginEnrolment made.
  void CancelEnrolment();
  // The user whom BeginEnrolment is enrolling; empty when none.
  const std::string& GetEnrollingUser() const { return FEnrolUser; }

  // Whether UserName has a second factor.
  bool IsEnrolled(const std::string& UserName);
  // Unused recovery codes of UserName.
  int RecoveryCodesLeft(const std::string& UserName);
  // Removes UserName's second factor and recovery codes (he enrols again if he must); true
  // when he had one.
  bool Reset(const std::string& UserName);
  // Removes the second factor and recovery codes filed under UserName in the database of
  // ConnectionString, if it has the tables: a deleted user's factor must not bind a later
  // account of the name. Runs inside the caller's transaction when there is one.
  static void ForgetUser(const std::string& ConnectionString, const std::string& UserName,
                         bool CaseSensitive);
  // Moves UserName's second factor and recovery codes to NewName (whose leftover rows, a
  // deleted account's, go first), resealing the seed for the new name with Box. Runs inside
  // the caller's transaction when there is one. Raises cmp::Exception when he has a seed and
  // Box is null, and EDatabaseError when a statement fails.
  static void RenameUser(const std::string& ConnectionString, const std::string& UserName,
                         const std::string& NewName, bool CaseSensitive,
                         const TvixSecretBox* Box);
  // The factor on the manager's form that serves it; nullptr when none does.
  static TvixTotpFactor* Of(const TvixSecurityManager* Manager);

  TvixSecurityManager* GetSecurityManager() const { return FSecurityManager; }
  // Takes the manager's OnSecondStep (and gives it back when pointed elsewhere).
  void SetSecurityManager(TvixSecurityManager* Value);
  const std::string& GetConnectionString() const { return FConnectionString; }
  void SetConnectionString(const std::string& Value) { FConnectionString = Value; }
  // The name the app shows beside the account.
  const std::string& GetIssuer() const { return FIssuer; }
  void SetIssuer(const std::string& Value) { FIssuer = Value; }
  // How recent, in milliseconds, a login or typed password must be to enrol.
  int64_t GetFreshProof() const { return FFreshProof; }
  void SetFreshProof(int64_t Value) { FFreshProof = Value < 0 ? 0 : Value; }
  // Permissions and groups whose users must use a second factor.
  cmp::TStringList* GetRequiredBy() const { return FRequiredBy.get(); }
  // The key the seeds are sealed with; without one nobody can enrol or give a code.
  std::shared_ptr<const TvixSecretBox> GetSecretBox() const { return FBox; }
  void SetSecretBox(std::shared_ptr<const TvixSecretBox> Value) { FBox = std::move(Value); }
  // The time codes are checked at, in Unix seconds; tests set it. Null: the clock.
  void SetClock(std::function<int64_t()> Value) { FClock = std::move(Value); }

  const TvixTotpUserEvent& GetOnEnrolled() const { return FOnEnrolled; }
  void SetOnEnrolled(TvixTotpUserEvent Value) { FOnEnrolled = std::move(Value); }
  const TvixTotpUserEvent& GetOnReset() const { return FOnReset; }
  void SetOnReset(TvixTotpUserEvent Value) { FOnReset = std::move(Value); }
  const TvixTotpUserEvent& GetOnCodeRefused() const { return FOnCodeRefused; }
  void SetOnCodeRefused(TvixTotpUserEvent Value) { FOnCodeRefused = std::move(Value); }
  const TvixRecoveryCodeEvent& GetOnRecoveryCodeUsed() const { return FOnRecoveryCodeUsed; }
  void SetOnRecoveryCodeUsed(TvixRecoveryCodeEvent Value) { FOnRecoveryCodeUsed = std::move(Value); }

 private:
  bool HoldLogin(TvixSecurityManager& Manager, const std::string& UserName);
  // Whether the user whose permissions the manager holds must use a second factor.
  bool Required(TvixSecurityManager& Manager, const std::string& UserName);
  // The rows' key of a user: folded when the manager's names ignore letter case.
  std::string Key(const std::string& UserName) const;
  const std::string& Connection() const;
  int64_t Now() const;
  // Whether Code is of UserName's seed and its step is later than any used before (then
  // recorded as used).
  bool UseTotpCode(const std::string& UserName, const std::string& Code);
  // Whether Code is one of UserName's unused recovery codes (then used up).
  bool UseRecoveryCode(const std::string& UserName, const std::string& Code);

  cmp::TComponentRef<TvixSecurityManager> FSecurityManager{this};  // the host's
  std::string FConnectionString;
  std::string FIssuer = "Korvel";
  int64_t FFreshProof = kFreshProofMs;
  std::unique_ptr<cmp::TStringList> FRequiredBy;
  std::shared_ptr<const TvixSecretBox> FBox;
  std::function<int64_t()> FClock;
  bool FMustEnrol = false;
  std::string FRefusal;
  std::string FEnrolUser;
  std::string FEnrolSecret;  // raw seed while enrolling; wiped after
  TvixTotpUserEvent FOnEnrolled;
  TvixTotpUserEvent FOnReset;
  TvixTotpUserEvent FOnCodeRefused;
  TvixRecoveryCodeEvent FOnRecoveryCodeUsed;
};

}  // namespace sec
