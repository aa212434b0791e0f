// SPDX-License-Identifier: MIT
#pragma once
// A small identity provider on a loopback port for the core's tests of the back channel: its
// discovery document, its keys and a token endpoint that gives each code it was told of once,
// to the PKCE verifier and client that code was issued for. The browser's side (the login page,
// redirects) is the end-to-end tests' real provider's.
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace sectest {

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
  int Requests(const std::string& Path);
  // Answers every request with this status (0: normally).
  std::atomic<int> FailWith{0};

 private:
  void Serve();
  std::string Answer(const std::string& Method, const std::string& Path,
                     const std::map<std::string, std::string>& Headers, const std::string& Body,
                     int& Status);

  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::mutex FMu;
  std::string FJwks;
  struct TCode {
    std::string Verifier, IdToken;
  };
  std::map<std::string, TCode> FCodes;
  std::map<std::string, int> FRequests;
  std::thread FThread;
};

}  // namespace sectest
