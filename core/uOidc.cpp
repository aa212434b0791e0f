// SPDX-License-Identifier: MIT
#include "core/uOidc.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/uOidcHttp.h"
#include "core/uPasskey.h"
#include "platform/components/Exceptions.h"
#include "platform/components/TextUtils.h"

namespace sec {

namespace {

// Draws `bytes` random bytes from libsodium and returns them as base64url text, so the result is
// longer than the argument: 32 bytes give 43 characters.
std::string RandomToken(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  return Base64UrlEncode(raw);
}

// Compares in time that does not depend on where the contents differ. sodium_memcmp reads a.size()
// bytes from both buffers, so the length test has to come first. Two empty strings count as equal,
// which is why callers rule out an empty expected value themselves.
bool SameSecret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool IsHttpUrl(const std::string& url) {
  return url.starts_with("https://") || url.starts_with("http://");
}

// A missing member and one that is not a string both come back as an empty string, so callers test
// for empty instead of catching a type error.
std::string Text(const nlohmann::json& j, const char* name) {
  auto it = j.find(name);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Reads a numeric claim through double, so a value with a fraction is accepted and cut:
// 1700000000.9 becomes 1700000000. A missing or non-numeric claim gives nullopt, and the caller
// decides whether that matters.
std::optional<int64_t> Seconds(const nlohmann::json& j, const char* name) {
  auto it = j.find(name);
  if (it == j.end() || !it->is_number()) return std::nullopt;
  return static_cast<int64_t>(it->get<double>());
}

bool HasControl(const std::string& s) {
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there, and
  // so less than 0x20, and accented names would be refused.
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

TvixOidcIdentity Refused(std::string detail) {
  TvixOidcIdentity id;
  id.Outcome = TvixOidcIdentity::oaRefused;
  id.Detail = std::move(detail);
  return id;
}

// Wall-clock time, because token claims count seconds since the Unix epoch. The intervals and
// login lifetimes elsewhere use steady_clock, which a clock adjustment does not move.
int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int FromHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass, so "%2541" becomes "%41" and is not decoded again. A percent sign
// without two hex digits after it is kept as it stands: "100%" stays "100%".
std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() + 0 && FromHex(s[i + 1]) >= 0 &&
               FromHex(s[i + 2]) >= 0) {
      out += static_cast<char>(FromHex(s[i + 1]) * 16 + FromHex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::string PkceChallenge(const std::string& Verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(Verifier.data(), Verifier.size(), digest, &len, EVP_sha256(), nullptr);
  // The length comes from len because the buffer is sized for the largest digest. SHA-256 fills 32
  // bytes, and those may include zeros, so the data cannot be treated as a C string.
  return Base64UrlEncode(std::string_view(reinterpret_cast<const char*>(digest), len));
}

std::map<std::string, std::string> ParseQuery(const std::string& Query) {
  std::map<std::string, std::string> out;
  size_t at = 0;
  // The bound is <= so that the last part is handled like the others: end is then Query.size() and
  // at moves one past it, which ends the loop. An empty query makes one pass with an empty part
  // and adds nothing.
  while (at <= Query.size()) {
    size_t end = Query.find('&', at);
    if (end == std::string::npos) end = Query.size();
    std::string_view part(Query.data() + at, end - at);
    if (!part.empty()) {
      const size_t eq = part.find('=');
      // The part is split at its first '=' before decoding, so an escaped separator stays inside
      // the value: "a=1%262" gives a the value "1&2". Without '=', substr takes the whole part as
      // the name.
      std::string name = Unescape(part.substr(0, eq));
      std::string value = eq == std::string_view::npos ? std::string() : Unescape(part.substr(eq + 1));
      // Parts with an empty name are dropped, so the "" entry appears only when emplace finds the
      // name already there. "a=1&a=2" gives a = "1" and "" = "1"; Finish looks for that entry.
      if (!name.empty() && !out.emplace(std::move(name), std::move(value)).second) out[""] = "1";
    }
    at = end + 1;
  }
  return out;
}

std::vector<std::string> MapOidcGroups(
    const std::vector<std::string>& Groups,
    const std::vector<std::pair<std::string, std::string>>& Map) {
  std::vector<std::string> out;
  // Keeps the result distinct regardless of case, with the first spelling winning. An empty name
  // is skipped, so a map entry whose target is empty removes the group.
  auto add = [&](const std::string& g) {
    if (g.empty()) return;
    for (const std::string& have : out)
      if (cmp::SameText(have, g)) return;
    out.push_back(g);
  };
  for (const std::string& g : Groups) {
    bool mapped = false;
    // The loop does not stop at the first match, so one provider group can stand for several of
    // ours. With Map {staff: Users, staff: Editors}, the groups {Staff, admins} give {Users,
    // Editors, admins}.
    for (const auto& [from, to] : Map)
      if (cmp::SameText(from, g)) {
        add(to);
        mapped = true;
      }
    if (!mapped) add(g);
  }
  return out;
}

// FSettings is const after this, so the other methods read it without taking FMu.
TvixOidcProvider::TvixOidcProvider(TvixOidcSettings Settings) : FSettings(std::move(Settings)) {
  if (FSettings.Issuer.empty() || !IsHttpUrl(FSettings.Issuer))
    throw cmp::Exception("The identity provider's issuer must be an http(s) address");
  if (FSettings.ClientId.empty()) throw cmp::Exception("The identity provider needs a client id");
  if (!IsHttpUrl(FSettings.RedirectUri))
    throw cmp::Exception("The identity provider's redirect address must be an http(s) address");
  if (std::find(FSettings.Scopes.begin(), FSettings.Scopes.end(), "openid") == FSettings.Scopes.end())
    throw cmp::Exception("The identity provider's scopes must include openid");
}

TvixOidcProvider::TvixOidcProvider(TvixOidcSettings Settings, TvixOidcMetadata Metadata,
                                   TvixJwks Keys)
    : TvixOidcProvider(std::move(Settings)) {
  // The delegated constructor has checked the settings by now. No lock is needed, since no other
  // thread can hold the object yet. FFixed then keeps FetchKeys from replacing these keys.
  FMetadata = std::move(Metadata);
  FKeys = std::make_shared<const TvixJwks>(std::move(Keys));
  FFixed = true;
}

TvixOidcMetadata TvixOidcProvider::Metadata() const {
  // Returns a copy made under the lock, so the caller can go on using it while another thread
  // stores new metadata.
  std::lock_guard lock(FMu);
  return FMetadata ? *FMetadata : TvixOidcMetadata{};
}

void TvixOidcProvider::Unavailable(const std::string& Detail) const {
  // Callers invoke this without holding FMu, so the host's handler may call Metadata() without
  // deadlocking. It runs on whichever thread met the failure, so the handler must cope with
  // concurrent calls.
  if (FSettings.OnUnavailable) FSettings.OnUnavailable(Detail);
}

bool TvixOidcProvider::Discover(std::string* Detail) {
  {
    std::lock_guard lock(FMu);
    if (FMetadata && FKeys) return true;
    // A remembered failure is answered from memory, without a request and without telling
    // OnUnavailable again. With the default of 5 seconds, a failure at second 0 still answers a
    // call at second 3, and a call at second 5 asks the provider again.
    if (!FFailure.empty() && std::chrono::steady_clock::now() - FFailedAt < FSettings.RetryInterval) {
      if (Detail) *Detail = FFailure;
      return false;
    }
  }
  // Tells the host before taking the lock, then records the text and time that the check above
  // uses. An empty FFailure means no failure is remembered, so the reason must not be empty.
  auto fail = [&](const std::string& why) {
    Unavailable(why);
    if (Detail) *Detail = why;
    std::lock_guard lock(FMu);
    FFailure = why;
    FFailedAt = std::chrono::steady_clock::now();
    return false;
  };
  std::optional<TvixOidcMetadata> known;
  {
    std::lock_guard lock(FMu);
    known = FMetadata;
  }
  // The document may be known while the keys are not, when an earlier call stored it and then
  // failed to fetch keys. In that case only the keys are asked for again.
  if (!known) {
    // Trailing slashes are removed only to build the address. The comparison with the document's
    // issuer below uses the setting unchanged, so a slash present in one and absent in the other
    // is a mismatch.
    std::string base = FSettings.Issuer;
    while (base.ends_with('/')) base.pop_back();
    TvixHttpRequest req;
    req.Url = base + "/.well-known/openid-configuration";
    req.Timeout = FSettings.Timeout;
    req.CaFile = FSettings.CaFile;
    const TvixHttpAnswer a = HttpExchange(req);
    if (a.Status != 200)
      return fail("discovery at " + req.Url + ": " +
                  (a.Status ? "HTTP " + std::to_string(a.Status) : a.Error));
    auto j = nlohmann::json::parse(a.Body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return fail("discovery at " + req.Url + ": not JSON");
    TvixOidcMetadata m;
    m.Issuer = Text(j, "issuer");
    m.AuthorizationEndpoint = Text(j, "authorization_endpoint");
    m.TokenEndpoint = Text(j, "token_endpoint");
    m.JwksUri = Text(j, "jwks_uri");
    m.EndSessionEndpoint = Text(j, "end_session_endpoint");
    auto iss = j.find("authorization_response_iss_parameter_supported");
    m.IssParameterSupported = iss != j.end() && iss->is_boolean() && iss->get<bool>();
    // A document that names another issuer is another provider's (or a mix-up).
    if (m.Issuer != FSettings.Issuer)
      return fail("discovery at " + req.Url + " names the issuer \"" + m.Issuer + "\", not \"" +
                  FSettings.Issuer + "\"");
    if (!IsHttpUrl(m.AuthorizationEndpoint) || !IsHttpUrl(m.TokenEndpoint) || !IsHttpUrl(m.JwksUri))
      return fail("discovery at " + req.Url + " lacks an endpoint");
    // This lock ends with the enclosing block, before FetchKeys runs. FMu is not recursive, and
    // FetchKeys takes it itself.
    std::lock_guard lock(FMu);
    FMetadata = m;
  }
  std::string why;
  if (FetchKeys(&why)) return true;
  // FetchKeys has already told OnUnavailable, so the failure is recorded here directly; going
  // through fail would report it twice.
  if (Detail) *Detail = why;
  std::lock_guard lock(FMu);
  FFailure = why;
  FFailedAt = std::chrono::steady_clock::now();
  return false;
}

bool TvixOidcProvider::FetchKeys(std::string* Detail) {
  std::string uri;
  {
    std::lock_guard lock(FMu);
    // Fixed keys count as fetched, so this returns true for them. Without metadata there is no
    // address to ask, and it returns false with Detail untouched.
    if (FFixed || !FMetadata) return FFixed;
    uri = FMetadata->JwksUri;
    // Stamped before the request, not after it, so a failed or still running fetch also counts
    // towards KeyRefreshInterval in VerifyToken.
    FKeysFetched = std::chrono::steady_clock::now();
  }
  TvixHttpRequest req;
  req.Url = uri;
  req.Timeout = FSettings.Timeout;
  req.CaFile = FSettings.CaFile;
  const TvixHttpAnswer a = HttpExchange(req);
  std::string why;
  if (a.Status != 200) {
    why = "keys at " + uri + ": " + (a.Status ? "HTTP " + std::to_string(a.Status) : a.Error);
  } else {
    try {
      auto keys = std::make_shared<const TvixJwks>(TvixJwks::Parse(a.Body));
      std::lock_guard lock(FMu);
      // Replaces the pointer and not the set behind it: a thread still verifying with the old set
      // keeps it alive through its own shared_ptr. When the fetch or the parse fails, the previous
      // keys stay in use.
      FKeys = std::move(keys);
      return true;
    } catch (const std::exception& e) {
      why = "keys at " + uri + ": " + e.what();
    }
  }
  Unavailable(why);
  if (Detail) *Detail = why;
  return false;
}

TvixOidcStart TvixOidcProvider::Begin() {
  TvixOidcStart start;
  // On failure only Error is filled. Url and Pending stay empty, and Finish refuses an empty
  // Pending.
  if (!Discover(&start.Error)) return start;
  const TvixOidcMetadata m = Metadata();
  start.Pending.State = RandomToken(32);
  start.Pending.Nonce = RandomToken(32);
  start.Pending.Verifier = RandomToken(32);  // 43 characters, as PKCE asks at least
  start.Pending.Since = std::chrono::steady_clock::now();
  std::string scope;
  for (const std::string& s : FSettings.Scopes) scope += (scope.empty() ? "" : " ") + s;
  // An endpoint that already has a query is extended with '&' instead of a second '?'. State,
  // nonce and challenge are base64url text, whose alphabet needs no escaping in a query; the
  // configured values go through FormEncode.
  start.Url = m.AuthorizationEndpoint +
              (m.AuthorizationEndpoint.find('?') == std::string::npos ? "?" : "&") +
              "response_type=code&client_id=" + FormEncode(FSettings.ClientId) +
              "&redirect_uri=" + FormEncode(FSettings.RedirectUri) + "&scope=" + FormEncode(scope) +
              "&state=" + start.Pending.State + "&nonce=" + start.Pending.Nonce +
              "&code_challenge=" + PkceChallenge(start.Pending.Verifier) +
              "&code_challenge_method=S256";
  return start;
}

TvixOidcIdentity TvixOidcProvider::Finish(TvixOidcPending& Pending,
                                          const std::map<std::string, std::string>& Parameters) {
  // Taken over before the first check, so each return below leaves the caller's Pending used up.
  // The explicit reset is needed because a moved-from string may still hold its text, and Empty()
  // looks at State.
  const TvixOidcPending pending = std::move(Pending);
  Pending = {};
  if (pending.Empty()) return Refused("no sign-in was started by this session, or it was used");
  if (std::chrono::steady_clock::now() - pending.Since > FSettings.LoginLifetime)
    return Refused("the sign-in was started too long ago");
  if (Parameters.contains("")) return Refused("the callback repeats a parameter");
  auto param = [&](const char* name) {
    auto it = Parameters.find(name);
    return it == Parameters.end() ? std::string() : it->second;
  };
  // Checked before the other parameters, so an error or code is acted on only if it belongs to
  // this session's login. A callback without state yields an empty string, which differs in length
  // from the one sent and is refused.
  if (!SameSecret(param("state"), pending.State))
    return Refused("the callback's state is not the one this session sent");
  const TvixOidcMetadata m = Metadata();
  // RFC 9207: an answer naming another issuer comes from another provider (a mix-up).
  if (Parameters.contains("iss")) {
    if (param("iss") != m.Issuer)
      return Refused("the callback names the issuer \"" + param("iss") + "\"");
  } else if (m.IssParameterSupported) {
    return Refused("the callback lacks the issuer its provider sends");
  }
  if (Parameters.contains("error"))
    return Refused("the provider answered " + param("error") +
                   (param("error_description").empty() ? "" : ": " + param("error_description")));
  const std::string code = param("code");
  if (code.empty()) return Refused("the callback carries no code");

  TvixHttpRequest req;
  req.Url = m.TokenEndpoint;
  req.Timeout = FSettings.Timeout;
  req.CaFile = FSettings.CaFile;
  req.Form = {{"grant_type", "authorization_code"},
              {"code", code},
              {"redirect_uri", FSettings.RedirectUri},
              {"code_verifier", pending.Verifier}};
  // A public client names itself in the form. One with a secret sends both id and secret through
  // HTTP Basic, and the form then carries no client_id.
  if (FSettings.ClientSecret.empty()) {
    req.Form.emplace_back("client_id", FSettings.ClientId);
  } else {
    req.BasicUser = FSettings.ClientId;
    req.BasicPassword = FSettings.ClientSecret;
  }
  const TvixHttpAnswer a = HttpExchange(req);
  // Status 0 means no HTTP answer came back, with the reason in Error. That and 5xx count as an
  // outage, reported to the host; other statuses apart from 200 are treated below as a refusal of
  // this code.
  if (a.Status == 0 || a.Status >= 500) {
    const std::string why =
        "token endpoint " + m.TokenEndpoint + ": " + (a.Status ? "HTTP " + std::to_string(a.Status) : a.Error);
    Unavailable(why);
    TvixOidcIdentity id;
    id.Outcome = TvixOidcIdentity::oaUnavailable;
    id.Detail = why;
    return id;
  }
  // Parsing without exceptions yields a discarded value for a body that is not JSON. An error page
  // therefore still gives a refusal with its HTTP status, and {"error":"invalid_grant"} with
  // status 400 adds "invalid_grant" to it.
  auto j = nlohmann::json::parse(a.Body, nullptr, false);
  if (a.Status != 200) {
    const std::string error = j.is_object() ? Text(j, "error") : std::string();
    return Refused("the provider refused the code (HTTP " + std::to_string(a.Status) +
                   (error.empty() ? "" : ", " + error) + ")");
  }
  if (j.is_discarded() || !j.is_object() || Text(j, "id_token").empty())
    return Refused("the token endpoint's answer holds no ID token");
  return CheckIdToken(Text(j, "id_token"), pending.Nonce);
}

TvixJws TvixOidcProvider::VerifyToken(const std::string& Token) {
  // Holding a share of the key set lets the signature check run outside the lock, even if another
  // thread installs new keys meanwhile.
  std::shared_ptr<const TvixJwks> keys;
  {
    std::lock_guard lock(FMu);
    keys = FKeys;
  }
  if (!keys) {
    if (!Discover()) return {};
    std::lock_guard lock(FMu);
    keys = FKeys;
  }
  TvixJws jws = VerifyJws(Token, *keys);
  if (jws.Refusal != TvixJwsRefusal::UnknownKey) return jws;
  // A key we have not seen: the provider may have rolled its keys. Asked again at most once per
  // interval, so a stream of forged kids costs the provider nothing.
  auto header = PeekJwsHeader(Token);
  const std::string kid = header ? Text(*header, "kid") : std::string();
  // Another fetch can only help when the token names a key id that this set lacks. Without a kid,
  // or with one the set already holds, the first result stands.
  if (kid.empty() || keys->HasKid(kid)) return jws;
  {
    std::lock_guard lock(FMu);
    // With the default of 30 seconds and keys fetched at second 0, an unknown kid at second 10 is
    // refused from the cached set; at second 30 the keys are fetched again. Given keys are not
    // refreshed.
    if (FFixed ||
        std::chrono::steady_clock::now() - FKeysFetched < FSettings.KeyRefreshInterval)
      return jws;
  }
  if (!FetchKeys(nullptr)) return jws;
  std::lock_guard lock(FMu);
  keys = FKeys;
  return VerifyJws(Token, *keys);
}

TvixOidcIdentity TvixOidcProvider::CheckIdToken(const std::string& Token, const std::string& Nonce) {
  const TvixJws jws = VerifyToken(Token);
  if (jws.Refusal != TvixJwsRefusal::None) return Refused(std::string("ID token: ") + JwsRefusalText(jws.Refusal));
  // Claims is dereferenced only after the refusal check above; the reference points into jws,
  // which must outlive it.
  const nlohmann::json& c = *jws.Claims;
  const TvixOidcMetadata m = Metadata();
  // The test for an empty issuer matters when no metadata is known: a token without iss would
  // otherwise match, as both sides would be empty.
  if (Text(c, "iss") != m.Issuer || m.Issuer.empty())
    return Refused("ID token: issued by \"" + Text(c, "iss") + "\", not the provider");
  // aud: our client id, alone or among others (then azp must name us).
  bool ours = false;
  size_t audiences = 0;
  if (auto aud = c.find("aud"); aud != c.end()) {
    if (aud->is_string()) {
      audiences = 1;
      ours = aud->get<std::string>() == FSettings.ClientId;
    } else if (aud->is_array()) {
      // Runs through the whole array even after a match, because the azp rule below needs the
      // number of audiences. Entries that are not strings count as well.
      for (const auto& a : *aud) {
        ++audiences;
        if (a.is_string() && a.get<std::string>() == FSettings.ClientId) ours = true;
      }
    }
  }
  if (!ours) return Refused("ID token: not meant for this application (aud)");
  // An azp that is present must be our client id, even with a single audience. Without azp,
  // ["crm"] passes for client crm, while ["crm", "other"] is refused.
  if (c.contains("azp") ? Text(c, "azp") != FSettings.ClientId : audiences > 1)
    return Refused("ID token: its authorised party (azp) is not this application");
  const int64_t now = NowSeconds();
  const int64_t skew = FSettings.Skew.count();
  const auto exp = Seconds(c, "exp"), iat = Seconds(c, "iat");
  // With the default settings and now = 10000, exp must be at least 9940 and iat must lie between
  // 9340 and 10060. Both claims are required.
  if (!exp || now > *exp + skew) return Refused("ID token: expired");
  if (!iat || *iat > now + skew || *iat < now - FSettings.MaxTokenAge.count() - skew)
    return Refused("ID token: issued at a time out of range (iat)");
  if (auto nbf = Seconds(c, "nbf"); nbf && *nbf > now + skew)
    return Refused("ID token: not valid yet (nbf)");
  // An empty expected nonce is refused outright, since it would otherwise equal the empty text
  // read from a token that has no nonce.
  if (Nonce.empty() || !SameSecret(Text(c, "nonce"), Nonce))
    return Refused("ID token: its nonce is not the one this session sent");

  TvixOidcIdentity id;
  id.Issuer = m.Issuer;
  id.Subject = Text(c, "sub");
  if (id.Subject.empty()) return Refused("ID token: no subject");
  id.Email = Text(c, "email");
  id.UserName = Text(c, "preferred_username");
  if (id.UserName.empty()) id.UserName = id.Email;
  id.FullName = Text(c, "name");
  id.Sid = Text(c, "sid");
  id.IdToken = Token;
  if (id.UserName.empty()) return Refused("ID token: neither preferred_username nor email");
  if (HasControl(id.UserName) || HasControl(id.FullName) || !cmp::IsValidUtf8(id.UserName) ||
      !cmp::IsValidUtf8(id.FullName))
    return Refused("ID token: a name holds control characters");
  std::vector<std::string> groups;
  if (!FSettings.GroupsClaim.empty()) {
    // The claim may be a single string or an array; array entries that are not strings are
    // skipped. A missing claim leaves the list empty, which fails the RequiredGroup test if one is
    // set.
    if (auto g = c.find(FSettings.GroupsClaim); g != c.end()) {
      if (g->is_string()) groups.push_back(g->get<std::string>());
      if (g->is_array())
        for (const auto& v : *g)
          if (v.is_string()) groups.push_back(v.get<std::string>());
    }
  }
  id.Outcome = TvixOidcIdentity::oaAccepted;
  // Tested against the provider's own group names, before GroupMap is applied, so RequiredGroup
  // must be written as the provider writes it, apart from case. A person who is not a member still
  // gets the names and mapped groups filled in; callers must go by Outcome.
  if (!FSettings.RequiredGroup.empty() &&
      std::none_of(groups.begin(), groups.end(),
                   [&](const std::string& g) { return cmp::SameText(g, FSettings.RequiredGroup); })) {
    id.Outcome = TvixOidcIdentity::oaNotMember;
    id.Detail = "not a member of " + FSettings.RequiredGroup;
  }
  id.Groups = MapOidcGroups(groups, FSettings.GroupMap);
  return id;
}

}  // namespace sec
