// SPDX-License-Identifier: MIT
#include "core/uTotpFactor.h"

#include <sodium.h>

#include <chrono>

#include "core/uDeviceCookie.h"
#include "core/uPasswordHash.h"
#include "platform/components/Exceptions.h"
#include "platform/components/Identity.h"
#include "platform/components/TextUtils.h"
#include "platform/data/Connection.h"
#include "platform/data/Driver.h"

namespace sec {

namespace {

// These tables are not the bindings' own, so their writes must not make every session reload
// its permissions.
template <class F>
auto Run(const std::string& cs, F&& op) {
  return db::TConnectionPool::ForConnectionString(cs)->Apart(std::forward<F>(op));
}

// Recovery codes: ten letters and digits that cannot be mistaken for one another (50 bits),
// shown as two groups of five.
constexpr char kCodeAlphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";
constexpr size_t kCodeLetters = 10;

std::string NewRecoveryCode() {
  std::string code;
  for (size_t i = 0; i < kCodeLetters; ++i) {
    if (i == kCodeLetters / 2) code += '-';
    // sizeof counts the ending zero of the alphabet, which must not be drawn. randombytes_uniform
    // favours no letter, as a plain remainder would.
    code += kCodeAlphabet[randombytes_uniform(sizeof kCodeAlphabet - 1)];
  }
  return code;
}

// A typed recovery code as stored: blanks and dashes dropped, lower case.
std::string NormalRecoveryCode(const std::string& typed) {
  // "ABCDE-FGHJK" becomes "abcdefghjk". Codes are hashed in this form at enrolment and checked in
  // it at login, so a change here would invalidate those already stored.
  std::string out;
  for (char c : typed) {
    if (c == ' ' || c == '-') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// Blanks after every fourth character make the secret easier to type: the 32 base32 characters of
// a 20-byte secret become eight groups. Base32Decode skips the blanks again.
std::string Grouped(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i && i % 4 == 0) out += ' ';
    out += s[i];
  }
  return out;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CMP_REGISTER_CLASS(TvixTotpFactor, b) {
  b.Component<TvixSecurityManager>("SecurityManager", &TvixTotpFactor::GetSecurityManager,
                                   &TvixTotpFactor::SetSecurityManager);
  b.Text("Issuer", &TvixTotpFactor::GetIssuer, &TvixTotpFactor::SetIssuer, "Korvel");
  b.Strings("RequiredBy", &TvixTotpFactor::GetRequiredBy);
  b.Integer("FreshProof", &TvixTotpFactor::GetFreshProof, &TvixTotpFactor::SetFreshProof,
            kFreshProofMs);
}

bool TvixTotpFactor::NeedsPassword() const {
  TvixSecurityManager* m = FSecurityManager;
  // Someone held for enrolment is not logged in yet and is not asked again; the question is only
  // for a running session whose last proof is older than FFreshProof.
  if (!m || GetMustEnrol()) return false;
  return m->GetLoggedIn() && !ProvedWithin(*m, FFreshProof);
}

TvixTotpFactor::TvixTotpFactor(cmp::TComponent* AOwner)
    : cmp::TComponent(AOwner), FRequiredBy(std::make_unique<cmp::TStringList>()) {}

TvixTotpFactor::~TvixTotpFactor() {
  // The handler set on the manager captures this, so it must be gone before the object is.
  SetSecurityManager(nullptr);
  CancelEnrolment();
}

void TvixTotpFactor::CreateTables(db::TConnection& Connection) {
  // Times are milliseconds of the system clock; LastStep is the last code's time step, which
  // no code may use again.
  Connection.ExecSQL(
      "CREATE TABLE IF NOT EXISTS SecondFactors (UserName TEXT NOT NULL PRIMARY KEY, "
      "Secret TEXT NOT NULL, LastStep BIGINT NOT NULL, EnrolledAt BIGINT NOT NULL)");
  // One row for each code lets a code be used up by deleting its row.
  Connection.ExecSQL(
      "CREATE TABLE IF NOT EXISTS RecoveryCodes (UserName TEXT NOT NULL, CodeHash TEXT NOT "
      "NULL, PRIMARY KEY (UserName, CodeHash))");
}

void TvixTotpFactor::SetSecurityManager(TvixSecurityManager* Value) {
  TvixSecurityManager* old = FSecurityManager;
  if (old == Value) return;
  // A manager already being destroyed is not called any more.
  if (old && !old->IsDestroying()) old->SetOnSecondStep(nullptr);
  FSecurityManager = Value;
  // The flag spoke of a login held at the old manager.
  FMustEnrol = false;
  if (Value)
    Value->SetOnSecondStep([this](TvixSecurityManager& m, const std::string& user) {
      return HoldLogin(m, user);
    });
}

const std::string& TvixTotpFactor::Connection() const {
  if (FConnectionString.empty())
    throw cmp::Exception("The second factor has no database (ConnectionString)");
  return FConnectionString;
}

// Seconds, as the code functions take them, while the table's EnrolledAt comes from NowMs in
// milliseconds. A clock put in FClock must return seconds too.
int64_t TvixTotpFactor::Now() const {
  if (FClock) return FClock();
  return NowMs() / 1000;
}

// The name under which an account's rows are stored. It is also the context its seed is sealed
// with, so another folding rule would both miss the rows and leave the seeds closed. Unless the
// manager tells case apart, "Alice" and "alice" are one account; without a manager they are too.
std::string TvixTotpFactor::Key(const std::string& UserName) const {
  TvixSecurityManager* m = FSecurityManager;
  if (m && m->GetUserBindary()->GetCaseSensitiveUsername()) return UserName;
  return cmp::FoldCase(UserName);
}

bool TvixTotpFactor::IsEnrolled(const std::string& UserName) {
  const std::string key = Key(UserName);
  return Run(Connection(), [&](db::TDriverConnection& c) {
    db::TRowBuilder out(1, 2);
    c.Query(Sql(c, "SELECT LastStep FROM SecondFactors WHERE UserName = ?1"), {key},
            {db::ftInteger}, out);
    // The row alone decides; its seed is not opened. An account whose seed no longer opens is
    // therefore still held at login, where a recovery code can let it in.
    return out.Rows.Count == 1;
  });
}

int TvixTotpFactor::RecoveryCodesLeft(const std::string& UserName) {
  const std::string key = Key(UserName);
  return Run(Connection(), [&](db::TDriverConnection& c) {
    db::TRowBuilder out(1, 2);
    c.Query(Sql(c, "SELECT count(*) FROM RecoveryCodes WHERE UserName = ?1"), {key},
            {db::ftInteger}, out);
    return out.Rows.Count == 1 ? static_cast<int>(out.Rows.Row(0)[0].I) : 0;
  });
}

bool TvixTotpFactor::Required(TvixSecurityManager& Manager, const std::string& UserName) {
  TvixGroupMembershipBindary& members = *Manager.GetGroupBindary()->GetGroupMembershipBindary();
  // Each name may be a permission or a group: the permission is tried first, then the user's
  // membership, and one hit is enough.
  for (const std::string& name : FRequiredBy->Items()) {
    if (Manager.HasPermission(name)) return true;
    if (members.DataSet() && members.Locate(std::vector<db::TVariant>{UserName, name}))
      return true;
  }
  return false;
}

// The manager's second-step handler: true holds the login, false lets it through. What an earlier
// login left behind is cleared first. An enrolled user is held with FMustEnrol false and goes on
// through CheckLoginCode; one who must enrol is held with it true and goes on through
// CompleteEnrolment.
bool TvixTotpFactor::HoldLogin(TvixSecurityManager& Manager, const std::string& UserName) {
  CancelEnrolment();
  FRefusal.clear();
  FMustEnrol = false;
  if (IsEnrolled(UserName)) return true;
  FMustEnrol = Required(Manager, UserName);
  return FMustEnrol;
}

bool TvixTotpFactor::GetHeld() const {
  TvixSecurityManager* m = FSecurityManager;
  return m && !m->GetPendingUser().empty();
}

bool TvixTotpFactor::UseTotpCode(const std::string& UserName, const std::string& Code) {
  // Without the box no seed can be opened, so no app code is right; recovery codes do not need it.
  if (!FBox) return false;
  const std::string key = Key(UserName);
  std::string sealed;
  int64_t last = 0;
  const bool found = Run(Connection(), [&](db::TDriverConnection& c) {
    db::TRowBuilder out(2, 2);
    c.Query(Sql(c, "SELECT Secret, LastStep FROM SecondFactors WHERE UserName = ?1"), {key},
            {db::ftString, db::ftInteger}, out);
    if (out.Rows.Count != 1) return false;
    sealed = std::string(out.Rows.TextOf(out.Rows.Row(0)[0]));
    last = out.Rows.Row(0)[1].I;
    return true;
  });
  if (!found) return false;
  std::optional<std::string> secret = FBox->Open(sealed, key);
  if (!secret) return false;  // another key, or a row moved from another account
  const int64_t step = TotpMatch(*secret, Code, Now());
  sodium_memzero(secret->data(), secret->size());
  // A step at or before the last used one is refused, though the window would allow it: after step
  // 100, the codes of 100 and 99 fail and that of 101 passes.
  if (step < 0 || step <= last) return false;
  // Taken in one statement: of two servers given the same code at once, one wins.
  return Run(Connection(), [&](db::TDriverConnection& c) {
    return c.Execute(Sql(c, "UPDATE SecondFactors SET LastStep = ?2 WHERE UserName = ?1 AND "
                            "LastStep < ?2"),
                     {key, step}) == 1;
  });
}

bool TvixTotpFactor::UseRecoveryCode(const std::string& UserName, const std::string& Code) {
  const std::string typed = NormalRecoveryCode(Code);
  // A six-digit app code ends here, before any row is read or hash computed.
  if (typed.size() != kCodeLetters) return false;
  const std::string key = Key(UserName);
  std::vector<std::string> hashes = Run(Connection(), [&](db::TDriverConnection& c) {
    db::TRowBuilder out(1, kRecoveryCodes * 4);
    c.Query(Sql(c, "SELECT CodeHash FROM RecoveryCodes WHERE UserName = ?1"), {key},
            {db::ftString}, out);
    std::vector<std::string> v;
    for (size_t i = 0; i < out.Rows.Count; ++i)
      v.emplace_back(out.Rows.TextOf(out.Rows.Row(i)[0]));
    return v;
  });
  // The stored hash is an input of the check, so the row cannot be looked up by the typed code;
  // the hashes are tried in turn.
  for (const std::string& h : hashes) {
    if (!VerifyPasswordHash(h, typed)) continue;
    // The delete decides: when two logins use one code at once, only the one that removed the row
    // gets true.
    return Run(Connection(), [&](db::TDriverConnection& c) {
      return c.Execute(Sql(c, "DELETE FROM RecoveryCodes WHERE UserName = ?1 AND CodeHash = ?2"),
                       {key, h}) == 1;
    });
  }
  return false;
}

TvixTotpFactor::TCodeResult TvixTotpFactor::CheckLoginCode(const std::string& Code) {
  FRefusal.clear();
  TvixSecurityManager* m = FSecurityManager;
  // A user held for enrolment has no factor to check against, so only CompleteEnrolment can let
  // him in.
  if (!m || !GetHeld() || FMustEnrol) return crNoLogin;
  // Copied, because the name is still needed for the event after FinishLogin.
  const std::string user = m->GetPendingUser();
  // Counted as the manager counts passwords: on the account, the address and the device.
  const TvixLoginThrottleSettings& settings = m->GetLoginThrottle();
  TvixLoginThrottleBase& throttle =
      settings.Throttle ? *settings.Throttle : TvixLoginThrottle::Shared();
  TvixLoginTry attempt{user, m->GetClientAddress(), {}};
  // The address known for the client's identity takes the place of the manager's own.
  if (auto client = cmp::IdentityClient(*m)) attempt.Address = client->Address;
  if (settings.Devices) attempt.Device = settings.Devices->Nonce(m->GetDeviceCookie(), user);
  if (settings.Enabled) {
    // Asked before the code is looked at, so during a wait even a right code is refused, and it is
    // not used up.
    auto wait = throttle.Begin(attempt, settings);
    if (wait.count() > 0) {
      // Rounded up, so that the text does not name a time that is too short: 1500 ms reads as 2
      // seconds and 1 ms as 1.
      const int64_t seconds = (wait.count() + 999) / 1000;
      FRefusal = "Too many wrong codes; try again in " + std::to_string(seconds) +
                 (seconds == 1 ? " second" : " seconds");
      if (FOnCodeRefused) FOnCodeRefused(this, user);
      return crThrottled;
    }
  }
  // A right code is used up by the check itself, before FinishLogin runs. If that fails, the same
  // code will not work a second time.
  TCodeResult result = crWrong;
  if (UseTotpCode(user, Code)) result = crAccepted;
  else if (UseRecoveryCode(user, Code)) result = crRecoveryCode;
  if (result == crWrong) {
    // The login is not ended here, so another code can follow. FRefusal stays empty, which tells a
    // wrong code from a throttled one.
    if (FOnCodeRefused) FOnCodeRefused(this, user);
    return crWrong;
  }
  // FinishLogin counts the try as right.
  if (!m->FinishLogin()) return crNoLogin;
  if (result == crRecoveryCode && FOnRecoveryCodeUsed)
    FOnRecoveryCodeUsed(this, user, RecoveryCodesLeft(user));
  return result;
}

TvixTotpEnrolment TvixTotpFactor::BeginEnrolment() {
  TvixSecurityManager* m = FSecurityManager;
  if (!FBox) throw cmp::Exception("The second factor has no key to seal its secrets with");
  std::string user;
  // The held user comes first, as he is not logged in yet; otherwise the current user enrols for
  // himself.
  if (m && GetMustEnrol()) user = m->GetPendingUser();
  else if (m && m->GetLoggedIn()) user = m->GetCurrentUser();
  if (user.empty()) throw cmp::Exception("Nobody is logged in to enrol a second factor");
  // Starting again wipes the earlier seed, so a QR code shown before no longer completes. The
  // database is not touched until CompleteEnrolment, and a factor already enrolled keeps working
  // until then.
  CancelEnrolment();
  FEnrolUser = user;
  FEnrolSecret = NewTotpSecret();
  return {user, Grouped(Base32Encode(FEnrolSecret)), TotpUri(FIssuer, user, FEnrolSecret)};
}

void TvixTotpFactor::CancelEnrolment() {
  // Wiped before clear, which only sets the length to zero and may leave the bytes in memory. With
  // no enrolment open this does nothing.
  sodium_memzero(FEnrolSecret.data(), FEnrolSecret.size());
  FEnrolSecret.clear();
  FEnrolUser.clear();
}

std::vector<std::string> TvixTotpFactor::CompleteEnrolment(const std::string& Code) {
  TvixSecurityManager* m = FSecurityManager;
  if (FEnrolUser.empty() || !FBox || !m) return {};
  // The user must still be the one enrolling: logged in, or held for it.
  const bool held = GetMustEnrol() && m->GetPendingUser() == FEnrolUser;
  // If another user has come in since BeginEnrolment, the seed must not end up on his account, so
  // the enrolment is dropped.
  if (!held && !(m->GetLoggedIn() && m->GetCurrentUser() == FEnrolUser)) {
    CancelEnrolment();
    return {};
  }
  // Raised with the enrolment still open, so the same seed can be completed once the password has
  // been given.
  if (!held && NeedsPassword()) throw cmp::Exception(kPasswordAgain);
  const int64_t step = TotpMatch(FEnrolSecret, Code, Now());
  // A mistyped code also keeps the enrolment open, and the user can try the next one without
  // scanning again.
  if (step < 0) return {};
  // A copy, since CancelEnrolment empties FEnrolUser before the event is raised.
  const std::string user = FEnrolUser;
  const std::string key = Key(user);
  std::vector<std::string> codes;
  std::vector<std::string> hashes;
  for (int i = 0; i < kRecoveryCodes; ++i) {
    // The plain codes exist only in the returned list; the table gets their hashes. Hashing comes
    // before the transaction opens, so it does not prolong it.
    codes.push_back(NewRecoveryCode());
    hashes.push_back(HashPassword(NormalRecoveryCode(codes.back()), THashCost{}));
  }
  const std::string sealed = FBox->Seal(FEnrolSecret, key);
  {
    db::TConnection conn(nullptr);
    conn.SetConnectionString(Connection());
    db::TTransaction tx(conn);
    Run(Connection(), [&](db::TDriverConnection& c) {
      // UserName is the primary key, so an earlier factor has to go before the insert. Its
      // recovery codes go too, which leaves only the new set valid.
      c.Execute(Sql(c, "DELETE FROM SecondFactors WHERE UserName = ?1"), {key});
      c.Execute(Sql(c, "DELETE FROM RecoveryCodes WHERE UserName = ?1"), {key});
      // The first code's step is used: it cannot log in as well.
      c.Execute(Sql(c, "INSERT INTO SecondFactors (UserName, Secret, LastStep, EnrolledAt) "
                       "VALUES (?1, ?2, ?3, ?4)"),
                {key, sealed, step, NowMs()});
      for (const std::string& h : hashes)
        c.Execute(Sql(c, "INSERT INTO RecoveryCodes (UserName, CodeHash) VALUES (?1, ?2)"),
                  {key, h});
      return 0;
    });
    tx.Commit();
  }
  // Reached only after the commit: a database error leaves the seed in place for another try.
  CancelEnrolment();
  if (FOnEnrolled) FOnEnrolled(this, user);
  // A user who was already logged in has no login to finish.
  if (held) {
    FMustEnrol = false;
    m->FinishLogin();
  }
  return codes;
}

void TvixTotpFactor::ForgetUser(const std::string& ConnectionString, const std::string& UserName,
                                bool CaseSensitive) {
  // There is no component to ask here, so the caller passes the case rule. It must be the one Key
  // applies, or the rows are not found.
  const std::string key = CaseSensitive ? UserName : cmp::FoldCase(UserName);
  Run(ConnectionString, [&](db::TDriverConnection& c) {
    try {
      // Used as a test for the table: the error it raises when there is none ends the call
      // quietly.
      c.DescribeTable("SecondFactors");
    } catch (const cmp::EDatabaseError&) {
      return;  // a host without second factors
    }
    c.Execute(Sql(c, "DELETE FROM SecondFactors WHERE UserName = ?1"), {key});
    c.Execute(Sql(c, "DELETE FROM RecoveryCodes WHERE UserName = ?1"), {key});
  });
}

void TvixTotpFactor::RenameUser(const std::string& ConnectionString, const std::string& UserName,
                                const std::string& NewName, bool CaseSensitive,
                                const TvixSecretBox* Box) {
  const std::string from = CaseSensitive ? UserName : cmp::FoldCase(UserName);
  const std::string to = CaseSensitive ? NewName : cmp::FoldCase(NewName);
  // Without case sensitivity, "Alice" to "ALICE" ends here. Going on would delete the account's
  // own rows as those of the new name.
  if (from == to) return;  // same rows, and the seed is sealed for this key already
  Run(ConnectionString, [&](db::TDriverConnection& c) {
    try {
      c.DescribeTable("SecondFactors");
    } catch (const cmp::EDatabaseError&) {
      return;
    }
    db::TRowBuilder out(1, 2);
    c.Query(Sql(c, "SELECT Secret FROM SecondFactors WHERE UserName = ?1"), {from},
            {db::ftString}, out);
    // Stays empty when the account has no factor; then no box is needed and only recovery codes
    // are moved.
    std::string sealed;
    if (out.Rows.Count == 1) {
      sealed = std::string(out.Rows.TextOf(out.Rows.Row(0)[0]));
      // The seal names its account: moved unopened, the seed would answer no code.
      if (!Box)
        throw cmp::Exception("\"" + UserName +
                             "\" has a second factor, which cannot follow him to a new name "
                             "without the key its seed is sealed with");
      // The seed is sealed anew for the new name, since Open checks the name as context. A seed
      // that does not open moves with its text unchanged, and the account still counts as
      // enrolled.
      if (std::optional<std::string> seed = Box->Open(sealed, from)) {
        sealed = Box->Seal(*seed, to);
        sodium_memzero(seed->data(), seed->size());
      }
    }
    // Rows left under the new name would clash with the primary keys and could hand their codes to
    // the renamed account. This comes after the check for Box, so that a refused rename has
    // deleted nothing.
    c.Execute(Sql(c, "DELETE FROM SecondFactors WHERE UserName = ?1"), {to});
    c.Execute(Sql(c, "DELETE FROM RecoveryCodes WHERE UserName = ?1"), {to});
    if (!sealed.empty())
      c.Execute(Sql(c, "UPDATE SecondFactors SET UserName = ?2, Secret = ?3 WHERE UserName = ?1"),
                {from, to, sealed});
    c.Execute(Sql(c, "UPDATE RecoveryCodes SET UserName = ?2 WHERE UserName = ?1"), {from, to});
  });
}

// Finds the factor among the components that share the manager's owner. A factor with another
// owner is not found, even if it serves this manager.
TvixTotpFactor* TvixTotpFactor::Of(const TvixSecurityManager* Manager) {
  cmp::TComponent* owner = Manager ? Manager->GetOwner() : nullptr;
  if (!owner) return nullptr;
  for (int i = 0; i < owner->ComponentCount(); ++i)
    if (auto* f = dynamic_cast<TvixTotpFactor*>(owner->Components(i));
        f && f->GetSecurityManager() == Manager)
      return f;
  return nullptr;
}

bool TvixTotpFactor::Reset(const std::string& UserName) {
  const std::string key = Key(UserName);
  db::TConnection conn(nullptr);
  conn.SetConnectionString(Connection());
  db::TTransaction tx(conn);
  const bool had = Run(Connection(), [&](db::TDriverConnection& c) {
    // Only the factor's row decides the result; recovery codes without one are deleted too but do
    // not count.
    const bool h = c.Execute(Sql(c, "DELETE FROM SecondFactors WHERE UserName = ?1"), {key}) > 0;
    c.Execute(Sql(c, "DELETE FROM RecoveryCodes WHERE UserName = ?1"), {key});
    return h;
  });
  tx.Commit();
  // Raised after the commit, and also when there was nothing to delete.
  if (FOnReset) FOnReset(this, UserName);
  return had;
}

}  // namespace sec
