// SPDX-License-Identifier: MIT
#pragma once
// A small identity provider on a loopback port for tests of the back channel: its discovery
// document, its keys, an authorization endpoint that signs Person in at once (no login page)
// and redirects back with a code, and a token endpoint that gives each code once, to the PKCE
// verifier and client it was issued for. Logging in at a real provider in a browser is the
// end-to-end tests'.
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace sectest {

class TTestSigner;

// The loopback provider; serves on its own thread until destroyed.
class TTestProvider {
 public:
  TTestProvider();
  ~TTestProvider();

  std::string Issuer() const { return "http://127.0.0.1:" + std::to_string(FPort); }
  // The discovery document served; tests may change it before the first request.
  nlohmann::json Discovery;
  // The key set served at /jwks.
  void SetJwks(std::string Jwks);
  // A code the token endpoint exchanges once for IdToken, when the request carries Verifier's
  // PKCE verifier and the client's credentials.
  void AddCode(const std::string& Code, const std::string& Verifier, const std::string& IdToken);
  std::string ClientId = "app", ClientSecret = "app-secret";
  // Who /auth signs in: the ID token's claims beside iss, aud, exp, iat and nonce; signed by
  // Signer (which the key set must hold).
  nlohmann::json Person;
  const TTestSigner* Signer = nullptr;
  int Requests(const std::string& Path);
  // Answers every request with this status (0: normally).
  std::atomic<int> FailWith{0};

 private:
  void Serve();
  std::string Answer(const std::string& Method, const std::string& Path,
                     const std::map<std::string, std::string>& Headers, const std::string& Body,
                     int& Status, std::string& Location);

  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::mutex FMu;
  std::string FJwks;
  struct TCode {
    std::string Verifier, Challenge, IdToken;
  };
  std::map<std::string, TCode> FCodes;
  std::map<std::string, int> FRequests;
  std::thread FThread;
};

}  // namespace sectest
