// SPDX-License-Identifier: MIT
#pragma once
// The client a request came from when it passed through proxies we trust. Every line of the
// forwarding header counts as one list, in order; each proxy appends the peer it saw, so the
// rightmost entry that is not one of our proxies is the last address nobody we trust could
// have been told by the client. Whatever a client wrote to the left of it is never believed.
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/HttpMessage.h"

namespace web {

// Which header the trusted proxies write: X-Forwarded-For (with X-Forwarded-Proto) or
// RFC 7239 Forwarded (for= and proto=). Only the chosen one is read, so a client cannot slip
// in the other one past a proxy that does not remove it.
enum class TForwardedHeader { XForwardedFor, Forwarded };

// Parses "x-forwarded-for" or "forwarded" (ignoring case); false for anything else.
bool ParseForwardedHeader(std::string_view name, TForwardedHeader& out);

// The client address and scheme a request came with, as the proxies we trust reported them.
struct TForwardedClient {
  std::string Address;  // canonical text form (IPv4-mapped IPv6 as IPv4), or "unknown"
  bool Secure = false;  // the client reached the hop that saw it over HTTPS
};

// The addresses of trusted proxies in canonical form; entries that are not addresses are
// dropped.
std::vector<std::string> CanonicalAddresses(const std::vector<std::string>& addresses);

// Canonical text form of an address, with brackets and a port taken off ("[::1]:80",
// "10.0.0.1:80"); empty when it is none.
std::string CanonicalAddress(std::string_view text);

// The request's client. From a peer that is not in trusted (canonical, as above) the peer
// itself with the connection's own security; from a trusted one, the rightmost entry of the
// chosen header that is not trusted (the leftmost when all are; the peer when there is none).
// When that entry is not an address (Forwarded's "unknown" and obfuscated names, or garbage)
// the client is "unknown": nothing to its left is believed either.
TForwardedClient ForwardedClient(const http::TRequest& req, const std::vector<std::string>& trusted,
                                 TForwardedHeader header);

}  // namespace web
