// SPDX-License-Identifier: MIT
#include "core/uPasskeyLogin.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "core/uPasskey.h"
#include "platform/components/Exceptions.h"
#include "platform/components/TextUtils.h"
#include "platform/data/Connection.h"
#include "platform/data/DB.h"
#include "platform/data/OpenState.h"

namespace sec {

namespace {

// Runs passkey ceremonies for a session: a Begin method keeps a random challenge in FPending and
// returns the browser's options as JSON, and the matching Finish method uses that challenge up,
// decodes the answer, has it verified and updates the passkey store. Both kinds share the one
// pending slot, so a new Begin replaces a ceremony under way. Registration, listing and removal
// act for the logged-in user, while login learns the user from the credential's record. Ordinary
// failures of Finish and Remove return false and leave their text in FLastError; missing setup
// raises an exception.
constexpr size_t kChallengeBytes = 32;
constexpr size_t kUserHandleBytes = 16;
constexpr size_t kMaxName = 64;

std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  randombytes_buf(out.data(), n);
  return out;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The browser's answer: the credential id and the response's base64url fields, decoded.
struct TAnswer {
  std::string Id;
  std::string ClientData, AttestationObject, AuthenticatorData, Signature, UserHandle;
};

// Only the fields of the requested kind are demanded; those of the other kind stay empty. One bad
// required field voids the whole answer.
std::optional<TAnswer> ParseAnswer(const std::string& text, bool registration) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto response = j.find("response");
  if (response == j.end() || !response->is_object()) return std::nullopt;
  auto field = [](const nlohmann::json& o, const char* k,
                  bool required) -> std::optional<std::string> {
    auto it = o.find(k);
    // An absent or null optional field becomes an empty string, which keeps it apart from nullopt,
    // the mark of a field that is present but unusable.
    if (it == o.end() || it->is_null())
      return required ? std::nullopt : std::optional<std::string>("");
    if (!it->is_string()) return std::nullopt;
    return Base64UrlDecode(it->get<std::string>());
  };
  TAnswer a;
  auto id = field(j, "id", true), cd = field(*response, "clientDataJSON", true);
  if (!id || !cd || id->empty()) return std::nullopt;
  a.Id = *id;
  a.ClientData = *cd;
  if (registration) {
    auto att = field(*response, "attestationObject", true);
    if (!att) return std::nullopt;
    a.AttestationObject = *att;
  } else {
    auto ad = field(*response, "authenticatorData", true),
         sig = field(*response, "signature", true), uh = field(*response, "userHandle", false);
    if (!ad || !sig || !uh) return std::nullopt;
    a.AuthenticatorData = *ad;
    a.Signature = *sig;
    a.UserHandle = *uh;
  }
  return a;
}

// The dot before the suffix is what makes a host a subdomain. With "example.org",
// "login.example.org" has it at index 5 and passes, while "badexample.org" has a 'd' in that place
// and fails.
bool IsDomainOf(const std::string& rpId, const std::string& host) {
  if (rpId.empty()) return false;
  if (cmp::FoldCase(host) == cmp::FoldCase(rpId)) return true;
  return host.size() > rpId.size() + 1 && host[host.size() - rpId.size() - 1] == '.' &&
         cmp::FoldCase(host.substr(host.size() - rpId.size())) == cmp::FoldCase(rpId);
}

}  // namespace

CMP_REGISTER_CLASS(TvixPasskeys, b) {
  b.Component<TvixSecurityManager>("SecurityManager", &TvixPasskeys::GetSecurityManager,
                                   &TvixPasskeys::SetSecurityManager);
  b.Text("RpName", &TvixPasskeys::GetRpName, &TvixPasskeys::SetRpName, "Korvel");
  // Left empty, the relying party id follows the host of each request. Passkeys are bound to that
  // id, so changing it later makes FinishLogin refuse the ones stored under the old value.
  b.Text("RpId", &TvixPasskeys::GetRpId, &TvixPasskeys::SetRpId, "");
  // In milliseconds: 120000 is two minutes. The same value is sent to the browser and limits the
  // pending challenge on the server.
  b.Integer("ChallengeTimeout", &TvixPasskeys::GetChallengeTimeout,
            &TvixPasskeys::SetChallengeTimeout, 120000);
  b.Integer("FreshProof", &TvixPasskeys::GetFreshProof, &TvixPasskeys::SetFreshProof,
            kFreshProofMs);
}

// This is also false when nobody is logged in, so a caller must test the login separately, as
// BeginRegistration does beforehand.
bool TvixPasskeys::NeedsPassword() const {
  TvixSecurityManager* m = FSecurityManager;
  return m && m->GetLoggedIn() && !ProvedWithin(*m, FFreshProof);
}

TvixPasskeys::TvixPasskeys(cmp::TComponent* AOwner) : cmp::TComponent(AOwner) {}
TvixPasskeys::~TvixPasskeys() = default;

TvixSecurityManager& TvixPasskeys::Manager() const {
  TvixSecurityManager* m = FSecurityManager;
  if (!m) throw cmp::Exception("You must specify a Security Controller");
  return *m;
}

// The store is opened with the connection string of the user data set, so passkeys are kept where
// the users are. Each call builds a new store object.
TvixPasskeyStore TvixPasskeys::Store() const {
  db::TDataSet* ds = Manager().GetUserBindary()->DataSet();
  db::TConnection* c = ds ? ds->GetConnection() : nullptr;
  if (!c) throw cmp::Exception("The user binding of the security manager has no data source");
  return TvixPasskeyStore(c->GetConnectionString());
}

// Passkey records are matched to their owner by exact comparison, so the name is taken as the user
// table spells it. If the user cannot be located, the session's own name serves.
std::string TvixPasskeys::StoredName() const {
  TvixSecurityManager& m = Manager();
  TvixUserBindary& users = *m.GetUserBindary();
  db::TOpenState opened(users.DataSet(), true);
  if (!users.DataSet() || !users.Locate(m.GetCurrentUser())) return m.GetCurrentUser();
  return users.FieldByName(users.GetUserNameField())->AsString();
}

std::string TvixPasskeys::RpIdFor(const TvixPasskeySite& Site) const {
  if (FRpId.empty()) return cmp::FoldCase(Site.Host);
  // A host outside the configured domain gets no ceremony the browser would refuse anyway.
  if (!IsDomainOf(FRpId, Site.Host))
    throw cmp::Exception("Passkeys are not available at this address");
  return FRpId;
}

TvixPasskeys::TPending& TvixPasskeys::Challenge(TKind Kind, const TvixPasskeySite& Site,
                                                const std::string& UserName) {
  // The new value is complete before it is assigned, so when RpIdFor throws, an earlier challenge
  // stays as it was. The reference returned points into FPending and holds until the next
  // Challenge or Take.
  FPending =
      TPending{Kind,
               RandomBytes(kChallengeBytes),
               UserName,
               Site.Origin,
               RpIdFor(Site),
               std::chrono::steady_clock::now() + std::chrono::milliseconds(FChallengeTimeout)};
  return *FPending;
}

// The slot is emptied whatever the outcome, so an answer of the wrong kind or one that comes too
// late uses the challenge up as well. The steady clock keeps the deadline independent of changes
// to the system time.
std::optional<TvixPasskeys::TPending> TvixPasskeys::Take(TKind Kind) {
  std::optional<TPending> p = std::move(FPending);
  // Moving from an optional leaves it engaged, so it needs this explicit reset.
  FPending.reset();
  if (!p || p->Kind != Kind || std::chrono::steady_clock::now() >= p->Expires) return std::nullopt;
  return p;
}

bool TvixPasskeys::Fail(const std::string& Text) {
  FLastError = Text;
  return false;
}

void TvixPasskeys::Refused(const std::string& UserName, const std::string& Reason) {
  if (FOnPasskeyRefused) FOnPasskeyRefused(this, UserName, Reason);
}

std::string TvixPasskeys::BeginRegistration(const TvixPasskeySite& Site) {
  TvixSecurityManager& m = Manager();
  if (!m.GetLoggedIn()) throw cmp::Exception("Nobody is logged in.");
  // A passkey is a lasting way into the account, so being logged in is not enough: the proof of
  // identity must be recent too.
  if (NeedsPassword()) throw cmp::Exception(kPasswordAgain);
  const std::string user = StoredName();
  std::vector<TvixPasskeyRecord> own = Store().OfUser(user);
  // One account id per user, so his authenticator keeps his passkeys under one account.
  std::string handle = own.empty() ? RandomBytes(kUserHandleBytes) : own.front().UserHandle;
  TPending& p = Challenge(kRegister, Site, user);
  nlohmann::json exclude = nlohmann::json::array();
  // The browser gets the ids the user already has, so that an authenticator holding one of them
  // declines to make a second.
  for (const TvixPasskeyRecord& r : own)
    exclude.push_back({{"type", "public-key"}, {"id", Base64UrlEncode(r.CredentialId)}});
  nlohmann::json o = {
      {"challenge", Base64UrlEncode(p.Challenge)},
      {"rp", {{"id", p.RpId}, {"name", FRpName}}},
      {"user",
       {{"id", Base64UrlEncode(handle)}, {"name", p.UserName}, {"displayName", p.UserName}}},
      {"pubKeyCredParams",
       {{{"type", "public-key"}, {"alg", kCoseES256}},
        {{"type", "public-key"}, {"alg", kCoseEdDSA}},
        {{"type", "public-key"}, {"alg", kCoseRS256}}}},
      {"timeout", FChallengeTimeout},
      {"attestation", "none"},
      {"authenticatorSelection",
       {{"residentKey", "required"},
        {"requireResidentKey", true},
        {"userVerification", "preferred"}}},
      {"excludeCredentials", exclude}};
  // The answer to a registration does not bring the handle back, so it waits here for
  // FinishRegistration to store it with the record.
  FPendingHandle = handle;
  return o.dump();
}

bool TvixPasskeys::FinishRegistration(const std::string& Answer, const std::string& Name) {
  FLastError.clear();
  // Taking the challenge comes before every check, so one challenge gets one attempt, even if that
  // attempt fails.
  std::optional<TPending> p = Take(kRegister);
  TvixSecurityManager& m = Manager();
  if (!p) return Fail("The passkey request has expired; try again.");
  // The session may have logged out or changed users since the Begin call; the passkey must go to
  // the user it was requested for.
  if (!m.GetLoggedIn() || StoredName() != p->UserName) return Fail("Nobody is logged in.");
  std::optional<TAnswer> a = ParseAnswer(Answer, true);
  if (!a) return Fail("The passkey was not added: the browser's answer is malformed.");
  TPasskeyRegistration r = VerifyPasskeyRegistration({p->Challenge, p->Origin, p->RpId},
                                                     a->ClientData, a->AttestationObject);
  // The id in the outer JSON is only the browser's word. It has to equal the one inside the
  // authenticator data, which is the one stored.
  if (r.Refusal == TPasskeyRefusal::None && r.CredentialId != a->Id)
    r.Refusal = TPasskeyRefusal::Malformed;
  if (r.Refusal != TPasskeyRefusal::None)
    return Fail(std::string("The passkey was not added: ") + PasskeyRefusalText(r.Refusal) + ".");
  std::string name = cmp::Trim(Name);
  if (name.empty()) name = "Passkey";
  if (!cmp::IsValidUtf8(name) || cmp::HasControlChars(name) || name.size() > kMaxName)
    return Fail("A passkey's name is at most 64 characters, without control characters.");
  TvixPasskeyRecord rec;
  rec.CredentialId = r.CredentialId;
  rec.UserName = p->UserName;
  rec.UserHandle = FPendingHandle;
  rec.Name = name;
  rec.RpId = p->RpId;
  rec.PublicKey = r.PublicKey;
  rec.Algorithm = r.Algorithm;
  rec.SignCount = r.SignCount;
  rec.CreatedAt = NowMs();
  if (!Store().Add(rec)) return Fail("This passkey is registered already.");
  // The event fires only once the record is in the store.
  if (FOnPasskeyAdded) FOnPasskeyAdded(this, rec.UserName, rec.Name);
  return true;
}

std::string TvixPasskeys::BeginLogin(const TvixPasskeySite& Site) {
  Manager();
  TPending& p = Challenge(kLogin, Site, std::string());
  // No user name is asked for, so the list of allowed credentials is empty and the authenticator
  // offers what it holds for this site. That works because registration requires a resident key.
  nlohmann::json o = {{"challenge", Base64UrlEncode(p.Challenge)},
                      {"rpId", p.RpId},
                      {"timeout", FChallengeTimeout},
                      {"userVerification", "preferred"},
                      {"allowCredentials", nlohmann::json::array()}};
  return o.dump();
}

bool TvixPasskeys::FinishLogin(const std::string& Answer) {
  FLastError.clear();
  std::optional<TPending> p = Take(kLogin);
  TvixSecurityManager& m = Manager();
  if (!p) return Fail("The passkey request has expired; try again.");
  std::optional<TAnswer> a = ParseAnswer(Answer, false);
  if (!a) return Fail("The passkey login failed: the browser's answer is malformed.");
  std::optional<TvixPasskeyRecord> rec = Store().Find(a->Id);
  const std::string user = rec ? rec->UserName : std::string();
  TPasskeyRefusal refusal = TPasskeyRefusal::None;
  uint32_t count = 0;
  // Unknown passkeys go through the login too: they count on the client's address.
  auto verify = [&] {
    // refusal stays None here; the missing record itself tells this case apart further down.
    if (!rec) return false;
    // The record keeps the id it was registered under, so a passkey from before a change of RpId
    // is refused by name instead of failing later on the hash.
    if (rec->RpId != p->RpId) {
      refusal = TPasskeyRefusal::WrongRpId;
      return false;
    }
    // An authenticator may leave the handle out; if it sends one, it must be that of the record's
    // owner.
    if (!a->UserHandle.empty() && a->UserHandle != rec->UserHandle) {
      refusal = TPasskeyRefusal::Malformed;
      return false;
    }
    TPasskeyAssertion r =
        VerifyPasskeyAssertion({p->Challenge, p->Origin, p->RpId}, a->ClientData,
                               a->AuthenticatorData, a->Signature, rec->PublicKey, rec->SignCount);
    refusal = r.Refusal;
    count = r.SignCount;
    return r.Refusal == TPasskeyRefusal::None;
  };
  // The manager receives the check as a callback. refusal and count are filled in by it, so they
  // keep their starting values if it is not called.
  const bool ok = m.LoginVerified(user, verify);
  if (refusal == TPasskeyRefusal::None && rec && !ok && m.GetLoginRefusal().empty()) {
    // The passkey held: the account is disabled, the events said so already.
    return Fail("The passkey login failed.");
  }
  if (ok) {
    // The new count becomes the bar for the next login: after 8 is stored, a counting
    // authenticator must send at least 9.
    Store().NoteUse(rec->CredentialId, count, NowMs());
    return true;
  }
  // The manager's own refusal goes first, since in that case the passkey's result may say nothing.
  // After it come the unknown passkey and then the failed check, the only one reported through
  // Refused.
  if (!m.GetLoginRefusal().empty()) return Fail(m.GetLoginRefusal());
  if (!rec) return Fail("This passkey is not registered here.");
  Refused(user, PasskeyRefusalText(refusal));
  return Fail(std::string("The passkey login failed: ") + PasskeyRefusalText(refusal) + ".");
}

std::vector<TvixPasskeyRecord> TvixPasskeys::List() {
  TvixSecurityManager& m = Manager();
  if (!m.GetLoggedIn()) return {};
  // The records are looked up by the stored name, the same one registration writes into them.
  return Store().OfUser(StoredName());
}

bool TvixPasskeys::Remove(const std::string& CredentialId) {
  FLastError.clear();
  TvixSecurityManager& m = Manager();
  if (!m.GetLoggedIn()) return Fail("Nobody is logged in.");
  TvixPasskeyStore store = Store();
  std::optional<TvixPasskeyRecord> rec = store.Find(CredentialId);
  // The owner is compared before anything is deleted, and the name goes along to the store. A
  // foreign id and an unknown one get the same text, so the caller cannot learn whether another
  // user has that passkey.
  if (!rec || rec->UserName != StoredName() || !store.Remove(rec->UserName, CredentialId))
    return Fail("That passkey is not yours or is gone.");
  if (FOnPasskeyRemoved) FOnPasskeyRemoved(this, rec->UserName, rec->Name);
  return true;
}

}  // namespace sec
