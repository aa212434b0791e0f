// SPDX-License-Identifier: MIT
#include "core/uDirectory.h"

#include <ldap.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <unordered_set>

#include "core/uBindary.h"
#include "platform/components/Exceptions.h"
#include "platform/components/TextUtils.h"

namespace sec {

namespace {

using TClock = std::chrono::steady_clock;

// Closes the connection and frees the handle, so an early return in Connect or Ask ends the
// session without further code.
struct TLdapFree {
  void operator()(LDAP* ld) const { ldap_unbind_ext_s(ld, nullptr, nullptr); }
};
using TLdap = std::unique_ptr<LDAP, TLdapFree>;

struct TMessageFree {
  void operator()(LDAPMessage* m) const { ldap_msgfree(m); }
};
using TMessage = std::unique_ptr<LDAPMessage, TMessageFree>;

// Frees the array together with the values in it, so callers must copy what they keep before the
// TValues goes out of scope.
struct TValuesFree {
  void operator()(berval** v) const { ldap_value_free_len(v); }
};
using TValues = std::unique_ptr<berval*, TValuesFree>;

// Errors that say the server is not there or not usable, as opposed to a refused person.
bool Unreachable(int rc) {
  // Decides how Ask reads a failed bind as the person: these codes make the answer unavailable,
  // while other failures count as a refusal.
  return rc == LDAP_SERVER_DOWN || rc == LDAP_TIMEOUT || rc == LDAP_CONNECT_ERROR ||
         rc == LDAP_UNAVAILABLE || rc == LDAP_BUSY || rc == LDAP_TIMELIMIT_EXCEEDED ||
         rc == LDAP_LOCAL_ERROR;
}

// The search goes on behind the inserted text, so a value that itself contains the placeholder is
// not expanded again: the name "%s" in (uid=%s) gives (uid=%s) and the loop ends. Repeated
// placeholders are all filled, as the default group filter with its two %d needs. The searched
// text must not be empty.
std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The time left until deadline as the library takes it, at least a millisecond.
timeval Remaining(TClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - TClock::now());
  // A deadline already passed would give a zero or negative time, which is no usable limit.
  // Otherwise 2,500,000 microseconds left become 2 seconds and 500,000 microseconds.
  if (left.count() < 1000) left = std::chrono::microseconds(1000);
  return timeval{static_cast<time_t>(left.count() / 1000000),
                 static_cast<suseconds_t>(left.count() % 1000000)};
}

// Every blocking call of the library waits at most until deadline.
void Arm(LDAP* ld, TClock::time_point deadline) {
  // The options hold a duration, not a point in time, so this must be called again before each
  // later step or that step would get the time that was left earlier.
  timeval tv = Remaining(deadline);
  ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &tv);
  ldap_set_option(ld, LDAP_OPT_TIMEOUT, &tv);
}

std::string FirstValue(LDAP* ld, LDAPMessage* entry, const std::string& attr) {
  if (attr.empty()) return {};
  TValues v(ldap_get_values_len(ld, entry, attr.c_str()));
  if (!v || !v.get()[0]) return {};
  return std::string(v.get()[0]->bv_val, v.get()[0]->bv_len);
}

// A missing attribute gives a null array and a present one ends with a null pointer; the loop
// condition covers both. Values are copied by length, as they need not end in NUL.
std::vector<std::string> Values(LDAP* ld, LDAPMessage* entry, const std::string& attr) {
  std::vector<std::string> out;
  if (attr.empty()) return out;
  TValues v(ldap_get_values_len(ld, entry, attr.c_str()));
  for (berval** p = v.get(); p && *p; ++p) out.emplace_back((*p)->bv_val, (*p)->bv_len);
  return out;
}

// The value of a DN's first part: "staff" of "cn=staff,ou=groups,dc=example,dc=org".
std::string FirstRdnValue(const std::string& dn) {
  // Parsing, rather than cutting at the first comma, undoes the escapes of a DN: "cn=a\,b,ou=x"
  // gives "a,b". Text that is not a DN gives an empty name, which Ask later leaves out of the
  // groups.
  LDAPDN parsed = nullptr;
  if (ldap_str2dn(dn.c_str(), &parsed, LDAP_DN_FORMAT_LDAP) != LDAP_SUCCESS || !parsed) return {};
  std::string value;
  if (parsed[0] && parsed[0][0])
    value.assign(parsed[0][0]->la_value.bv_val, parsed[0][0]->la_value.bv_len);
  ldap_dnfree(parsed);
  return value;
}

struct TGroup {
  std::string Dn, Name;
};

// Compares whole strings after folding case. A DN written with other spacing does not match:
// "cn=staff, ou=x" is not "cn=staff,ou=x".
bool Names(const TGroup& g, const std::string& key) {
  const std::string k = cmp::FoldCase(key);
  return cmp::FoldCase(g.Dn) == k || cmp::FoldCase(g.Name) == k;
}

TvixDirectoryAnswer Unavailable(const std::string& uri, const std::string& what, int rc) {
  TvixDirectoryAnswer a;
  a.Outcome = TvixDirectoryAnswer::daUnavailable;
  a.Detail = "directory " + uri + ": " + what + ": " + ldap_err2string(rc);
  return a;
}

// A connection to uri, TLS set up and checked, bound as the service account.
int Connect(const TvixDirectorySettings& s, const std::string& uri, TClock::time_point deadline,
            TLdap& out, std::string& step) {
  LDAP* raw = nullptr;
  // Updated before each stage that can fail, so that after an error the caller can say which stage
  // it was.
  step = "connect";
  int rc = ldap_initialize(&raw, uri.c_str());
  if (rc != LDAP_SUCCESS) return rc;
  // Owned from here on, so the returns below close the connection. The caller's handle is filled
  // only after the bind has succeeded.
  TLdap ld(raw);
  const int version = LDAP_VERSION3;
  ldap_set_option(ld.get(), LDAP_OPT_PROTOCOL_VERSION, &version);
  ldap_set_option(ld.get(), LDAP_OPT_REFERRALS, LDAP_OPT_OFF);  // a referral would bind elsewhere
  const int demand = LDAP_OPT_X_TLS_DEMAND;
  ldap_set_option(ld.get(), LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
  if (!s.CaFile.empty()) ldap_set_option(ld.get(), LDAP_OPT_X_TLS_CACERTFILE, s.CaFile.c_str());
  const int server = 0;
  step = "TLS set-up";
  // The TLS options set above take effect when a new context is built, so this must follow them
  // and precede StartTLS or the first traffic. Zero asks for a client context.
  rc = ldap_set_option(ld.get(), LDAP_OPT_X_TLS_NEWCTX, &server);
  if (rc != LDAP_SUCCESS) return rc;
  Arm(ld.get(), deadline);
  if (StartsWith(uri, "ldap://") && s.StartTls) {
    step = "StartTLS";
    rc = ldap_start_tls_s(ld.get(), nullptr, nullptr);
    // A server that does not know StartTLS answers with a protocol error, reported here as
    // unavailable. There is no falling back to an unencrypted connection, as returning here comes
    // before the bind that sends the service password.
    if (rc != LDAP_SUCCESS) return rc == LDAP_PROTOCOL_ERROR ? LDAP_UNAVAILABLE : rc;
  }
  step = "service account bind";
  Arm(ld.get(), deadline);
  berval cred{static_cast<ber_len_t>(s.BindPassword.size()),
              const_cast<char*>(s.BindPassword.data())};
  rc = ldap_sasl_bind_s(ld.get(), s.BindDn.empty() ? nullptr : s.BindDn.c_str(), LDAP_SASL_SIMPLE,
                        &cred, nullptr, nullptr, nullptr);
  if (rc != LDAP_SUCCESS) return rc;
  out = std::move(ld);
  return LDAP_SUCCESS;
}

// The attribute names come by value because the library wants writable char pointers, and the
// pointers in the null-ended list refer to this copy. Empty names are left out, so an unset
// GroupAttribute is not asked for.
int Search(LDAP* ld, const std::string& base, const std::string& filter,
           std::vector<std::string> attrs, TClock::time_point deadline, int sizeLimit,
           TMessage& out) {
  std::vector<char*> names;
  for (std::string& a : attrs)
    if (!a.empty()) names.push_back(a.data());
  names.push_back(nullptr);
  Arm(ld, deadline);
  timeval tv = Remaining(deadline);
  LDAPMessage* res = nullptr;
  int rc = ldap_search_ext_s(ld, base.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(), names.data(), 0,
                             nullptr, nullptr, &tv, sizeLimit, &res);
  // Taken over whatever the result code is, since the library can hand back a partial result along
  // with an error and it must still be freed.
  out.reset(res);
  return rc;
}

}  // namespace

// Only line break characters at the end are removed; trailing spaces stay and count as part of the
// secret.
std::string ReadSecretFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw cmp::Exception("Cannot read the file " + Path);
  std::ostringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string EscapeFilterValue(const std::string& Value) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  out.reserve(Value.size());
  for (char c : Value) {
    // These characters have a meaning in filter syntax. Left as typed, the name "a*" would match
    // everyone whose name begins with a; escaped as "a\2a" it matches that literal text.
    if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0') {
      const auto u = static_cast<unsigned char>(c);
      out += '\\';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Bad settings fail here, when the host starts using them, so Ask can rely on at least one URI and
// on a filter that contains the name. Without %s the filter would find the same entry whatever
// name was typed.
TvixDirectory::TvixDirectory(TvixDirectorySettings Settings) : FSettings(std::move(Settings)) {
  if (FSettings.Uris.empty()) throw cmp::Exception("The directory has no server URI");
  for (const std::string& uri : FSettings.Uris)
    if (!StartsWith(uri, "ldap://") && !StartsWith(uri, "ldaps://"))
      throw cmp::Exception("The directory URI " + uri + " is neither ldap:// nor ldaps://");
  if (FSettings.SearchBase.empty()) throw cmp::Exception("The directory has no search base");
  if (FSettings.SearchFilter.find("%s") == std::string::npos)
    throw cmp::Exception("The directory's search filter has no %s for the name");
  // Zero or less does not mean waiting without limit; it becomes three seconds.
  if (FSettings.Timeout.count() <= 0) FSettings.Timeout = std::chrono::milliseconds(3000);
}

// The hook runs on the calling thread after Ask has closed its connection. Checks can run side by
// side, so the hook may be called from several threads at once.
TvixDirectoryAnswer TvixDirectory::Check(const std::string& UserName,
                                         const std::string& Password) const {
  TvixDirectoryAnswer a = Ask(UserName, Password);
  if (a.Outcome == TvixDirectoryAnswer::daUnavailable && FSettings.OnUnavailable)
    FSettings.OnUnavailable(a.Detail);
  return a;
}

// Connects as the service account, finds exactly one entry, collects its groups, and then binds as
// that entry to test the password. The group rules are applied last, so someone with a wrong
// password learns nothing about membership.
TvixDirectoryAnswer TvixDirectory::Ask(const std::string& UserName,
                                       const std::string& Password) const {
  TvixDirectoryAnswer refused;
  if (UserName.empty() || Password.empty()) return refused;
  const TvixDirectorySettings& s = FSettings;
  // One deadline covers all servers and steps. If the first server uses up the whole three
  // seconds, the second is not tried.
  const auto deadline = TClock::now() + s.Timeout;

  TLdap ld;
  std::string uri, step;
  int rc = LDAP_SERVER_DOWN;
  for (const std::string& u : s.Uris) {
    uri = u;
    // A failure of any kind, a refused service account included, moves on to the next URI. When
    // none works, the URI and step of the last attempt are the ones reported.
    rc = Connect(s, u, deadline, ld, step);
    if (rc == LDAP_SUCCESS || TClock::now() >= deadline) break;
  }
  if (rc != LDAP_SUCCESS) return Unavailable(uri, step, rc);

  TMessage found;
  const std::string filter = ReplaceAll(s.SearchFilter, "%s", EscapeFilterValue(UserName));
  // Two entries are enough to tell one person from several. A third match makes the server report
  // the size limit, which is refused like two.
  rc = Search(ld.get(), s.SearchBase, filter, {"displayName", "cn", s.GroupAttribute}, deadline, 2,
              found);
  if (rc == LDAP_SIZELIMIT_EXCEEDED || rc == LDAP_NO_SUCH_OBJECT) return refused;
  if (rc != LDAP_SUCCESS) return Unavailable(uri, "search", rc);
  if (ldap_count_entries(ld.get(), found.get()) != 1) return refused;  // nobody, or not one person
  LDAPMessage* entry = ldap_first_entry(ld.get(), found.get());
  char* dn = ldap_get_dn(ld.get(), entry);
  if (!dn) return refused;
  TvixDirectoryAnswer a;
  a.Dn = dn;
  ldap_memfree(dn);
  a.FullName = FirstValue(ld.get(), entry, "displayName");
  if (a.FullName.empty()) a.FullName = FirstValue(ld.get(), entry, "cn");

  std::vector<TGroup> groups;
  // This attribute carries only DNs, so the short name is taken from the first part of each.
  for (const std::string& g : Values(ld.get(), entry, s.GroupAttribute))
    groups.push_back({g, FirstRdnValue(g)});
  if (!s.GroupBase.empty()) {
    TMessage res;
    const std::string gf = ReplaceAll(s.GroupFilter, "%d", EscapeFilterValue(a.Dn));
    rc = Search(ld.get(), s.GroupBase, gf, {"cn"}, deadline, 0, res);
    // A group base that does not exist counts as no further groups. Other errors end the check,
    // because going on with an incomplete list could wrongly deny membership or permissions.
    if (rc != LDAP_SUCCESS && rc != LDAP_NO_SUCH_OBJECT)
      return Unavailable(uri, "group search", rc);
    for (LDAPMessage* e = ldap_first_entry(ld.get(), res.get()); e;
         e = ldap_next_entry(ld.get(), e)) {
      char* gdn = ldap_get_dn(ld.get(), e);
      TGroup g{gdn ? gdn : "", FirstValue(ld.get(), e, "cn")};
      if (gdn) ldap_memfree(gdn);
      if (g.Name.empty()) g.Name = FirstRdnValue(g.Dn);
      groups.push_back(std::move(g));
    }
  }

  // Last, as it changes who the connection speaks for.
  Arm(ld.get(), deadline);
  berval cred{static_cast<ber_len_t>(Password.size()), const_cast<char*>(Password.data())};
  // Binds with the DN the search found, not with the typed name.
  rc = ldap_sasl_bind_s(ld.get(), a.Dn.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
  // An error that does not point to an unusable server counts as a refusal, so an unexpected code,
  // such as one for a locked account, cannot let anybody in.
  if (rc == LDAP_INVALID_CREDENTIALS || (rc != LDAP_SUCCESS && !Unreachable(rc))) return refused;
  if (rc != LDAP_SUCCESS) return Unavailable(uri, "bind", rc);

  if (!s.RequiredGroup.empty()) {
    bool member = false;
    // Compared with the directory's own DNs and names, before GroupMap is applied, so
    // RequiredGroup must not be given as a mapped name.
    for (const TGroup& g : groups) member = member || Names(g, s.RequiredGroup);
    if (!member) {
      a.Outcome = TvixDirectoryAnswer::daNotMember;
      return a;
    }
  }
  // A group can come from both the attribute and the search, and several can map to one name. The
  // first spelling is kept: "Staff" followed by "staff" gives just "Staff".
  std::unordered_set<std::string> seen;
  auto add = [&](const std::string& name) {
    if (!name.empty() && seen.insert(cmp::FoldCase(name)).second) a.Groups.push_back(name);
  };
  for (const TGroup& g : groups) {
    bool mapped = false;
    // The loop does not stop at a match, so one directory group can stand for several of the
    // manager's groups. A mapped group does not also add its own name.
    for (const auto& [from, to] : s.GroupMap)
      if (Names(g, from)) {
        add(to);
        mapped = true;
      }
    if (!mapped) add(g.Name);
  }
  a.Outcome = TvixDirectoryAnswer::daAccepted;
  return a;
}

// Works in two steps: the names are first turned into the group table's own spelling, then the
// permission rows of those groups are collected. A permission granted by two groups appears twice
// in the result.
std::vector<std::string> DirectoryGroupPermissions(TvixGroupBindary& Groups,
                                                   const std::vector<std::string>& Names) {
  std::vector<std::string> out;
  TvixGroupAccessBindary& access = *Groups.GetGroupPermissions();
  db::TDataSet* groupTable = Groups.DataSet();
  db::TDataSet* accessTable = access.DataSet();
  if (!groupTable || !accessTable || Names.empty()) return out;
  std::vector<std::string> spelled;  // as the group table spells them
  for (const std::string& name : Names)
    if (Groups.Locate(name))
      spelled.push_back(Groups.FieldByName(Groups.GetGroupNameField())->AsString());
  if (spelled.empty()) return out;
  const std::string& field = access.GetGroupNameField();
  // One LocateAny call is given at most kMaxLocateAny keys, so longer lists go in slices. If that
  // limit were 100, 250 names would be looked up as 0 to 99, 100 to 199 and 200 to 249.
  for (size_t from = 0; from < spelled.size(); from += db::TDataSet::kMaxLocateAny) {
    const size_t to = std::min(spelled.size(), from + db::TDataSet::kMaxLocateAny);
    const std::vector<db::TVariant> keys(spelled.begin() + from, spelled.begin() + to);
    for (bool at = accessTable->LocateAny(field, keys, db::loNone); at;
         at = accessTable->LocateNext()) {
      const std::string g = accessTable->FieldByName(field)->AsString();
      // Takes a row only when its group name equals one of this slice exactly, letter case
      // included. This is why the names were replaced by the group table's spelling first.
      if (std::find(spelled.begin() + from, spelled.begin() + to, g) != spelled.begin() + to)
        out.push_back(accessTable->FieldByName(access.GetPermissionField())->AsString());
    }
  }
  return out;
}

}  // namespace sec
