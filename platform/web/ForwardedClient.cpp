// SPDX-License-Identifier: MIT
#include "platform/web/ForwardedClient.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "platform/components/TextUtils.h"

namespace web {

namespace {

constexpr const char* kUnknown = "unknown";

// One hop as the chosen header tells it.
struct THop {
  std::string For;    // as written, quotes taken off
  std::string Proto;  // empty when not said
};

// Splits at sep outside double quotes; a backslash in quotes escapes the next character.
std::vector<std::string_view> SplitOutsideQuotes(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quoted && c == '\\') {
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == sep) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(s.substr(start));
  return out;
}

std::string Unquote(std::string_view v) {
  std::string t = cmp::Trim(v);
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return t;
  std::string out;
  for (size_t i = 1; i + 1 < t.size(); ++i) {
    if (t[i] == '\\' && i + 2 < t.size()) ++i;
    out += t[i];
  }
  return out;
}

// Every value of the headers of that name, all lines as one comma-separated list.
std::vector<std::string_view> ListOf(const http::TRequest& req, std::string_view name) {
  std::vector<std::string_view> out;
  for (const auto& [k, v] : req.Headers) {
    if (!cmp::SameText(k, name)) continue;
    for (std::string_view item : SplitOutsideQuotes(v, ',')) out.push_back(item);
  }
  return out;
}

std::vector<THop> XForwardedHops(const http::TRequest& req) {
  std::vector<THop> hops;
  for (std::string_view item : ListOf(req, "X-Forwarded-For")) hops.push_back({cmp::Trim(item), {}});
  // Proxies that append their protocol line up with the addresses; one that sets a single
  // value speaks for the nearest hop only.
  std::vector<std::string_view> protos = ListOf(req, "X-Forwarded-Proto");
  if (protos.size() == hops.size()) {
    for (size_t i = 0; i < hops.size(); ++i) hops[i].Proto = cmp::Trim(protos[i]);
  } else if (!hops.empty() && !protos.empty()) {
    hops.back().Proto = cmp::Trim(protos.back());
  }
  return hops;
}

std::vector<THop> ForwardedHops(const http::TRequest& req) {
  std::vector<THop> hops;
  for (std::string_view element : ListOf(req, "Forwarded")) {
    THop hop;
    for (std::string_view pair : SplitOutsideQuotes(element, ';')) {
      size_t eq = pair.find('=');
      if (eq == std::string_view::npos) continue;
      std::string name = cmp::Trim(pair.substr(0, eq));
      if (cmp::SameText(name, "for")) hop.For = Unquote(pair.substr(eq + 1));
      if (cmp::SameText(name, "proto")) hop.Proto = Unquote(pair.substr(eq + 1));
    }
    hops.push_back(std::move(hop));
  }
  return hops;
}

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

bool ParseForwardedHeader(std::string_view name, TForwardedHeader& out) {
  if (cmp::SameText(name, "x-forwarded-for")) {
    out = TForwardedHeader::XForwardedFor;
    return true;
  }
  if (cmp::SameText(name, "forwarded")) {
    out = TForwardedHeader::Forwarded;
    return true;
  }
  return false;
}

std::string CanonicalAddress(std::string_view text) {
  std::string t = cmp::Trim(text);
  if (!t.empty() && t.front() == '[') {
    size_t close = t.find(']');
    if (close == std::string::npos) return "";
    t = t.substr(1, close - 1);
  } else if (std::count(t.begin(), t.end(), ':') == 1) {
    t = t.substr(0, t.find(':'));  // IPv4 with a port
  }
  char buf[INET6_ADDRSTRLEN];
  in_addr v4{};
  if (inet_pton(AF_INET, t.c_str(), &v4) == 1)
    return inet_ntop(AF_INET, &v4, buf, sizeof buf) ? std::string(buf) : "";
  in6_addr v6{};
  if (inet_pton(AF_INET6, t.c_str(), &v6) != 1) return "";
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4, &v6.s6_addr[12], 4);
    return inet_ntop(AF_INET, &v4, buf, sizeof buf) ? std::string(buf) : "";
  }
  return inet_ntop(AF_INET6, &v6, buf, sizeof buf) ? std::string(buf) : "";
}

std::vector<std::string> CanonicalAddresses(const std::vector<std::string>& addresses) {
  std::vector<std::string> out;
  for (const std::string& a : addresses) {
    std::string c = CanonicalAddress(a);
    if (!c.empty() && !Contains(out, c)) out.push_back(c);
  }
  return out;
}

TForwardedClient ForwardedClient(const http::TRequest& req, const std::vector<std::string>& trusted,
                                 TForwardedHeader header) {
  std::string peer = CanonicalAddress(req.RemoteAddress);
  if (peer.empty()) peer = req.RemoteAddress;
  TForwardedClient client{peer, req.Secure};
  if (trusted.empty() || !Contains(trusted, peer)) return client;
  std::vector<THop> hops =
      header == TForwardedHeader::Forwarded ? ForwardedHops(req) : XForwardedHops(req);
  if (hops.empty()) {
    // The proxy itself asks (a health check), or forwards without saying whom.
    return client;
  }
  size_t i = hops.size();
  std::string address;
  while (i-- > 0) {
    address = CanonicalAddress(hops[i].For);
    if (address.empty() || !Contains(trusted, address) || i == 0) break;
  }
  client.Address = address.empty() ? kUnknown : address;
  client.Secure = cmp::SameText(hops[i].Proto, "https");
  return client;
}

}  // namespace web
