// SPDX-License-Identifier: MIT
// Which address and protocol a request is believed to come from, for every shape of
// forwarding header a proxy chain or a client can produce.
#include <gtest/gtest.h>

#include "platform/web/ForwardedClient.h"

namespace {

using web::ForwardedClient;
using web::TForwardedHeader;

// Runs a table of peers and forwarding headers through ForwardedClient and compares the address
// and the secure flag it returns. Each row gives the peer, the header lines in arrival order and
// which header the caller has chosen; one trusted proxy list serves all rows. Hops count from the
// right, the end the nearest proxy appends to, so what a client wrote further left cannot decide
// the result. A second test covers the address canonicaliser, which also builds the trusted list,
// and the parser that turns a header name into the enum used in the rows.
struct TCase {
  const char* Name;
  std::string Peer;
  web::http::THeaders Headers;
  TForwardedHeader Header;
  // "unknown" where the deciding hop is not an address: the walk stops there and does not fall
  // back to an entry further left.
  std::string Client;
  // True needs "https" paired with the deciding hop; a row without a protocol expects false.
  bool Secure;
};

const std::vector<std::string> kTrusted = web::CanonicalAddresses({"10.0.0.1", "10.0.0.2", "::1"});
constexpr auto XFF = TForwardedHeader::XForwardedFor;
constexpr auto FWD = TForwardedHeader::Forwarded;

TEST(ForwardedClientTest, TheRightmostUntrustedEntryIsTheClient) {
  const TCase cases[] = {
      {"untrusted peer: headers ignored", "198.51.100.9",
       {{"X-Forwarded-For", "203.0.113.7"}, {"X-Forwarded-Proto", "https"}}, XFF, "198.51.100.9",
       false},
      {"trusted peer, one entry", "10.0.0.1", {{"X-Forwarded-For", "203.0.113.7"}}, XFF,
       "203.0.113.7", false},
      // The client's own line comes first, the proxy's appended line second.
      {"client's line before the proxy's", "10.0.0.1",
       {{"X-Forwarded-For", "1.2.3.4"}, {"X-Forwarded-For", "203.0.113.7"}}, XFF, "203.0.113.7",
       false},
      {"client's entries in the same line", "10.0.0.1",
       {{"x-forwarded-for", "1.2.3.4, 5.6.7.8,203.0.113.7"}}, XFF, "203.0.113.7", false},
      {"two trusted proxies in a row", "10.0.0.1",
       {{"X-Forwarded-For", "1.2.3.4, 203.0.113.7, 10.0.0.2"}}, XFF, "203.0.113.7", false},
      {"all trusted: the leftmost", "10.0.0.1", {{"X-Forwarded-For", "10.0.0.2, 10.0.0.1"}}, XFF,
       "10.0.0.2", false},
      {"no header: the proxy itself", "10.0.0.1", {}, XFF, "10.0.0.1", false},
      {"garbage where the client should be", "10.0.0.1",
       {{"X-Forwarded-For", "203.0.113.7, <script>"}}, XFF, "unknown", false},
      {"ports and brackets taken off", "10.0.0.1",
       {{"X-Forwarded-For", "[2001:db8::1]:4711, 203.0.113.7:5000"}}, XFF, "203.0.113.7", false},
      {"v4-mapped peer is the trusted proxy", "::ffff:10.0.0.1",
       {{"X-Forwarded-For", "::FFFF:203.0.113.7"}}, XFF, "203.0.113.7", false},
      {"proto set once speaks for the nearest hop", "10.0.0.1",
       {{"X-Forwarded-For", "1.2.3.4, 203.0.113.7"}, {"X-Forwarded-Proto", "https"}}, XFF,
       "203.0.113.7", true},
      {"client-sent proto before the proxy's", "10.0.0.1",
       {{"X-Forwarded-Proto", "https"},
        {"X-Forwarded-For", "203.0.113.7"},
        {"X-Forwarded-Proto", "http"}},
       XFF, "203.0.113.7", false},
      {"appended protos line up with the hops", "10.0.0.1",
       {{"X-Forwarded-For", "203.0.113.7, 10.0.0.2"}, {"X-Forwarded-Proto", "https, http"}}, XFF,
       "203.0.113.7", true},
      {"Forwarded ignored when X-Forwarded-For is chosen", "10.0.0.1",
       {{"Forwarded", "for=1.2.3.4"}, {"X-Forwarded-For", "203.0.113.7"}}, XFF, "203.0.113.7",
       false},
      {"Forwarded: rightmost untrusted with its own proto", "10.0.0.1",
       {{"Forwarded", "for=1.2.3.4;proto=https"},
        {"Forwarded", "for=203.0.113.7;proto=http, For=\"10.0.0.2\";proto=https"}},
       FWD, "203.0.113.7", false},
      {"Forwarded: quoted IPv6 with a port", "::1",
       {{"Forwarded", "for=\"[2001:db8:cafe::17]:4711\";proto=https;by=_x"}}, FWD,
       "2001:db8:cafe::17", true},
      {"Forwarded: a quoted comma does not split", "10.0.0.1",
       {{"Forwarded", "for=203.0.113.7;host=\"a,b\""}}, FWD, "203.0.113.7", false},
      {"Forwarded: obfuscated hop", "10.0.0.1", {{"Forwarded", "for=1.2.3.4, for=_hidden"}}, FWD,
       "unknown", false},
      {"Forwarded: element without for=", "10.0.0.1",
       {{"Forwarded", "for=1.2.3.4, proto=https"}}, FWD, "unknown", true},
      {"X-Forwarded-For ignored when Forwarded is chosen", "10.0.0.1",
       {{"X-Forwarded-For", "1.2.3.4"}}, FWD, "10.0.0.1", false},
  };
  for (const TCase& c : cases) {
    web::http::TRequest req;
    req.RemoteAddress = c.Peer;
    req.Headers = c.Headers;
    web::TForwardedClient got = ForwardedClient(req, kTrusted, c.Header);
    // The row's name is the only clue to which case failed, as all rows share these two checks.
    EXPECT_EQ(got.Address, c.Client) << c.Name;
    EXPECT_EQ(got.Secure, c.Secure) << c.Name;
  }
}

// The empty string is the answer for text that is not a literal address, host names included.
TEST(ForwardedClientTest, AddressesAndHeaderNamesParse) {
  EXPECT_EQ(web::CanonicalAddress(" 127.000.0.1 "), "");  // leading zeros are not an address
  EXPECT_EQ(web::CanonicalAddress("[::1]:80"), "::1");
  EXPECT_EQ(web::CanonicalAddress("2001:DB8:0:0::1"), "2001:db8::1");
  EXPECT_EQ(web::CanonicalAddress("proxy.example"), "");
  // The invalid "x" and the repeated address are both dropped, so three entries become one.
  EXPECT_EQ(web::CanonicalAddresses({"10.0.0.1", "x", "10.0.0.1"}),
            std::vector<std::string>{"10.0.0.1"});
  TForwardedHeader h{};
  EXPECT_TRUE(web::ParseForwardedHeader("FORWARDED", h));
  EXPECT_EQ(h, FWD);
  // Parsed after the other name into the same variable, so the next check cannot pass on a
  // leftover value.
  EXPECT_TRUE(web::ParseForwardedHeader("x-forwarded-for", h));
  EXPECT_EQ(h, XFF);
  EXPECT_FALSE(web::ParseForwardedHeader("X-Real-IP", h));
}

}  // namespace
