// SPDX-License-Identifier: MIT
#pragma once
// Decoding of a posted page: the form's token, the event (control, kind, asynchronous or not),
// its parameters and every control's value. Field names starting with '$' belong to the
// protocol (wire::kField...); control names cannot start with it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/Control.h"
#include "platform/web/EventProtocol.h"

namespace web {

// A decoded post: the form token, the event's control and kind, and the posted values.
struct TPostedEvent {
  std::string Token;
  std::string Control;  // the control's HTML name
  std::string Kind;     // wire::kKindClick, ...
  bool Async = false;
  std::vector<std::string> Params;  // "name=value" lines ($param fields)
  TPostedValues Values;
  // The version of the page the post was made from; a client that sends none is judged by
  // the token alone.
  std::optional<uint64_t> Version;
  bool Edited = false;    // the page held edits the person made since it was shown
  std::string Confirmed;  // the question the person answered yes to, when one was asked
};

// More fields than any page posts: such a body is refused before any of it is decoded, so its
// decoding never holds more than a few times the body.
inline constexpr size_t kMaxPostFields = 4000;

// Why a post could not be decoded: its form (400), or its number of fields (413).
enum class TPostRefusal { Malformed, TooManyFields };

// Decodes an application/x-www-form-urlencoded body. On failure returns false with a message
// for the client (a malformed escape, text that is not UTF-8, a version that is no number, more
// than kMaxPostFields fields) and, when asked, why.
bool DecodePost(std::string_view body, TPostedEvent& out, std::string& error,
                TPostRefusal* why = nullptr);

// Encodes an event as the browser runtime posts it: the protocol fields, the parameters, then
// the values. DecodePost gives the same event back.
std::string EncodePost(const TPostedEvent& event);

}  // namespace web
