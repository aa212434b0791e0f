// SPDX-License-Identifier: MIT
#pragma once
// The back channel to an identity provider: one HTTP(S) request with a deadline, the server's
// certificate checked. Plain values in and out; the HTTP library stays in the source.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace sec {

// What a provider answered; Status 0 with Error set when no answer came in time.
struct TvixHttpAnswer {
  long Status = 0;
  std::string Body;
  std::string Error;  // for the operator's log; never holds a secret
};

// A request to a provider.
struct TvixHttpRequest {
  std::string Url;
  // Form fields (application/x-www-form-urlencoded); empty: a GET.
  std::vector<std::pair<std::string, std::string>> Form;
  // HTTP Basic credentials (client id and secret, each form-encoded as the standard asks).
  std::string BasicUser, BasicPassword;
  std::chrono::milliseconds Timeout{3000};
  // PEM file of the CAs that may sign the provider's certificate; empty: the system's.
  std::string CaFile;
  size_t MaxBody = 1 << 20;
};

// Sends Request and waits at most its timeout, connecting included. Never raises.
TvixHttpAnswer HttpExchange(const TvixHttpRequest& Request);

// Value percent-encoded for a query or form (unreserved characters kept, space as %20).
std::string FormEncode(const std::string& Value);

}  // namespace sec
