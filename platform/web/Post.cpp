// SPDX-License-Identifier: MIT
#include "platform/web/Post.h"

#include <charconv>

#include "platform/components/TextUtils.h"
#include "platform/web/UrlCoding.h"

namespace web {

// Turns a posted form body into a TPostedEvent and back. Decoding counts the fields first, then
// walks them once: names starting with '$' fill the protocol members, and the others become
// control values. Every refusal goes through one lambda that empties the event, so a caller never
// sees a half-decoded one. EncodePost writes the same fields in the order token, event, options,
// parameters, values.
bool DecodePost(std::string_view body, TPostedEvent& out, std::string& error,
                TPostRefusal* why) {
  out = TPostedEvent();
  auto refuse = [&](TPostRefusal kind, const char* message) {
    out = TPostedEvent();
    error = message;
    if (why) *why = kind;
    return false;
  };
  // Exactly 4000 fields pass; 4001 are refused.
  if (http::CountUrlEncoded(body, kMaxPostFields) > kMaxPostFields)
    return refuse(TPostRefusal::TooManyFields, "The form data has too many fields");
  // This message stands when the walk fails without the callback having set a more specific one.
  const char* problem = "Malformed form data";
  bool ok = http::ForEachUrlEncoded(body, [&](std::string& name, std::string& value) {
    if (!cmp::IsValidUtf8(name) || !cmp::IsValidUtf8(value)) {
      problem = "Form data must be UTF-8 text";
      return false;
    }
    if (!name.empty() && name[0] == '$') {
      if (name == wire::kFieldToken) {
        out.Token = std::move(value);
      } else if (name == wire::kFieldEvent) {
        out.Control = std::move(value);
      } else if (name == wire::kFieldKind) {
        out.Kind = std::move(value);
      } else if (name == wire::kFieldAsync) {
        out.Async = value == "1";
      } else if (name == wire::kFieldParam) {
        // Repeated parameters add up in order, while for the other protocol fields the last one
        // wins.
        out.Params.push_back(std::move(value));
      } else if (name == wire::kFieldVersion) {
        uint64_t v = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
        // from_chars stops at the first non-digit, so "12x" yields 12 with end short of the text
        // and is refused; a number beyond 64 bits sets ec.
        if (ec != std::errc() || end != value.data() + value.size() || value.empty()) {
          problem = "Malformed page version";
          return false;
        }
        out.Version = v;
      } else if (name == wire::kFieldEdited) {
        out.Edited = value == "1";
      } else if (name == wire::kFieldConfirm) {
        out.Confirmed = std::move(value);
      }
      return true;  // unknown protocol fields are ignored
    }
    // A name posted twice keeps its last value.
    out.Values[std::move(name)] = std::move(value);
    return true;
  });
  if (!ok) return refuse(TPostRefusal::Malformed, problem);
  return true;
}

std::string EncodePost(const TPostedEvent& event) {
  std::string out;
  auto field = [&out](std::string_view name, std::string_view value) {
    if (!out.empty()) out += '&';
    out += http::UrlEncode(name);
    out += '=';
    out += http::UrlEncode(value);
  };
  field(wire::kFieldToken, event.Token);
  field(wire::kFieldEvent, event.Control);
  field(wire::kFieldKind, event.Kind);
  if (event.Async) field(wire::kFieldAsync, "1");
  // Tests presence, not value, so version 0 is still sent.
  if (event.Version) field(wire::kFieldVersion, std::to_string(*event.Version));
  if (event.Edited) field(wire::kFieldEdited, "1");
  if (!event.Confirmed.empty()) field(wire::kFieldConfirm, event.Confirmed);
  for (const std::string& p : event.Params) field(wire::kFieldParam, p);
  for (const auto& [name, value] : event.Values) field(name, value);
  return out;
}

}  // namespace web
