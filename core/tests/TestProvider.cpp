// SPDX-License-Identifier: MIT
#include "TestProvider.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "core/uOidc.h"
#include "core/uOidcHttp.h"
#include "core/uPasskey.h"
#include "TestIssuer.h"

namespace sectest {

// Runs a tiny HTTP server on a loopback port, with one background thread taking one connection at
// a time. Serve reads and splits a request, Answer decides the reply, and Serve writes it and
// closes the connection. Codes enter FCodes through AddCode or the /auth endpoint and leave it at
// /token. FMu guards the codes, the key set and the request counts, which tests and the server
// thread share. The public fields other than FailWith are set by tests without that lock, so they
// should be in place before a request needs them.
TTestProvider::TTestProvider() {
  FListen = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port was left at zero, so the system picks a free one and getsockname reads it back. Tests
  // running side by side therefore do not collide.
  if (FListen < 0 || bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(FListen, 16) != 0 || getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("the test provider cannot listen");
  // Issuer() builds its URL from FPort, so the port must be known before the discovery document is
  // filled.
  FPort = ntohs(a.sin_port);
  Discovery = {{"issuer", Issuer()},
               {"authorization_endpoint", Issuer() + "/auth"},
               {"token_endpoint", Issuer() + "/token"},
               {"jwks_uri", Issuer() + "/jwks"},
               {"end_session_endpoint", Issuer() + "/session/end"},
               {"authorization_response_iss_parameter_supported", true}};
  // Started last, because Serve uses the listening socket at once.
  FThread = std::thread([this] { Serve(); });
}

TTestProvider::~TTestProvider() {
  // Serve looks at the flag at least every 50 ms while idle, so the join ends soon. The socket is
  // closed only after it, as the thread may still be polling it.
  FStop = true;
  FThread.join();
  close(FListen);
}

void TTestProvider::SetJwks(std::string Jwks) {
  std::lock_guard lock(FMu);
  FJwks = std::move(Jwks);
}

void TTestProvider::AddCode(const std::string& Code, const std::string& Verifier,
                            const std::string& IdToken) {
  std::lock_guard lock(FMu);
  // The challenge stays empty, so /token compares the verifier itself. Adding the same code again
  // replaces the earlier entry.
  FCodes[Code] = {Verifier, "", IdToken};
}

int TTestProvider::Requests(const std::string& Path) {
  std::lock_guard lock(FMu);
  return FRequests[Path];
}

void TTestProvider::Serve() {
  while (!FStop) {
    pollfd p{FListen, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const int c = accept(FListen, nullptr, nullptr);
    if (c < 0) continue;
    std::string in;
    char buf[4096];
    size_t headerEnd = std::string::npos, need = 0;
    // Reads until the headers and the announced body are in: with headerEnd at 100 and a
    // Content-Length of 30, that is 134 bytes. Two seconds of silence, a closed connection or a
    // read error also end the loop, so a stuck client cannot hold up the thread for good.
    while (true) {
      pollfd q{c, POLLIN, 0};
      if (poll(&q, 1, 2000) <= 0) break;
      const ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
      if (headerEnd == std::string::npos && (headerEnd = in.find("\r\n\r\n")) != std::string::npos) {
        // Only a match before the blank line counts, so the same words inside a body are ignored.
        // The 16 skips the header name, colon and space.
        const size_t cl = in.find("Content-Length: ");
        need = cl != std::string::npos && cl < headerEnd ? std::stoul(in.substr(cl + 16)) : 0;
      }
      if (headerEnd != std::string::npos && in.size() >= headerEnd + 4 + need) break;
    }
    if (headerEnd == std::string::npos) {
      close(c);
      continue;
    }
    const std::string head = in.substr(0, headerEnd);
    const size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    const std::string method = head.substr(0, sp1);
    const std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    std::map<std::string, std::string> headers;
    // at stands on the line break before each header, beginning with the one that ends the request
    // line, which is thus skipped. The last header has no break after it, so end becomes npos and
    // stops the loop.
    for (size_t at = head.find("\r\n"); at != std::string::npos;) {
      const size_t end = head.find("\r\n", at + 2);
      const std::string line = head.substr(at + 2, end == std::string::npos ? end : end - at - 2);
      const size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
      }
      at = end;
    }
    int status = 200;
    std::string location;
    const std::string body =
        Answer(method, path, headers, in.substr(headerEnd + 4), status, location);
    const std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\n" +
                            (location.empty() ? "" : "Location: " + location + "\r\n") +
                            "Content-Type: application/json\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    (void)!write(c, out.data(), out.size());
    close(c);
  }
}

std::string TTestProvider::Answer(const std::string& Method, const std::string& Path,
                                  const std::map<std::string, std::string>& Headers,
                                  const std::string& Body, int& Status,
                                  std::string& Location) {
  std::lock_guard lock(FMu);
  const size_t q = Path.find('?');
  const std::string query = q == std::string::npos ? std::string() : Path.substr(q + 1);
  // Counted without the query and before FailWith is looked at, so failed requests show up in
  // Requests too.
  ++FRequests[Path.substr(0, q)];
  if (FailWith) {
    Status = FailWith;
    return "{}";
  }
  if (Method == "GET" && Path == "/.well-known/openid-configuration") return Discovery.dump();
  if (Method == "GET" && Path == "/jwks") return FJwks;
  // Without a Signer there is nobody to sign the ID token, and the request falls through to the
  // 404.
  if (Method == "GET" && Path.starts_with("/auth?") && Signer) {
    auto p = sec::ParseQuery(query);
    if (p["client_id"] != ClientId || p["response_type"] != "code" ||
        p["code_challenge_method"] != "S256") {
      Status = 400;
      return R"({"error":"invalid_request"})";
    }
    // A copy, so Person stays as the test set it. The claims assigned below win over any of the
    // same name in Person.
    nlohmann::json claims = Person;
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    claims["iss"] = Issuer();
    claims["aud"] = ClientId;
    claims["iat"] = now;
    claims["exp"] = now + 300;
    claims["nonce"] = p["nonce"];
    // With no codes outstanding and the state "abcdefghij" this gives "code-1-abcdefgh".
    const std::string code = "code-" + std::to_string(FCodes.size() + 1) + "-" + p["state"].substr(0, 8);
    // Here only the challenge is known, so /token has to hash the verifier it receives before
    // comparing.
    FCodes[code] = {"", p["code_challenge"], Signer->Sign(claims)};
    Status = 302;
    Location = p["redirect_uri"] + "?code=" + sec::FormEncode(code) +
               "&state=" + sec::FormEncode(p["state"]) + "&iss=" + sec::FormEncode(Issuer());
    return "{}";
  }
  if (Method == "POST" && Path == "/token") {
    auto form = sec::ParseQuery(Body);
    auto auth = Headers.find("authorization");
    const std::string basic =
        "Basic " + [&] {
          // Standard base64 of "id:secret", as HTTP Basic spells it.
          std::string b = sec::Base64UrlEncode(ClientId + ":" + ClientSecret);
          // Turns the URL alphabet back into the standard one and pads to a multiple of four: the
          // default "app:app-secret" is 14 bytes, needing 19 digits and one "=".
          for (char& ch : b) ch = ch == '-' ? '+' : ch == '_' ? '/' : ch;
          while (b.size() % 4) b += '=';
          return b;
        }();
    auto code = FCodes.find(form["code"]);
    // The client is checked before the code, so wrong credentials give 401 and leave the code
    // usable. A wrong verifier below does not use it up either.
    if (auth == Headers.end() || auth->second != basic) {
      Status = 401;
      return R"({"error":"invalid_client"})";
    }
    if (code == FCodes.end() || form["grant_type"] != "authorization_code" ||
        (!code->second.Verifier.empty() && code->second.Verifier != form["code_verifier"]) ||
        (!code->second.Challenge.empty() &&
         code->second.Challenge != sec::PkceChallenge(form["code_verifier"]))) {
      Status = 400;
      return R"({"error":"invalid_grant"})";
    }
    // Copies the ID token out before the erase destroys the entry.
    nlohmann::json answer = {{"access_token", "at"}, {"token_type", "Bearer"},
                             {"id_token", code->second.IdToken}, {"expires_in", 300}};
    FCodes.erase(code);  // a code is good once
    return answer.dump();
  }
  Status = 404;
  return "{}";
}

}  // namespace sectest
