// SPDX-License-Identifier: MIT
#include "platform/web/ResponseWriter.h"

#include <string_view>

namespace web::http {

namespace {

// Turns a response value into HTTP/1.1 bytes. WriteResponse takes the head from WriteResponseHead
// and appends the body unless a HEAD request is being answered. The response's content type,
// header names and header values go through AppendHeader to AppendClean, which drops CR and LF, so
// a value "a\r\nB: 1" leaves as "aB: 1" on a single line. Nothing here keeps state between calls.
void AppendClean(std::string& out, std::string_view v) {
  for (char c : v)
    if (c != '\r' && c != '\n') out += c;
}

void AppendHeader(std::string& out, std::string_view name, std::string_view value) {
  AppendClean(out, name);
  out += ": ";
  AppendClean(out, value);
  out += "\r\n";
}

}  // namespace

const char* ReasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    // A status outside the table still gets a complete status line: 299 is written as "HTTP/1.1
    // 299 Unknown".
    default: return "Unknown";
  }
}

std::string WriteResponse(const TResponse& r, const TWireOptions& options) {
  std::string out = WriteResponseHead(r, options);
  if (!options.Head) out.append(r.Body);
  return out;
}

std::string WriteResponseHead(const TResponse& r, const TWireOptions& options) {
  std::string out;
  out.reserve(256);
  out.append("HTTP/1.1 ").append(std::to_string(r.Status)).append(" ");
  out.append(ReasonPhrase(r.Status)).append("\r\n");
  out.append("Server: ks\r\n");
  if (!r.ContentType.empty()) AppendHeader(out, "Content-Type", r.ContentType);
  for (const auto& [k, v] : r.Headers) AppendHeader(out, k, v);
  // Counted from Body even when the body is left out, so a HEAD answer carries the length of
  // whatever the handler put in Body.
  out.append("Content-Length: ").append(std::to_string(r.Body.size())).append("\r\n");
  // HTTP/1.1 connections persist by default, so version 11 with KeepAlive gets no Connection
  // header; version 10 is below 11 and is told keep-alive.
  if (!options.KeepAlive)
    out.append("Connection: close\r\n");
  else if (options.Version < 11)
    out.append("Connection: keep-alive\r\n");
  out.append("\r\n");
  return out;
}

}  // namespace web::http
