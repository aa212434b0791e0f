// SPDX-License-Identifier: MIT
#include "platform/web/UrlCoding.h"

namespace web::http {

namespace {

// Turns percent-encoded text into bytes and back, and walks form bodies pair by pair. One strict
// decoder serves both public decoding functions, which differ in whether '+' becomes a blank. The
// body walker cuts at '&' and '=' before it decodes, so an escaped %26 or %3D stays inside its
// name or value.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Decode(std::string_view in, bool plusIsBlank, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+' && plusIsBlank) {
      out += ' ';
    } else if (c == '%') {
      // Both digits must lie inside the input: "%4" has size 2 and fails, "%41" has size 3 and
      // gives 4 * 16 + 1 = 65, 'A'.
      if (i + 2 >= in.size()) return false;
      int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return true;
}

}  // namespace

bool UrlDecode(std::string_view in, std::string& out) { return Decode(in, true, out); }

bool UrlDecodePath(std::string_view in, std::string& out) { return Decode(in, false, out); }

bool ForEachUrlEncoded(std::string_view body,
                       const std::function<bool(std::string& name, std::string& value)>& field) {
  std::string k, v;
  while (!body.empty()) {
    size_t amp = body.find('&');
    std::string_view part = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    if (part.empty()) continue;
    size_t eq = part.find('=');
    // Without '=', eq is npos and the whole part is the name, with an empty value.
    if (!UrlDecode(part.substr(0, eq), k)) return false;
    v.clear();
    if (eq != std::string_view::npos && !UrlDecode(part.substr(eq + 1), v)) return false;
    if (!field(k, v)) return false;
  }
  return true;
}

size_t CountUrlEncoded(std::string_view body, size_t limit) {
  size_t n = 0;
  // Stops one past the limit: "a&b&c&d" with limit 2 gives 3, enough to tell it is over.
  while (!body.empty() && n <= limit) {
    size_t amp = body.find('&');
    if (amp != 0) ++n;
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return n;
}

bool ParseUrlEncoded(std::string_view body, std::vector<std::pair<std::string, std::string>>& out) {
  out.clear();
  return ForEachUrlEncoded(body, [&out](std::string& k, std::string& v) {
    // Moving out is fine, as both strings are cleared before their next use.
    out.emplace_back(std::move(k), std::move(v));
    return true;
  });
}

std::string UrlEncode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes above 127 index the digit table with 0 to 15.
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace web::http
