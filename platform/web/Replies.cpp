// SPDX-License-Identifier: MIT
#include "platform/web/Replies.h"

#include <nlohmann/json.hpp>

#include "platform/web/EventProtocol.h"
#include "platform/web/Html.h"

namespace web {

using http::TResponse;

namespace {

// Builds the standard answers to requests: error pages, JSON for asynchronous posts, and the 503
// for a busy session. ErrorAnswer picks between page and JSON, and TooManyRequests builds on it.
// HTML answers take the full set of page headers, while JSON ones set only the caching and
// content-type headers.
constexpr const char* kPageCsp =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "frame-ancestors 'none'; form-action 'self'; base-uri 'none'";

}  // namespace

void AddPageHeaders(TResponse& r) {
  r.Headers.emplace_back("Cache-Control", "no-store");
  r.Headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.Headers.emplace_back("X-Frame-Options", "DENY");
  r.Headers.emplace_back("Referrer-Policy", "same-origin");
  // The policy has no script-src, so default-src 'self' governs scripts and inline ones do not
  // run; inline styles do.
  r.Headers.emplace_back("Content-Security-Policy", kPageCsp);
}

TResponse ErrorPage(int status, const std::string& message) {
  TResponse r;
  r.Status = status;
  r.Body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Error</title></head><body>"
           "<p>" + HtmlEscape(message) + "</p><p><a href=\"/\">Back</a></p></body></html>";
  AddPageHeaders(r);
  return r;
}

TResponse JsonAnswer(int status, const nlohmann::json& j) {
  TResponse r;
  r.Status = status;
  r.ContentType = "application/json";
  // The replace handler substitutes invalid UTF-8; the default one would throw from dump.
  r.Body = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  r.Headers.emplace_back("Cache-Control", "no-store");
  r.Headers.emplace_back("X-Content-Type-Options", "nosniff");
  return r;
}

TResponse ErrorAnswer(bool async, int status, const std::string& message) {
  return async ? JsonAnswer(status, {{wire::kAnswerError, message}}) : ErrorPage(status, message);
}

TResponse TooManyRequests(bool async) {
  TResponse r =
      ErrorAnswer(async, 503, "Too many requests at once for this session; try again shortly");
  // Added after the answer is built, so both forms carry it.
  r.Headers.emplace_back("Retry-After", "1");
  return r;
}

}  // namespace web
