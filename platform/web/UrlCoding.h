// SPDX-License-Identifier: MIT
#pragma once
// Percent-encoding of URLs and form bodies, in both directions.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web::http {

// Decodes a form or query component ('+' is a blank). False on a malformed escape.
bool UrlDecode(std::string_view in, std::string& out);
// Decodes a path ('+' stays as it is). False on a malformed escape.
bool UrlDecodePath(std::string_view in, std::string& out);
// Splits "a=1&b=2" into decoded pairs; false on a malformed escape.
bool ParseUrlEncoded(std::string_view body, std::vector<std::pair<std::string, std::string>>& out);
// Calls field(name, value) for each decoded pair in turn, holding one pair at a time; false on a
// malformed escape or when field returns false (decoding stops there).
bool ForEachUrlEncoded(std::string_view body,
                       const std::function<bool(std::string& name, std::string& value)>& field);
// The non-empty "name=value" parts of the body, counted no further than `limit` + 1.
size_t CountUrlEncoded(std::string_view body, size_t limit);
// Escapes every byte but letters, digits and "-_.~".
std::string UrlEncode(std::string_view s);

}  // namespace web::http
