// SPDX-License-Identifier: MIT
#pragma once
// The web server's stock answers: the headers every page carries, error pages, and the JSON
// answers of asynchronous events.
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/web/HttpMessage.h"

namespace web {

// No caching, no sniffing, no framing, and a content security policy that runs only our own
// scripts.
void AddPageHeaders(http::TResponse& r);
// A small page with the (escaped) message and a link back to the start.
http::TResponse ErrorPage(int status, const std::string& message);
http::TResponse JsonAnswer(int status, const nlohmann::json& j);
// An error for a page (async: false) or for the script ({"error": message}).
http::TResponse ErrorAnswer(bool async, int status, const std::string& message);
// 503 with Retry-After: the session has as many requests running or waiting as it may.
http::TResponse TooManyRequests(bool async);

}  // namespace web
