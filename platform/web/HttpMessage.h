// SPDX-License-Identifier: MIT
#pragma once
// The request and answer values that pass between the HTTP layer and its handler.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web::http {

using THeaders = std::vector<std::pair<std::string, std::string>>;

// A request as the handler sees it: method, target, headers, body and the peer.
struct TRequest {
  std::string Method;  // upper case as sent
  std::string Target;  // path and query as sent
  std::string Path;    // the target before '?', not decoded
  std::string Query;   // after '?', not decoded
  THeaders Headers;
  std::string Body;
  std::string RemoteAddress;
  bool Secure = false;  // came over TLS

  // The first header of that name (ignoring case), or empty.
  std::string_view Header(std::string_view name) const;
  // The value of a cookie in the Cookie header, or empty.
  std::string Cookie(std::string_view name) const;
};

// A handler's answer: status, content type, headers and body.
struct TResponse {
  int Status = 200;
  std::string ContentType = "text/html; charset=utf-8";
  THeaders Headers;
  std::string Body;
  bool Close = false;  // close the connection after this answer

  static TResponse Text(int status, std::string body);
  static TResponse Redirect(std::string location);
};

using THandler = std::function<TResponse(const TRequest&)>;
// Told of an answer the HTTP layer made itself (a malformed or oversized request, a full
// queue), with what was read of the request (Method and Path empty when nothing was) and how
// long it took, so it can be logged like the handler's answers.
using TOwnAnswerLog = std::function<void(const TRequest&, const TResponse&, std::chrono::microseconds)>;

}  // namespace web::http
