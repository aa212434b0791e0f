// SPDX-License-Identifier: MIT
#include "platform/web/HttpMessage.h"

namespace web::http {

namespace {

// Folds only A to Z and ignores the locale, so "Cookie" equals "cookie", while bytes outside ASCII
// must match exactly.
bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// The view points into Headers, so it is valid only while this request lives and its headers stay
// unchanged.
std::string_view TRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : Headers)
    if (IEquals(k, name)) return v;
  return {};
}

std::string TRequest::Cookie(std::string_view name) const {
  for (const auto& [k, v] : Headers) {
    // Skips to the next header instead of stopping, so several Cookie headers are searched in
    // order and the first match wins.
    if (!IEquals(k, "cookie")) continue;
    std::string_view rest = v;
    while (!rest.empty()) {
      size_t semi = rest.find(';');
      std::string_view part = rest.substr(0, semi);
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      size_t eq = part.find('=');
      // Cookie names are case-sensitive, unlike header names. Only the first '=' splits, so
      // "a=b=c" gives "b=c" for "a".
      if (eq != std::string_view::npos && part.substr(0, eq) == name)
        return std::string(part.substr(eq + 1));
    }
  }
  return {};
}

TResponse TResponse::Text(int status, std::string body) {
  TResponse r;
  r.Status = status;
  r.ContentType = "text/plain; charset=utf-8";
  r.Body = std::move(body);
  return r;
}

TResponse TResponse::Redirect(std::string location) {
  TResponse r;
  r.Status = 303;
  // No body is sent, so the default HTML type is cleared.
  r.ContentType.clear();
  r.Headers.emplace_back("Location", std::move(location));
  return r;
}

}  // namespace web::http
