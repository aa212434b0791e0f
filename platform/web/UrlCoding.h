#pragma once
// Percent-encoding of URLs and form bodies, in both directions.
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
// Escapes every byte but letters, digits and "-_.~".
std::string UrlEncode(std::string_view s);

}  // namespace web::http
