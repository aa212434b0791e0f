// SPDX-License-Identifier: MIT
#pragma once
// The one writer of HTTP answers: a response value becomes the bytes sent on the wire.
#include <string>

#include "platform/web/HttpMessage.h"

namespace web::http {

// How a response goes on the wire: HEAD, keep-alive, the request's HTTP version.
struct TWireOptions {
  bool Head = false;       // answering HEAD: the length of the body is sent, the body is not
  bool KeepAlive = true;   // false: "Connection: close"
  unsigned Version = 11;   // of the request; an HTTP/1.0 client is told it may keep alive
};

// The status line, the headers and the body of `r`. CR and LF are removed from header names
// and values, so no text of a handler can start another header or the body.
std::string WriteResponse(const TResponse& r, const TWireOptions& options);
// The status line and the headers only, up to the blank line; the body follows them unchanged.
std::string WriteResponseHead(const TResponse& r, const TWireOptions& options);

// The reason phrase of a status code ("Not Found"); "Unknown" for a code it does not know.
const char* ReasonPhrase(int status);

}  // namespace web::http
