// SPDX-License-Identifier: MIT
#pragma once
// TvixPasskeys: passkeys for the users of a security manager. The logged-in user registers and
// removes his own; anyone logs in with one, without a password. Each ceremony is a challenge
// made here and kept until its answer comes back (once, before it expires): the component lives
// on a form of one session, so a challenge is bound to that session. The host form owns it; the
// rows are in the table Passkeys of the database the manager's user table is in.
//
//   std::string options = passkeys->BeginLogin(site);   // to navigator.credentials.get
//   if (passkeys->FinishLogin(answerJson)) ...          // the manager is logged in
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/uFreshProof.h"
#include "core/uPasskeyStore.h"
#include "core/uSecControl.h"
#include "platform/components/ComponentRef.h"

namespace sec {

// Where a ceremony runs, as the browser's request shows it: the page's origin
// ("http://localhost:8888", "https://example.org") and its host name without the port.
struct TvixPasskeySite {
  std::string Origin;
  std::string Host;
};

// A passkey change or refusal: the account (empty when none is known) and the passkey's name
// or the refusal's reason.
using TvixPasskeyEvent =
    std::function<void(cmp::TObject* Sender, const std::string& UserName, const std::string& Text)>;

// Passkeys of one security manager's users, with the pending challenge of one session.
class TvixPasskeys : public cmp::TComponent {
  CMP_CLASS(TvixPasskeys, cmp::TComponent)
 public:
  explicit TvixPasskeys(cmp::TComponent* AOwner);
  ~TvixPasskeys() override;

  // The options of a registration for the logged-in user, as JSON for the browser script
  // (binary values base64url). Raises cmp::Exception when nobody is logged in, no manager is
  // set, or NeedsPassword (the message is then kPasswordAgain).
  std::string BeginRegistration(const TvixPasskeySite& Site);
  // The logged-in user's login is older than FreshProof: he types his password again
  // (TvixSecurityManager::CheckCurrentPassword) before adding a passkey.
  bool NeedsPassword() const;
  // Checks the browser's answer (JSON: id, response.clientDataJSON, response.attestationObject)
  // to the registration begun last and stores the passkey under Name. False with LastError
  // when refused; the challenge is used up either way.
  bool FinishRegistration(const std::string& Answer, const std::string& Name);
  // The options of a passwordless login (any passkey of this site).
  std::string BeginLogin(const TvixPasskeySite& Site);
  // Checks the answer to the login begun last (JSON: id, response.clientDataJSON,
  // response.authenticatorData, response.signature) and logs its owner in through the
  // manager, throttled, evented and refused as a password login is. False with LastError.
  bool FinishLogin(const std::string& Answer);
  // The logged-in user's passkeys; empty when nobody is logged in.
  std::vector<TvixPasskeyRecord> List();
  // Removes one of the logged-in user's passkeys; false when he has none of that id.
  bool Remove(const std::string& CredentialId);
  // Forgets a pending challenge (the person cancelled).
  void Cancel() { FPending.reset(); }

  // Why the last Finish or Remove failed, a short sentence; empty after a success.
  const std::string& GetLastError() const { return FLastError; }

  TvixSecurityManager* GetSecurityManager() const { return FSecurityManager; }
  void SetSecurityManager(TvixSecurityManager* Value) { FSecurityManager = Value; }
  // The name the authenticator shows for this site.
  const std::string& GetRpName() const { return FRpName; }
  void SetRpName(const std::string& Value) { FRpName = Value; }
  // The relying party id; empty: the request's host. A set one must be the host or a parent
  // domain of it.
  const std::string& GetRpId() const { return FRpId; }
  void SetRpId(const std::string& Value) { FRpId = Value; }
  // How long a challenge waits for its answer, in milliseconds.
  int64_t GetChallengeTimeout() const { return FChallengeTimeout; }
  void SetChallengeTimeout(int64_t Value) { FChallengeTimeout = Value < 0 ? 0 : Value; }
  // How recent, in milliseconds, a login or typed password must be to add a passkey.
  int64_t GetFreshProof() const { return FFreshProof; }
  void SetFreshProof(int64_t Value) { FFreshProof = Value < 0 ? 0 : Value; }

  const TvixPasskeyEvent& GetOnPasskeyAdded() const { return FOnPasskeyAdded; }
  void SetOnPasskeyAdded(TvixPasskeyEvent Value) { FOnPasskeyAdded = std::move(Value); }
  const TvixPasskeyEvent& GetOnPasskeyRemoved() const { return FOnPasskeyRemoved; }
  void SetOnPasskeyRemoved(TvixPasskeyEvent Value) { FOnPasskeyRemoved = std::move(Value); }
  // A passkey answer refused after its challenge matched, with the account when the passkey
  // is known: a counter that went back, a bad signature, a disabled account.
  const TvixPasskeyEvent& GetOnPasskeyRefused() const { return FOnPasskeyRefused; }
  void SetOnPasskeyRefused(TvixPasskeyEvent Value) { FOnPasskeyRefused = std::move(Value); }

  // Creates the table unless it exists; raises cmp::EDatabaseError.
  static void CreateTable(db::TConnection& Connection) {
    TvixPasskeyStore::CreateTable(Connection);
  }

 private:
  enum TKind { kRegister, kLogin };
  struct TPending {
    TKind Kind;
    std::string Challenge;
    std::string UserName;
    std::string Origin;
    std::string RpId;
    std::chrono::steady_clock::time_point Expires;
  };
  TvixSecurityManager& Manager() const;
  TvixPasskeyStore Store() const;
  // The logged-in user's name as his row holds it, which his passkeys are filed under (a login
  // ignoring case may have typed it otherwise).
  std::string StoredName() const;
  std::string RpIdFor(const TvixPasskeySite& Site) const;
  TPending& Challenge(TKind Kind, const TvixPasskeySite& Site, const std::string& UserName);
  // The pending challenge of that kind, taken (used up); nullopt when none or expired.
  std::optional<TPending> Take(TKind Kind);
  bool Fail(const std::string& Text);
  void Refused(const std::string& UserName, const std::string& Reason);

  cmp::TComponentRef<TvixSecurityManager> FSecurityManager{this};  // the host's
  std::string FRpName = "Korvel";
  std::string FRpId;
  int64_t FChallengeTimeout = 120000;
  int64_t FFreshProof = kFreshProofMs;
  std::optional<TPending> FPending;
  std::string FPendingHandle;  // the account id the pending registration offered
  std::string FLastError;
  TvixPasskeyEvent FOnPasskeyAdded;
  TvixPasskeyEvent FOnPasskeyRemoved;
  TvixPasskeyEvent FOnPasskeyRefused;
};

}  // namespace sec
