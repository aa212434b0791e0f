#include "platform/web/Post.h"

#include "platform/components/TextUtils.h"
#include "platform/web/UrlCoding.h"

namespace web {

bool DecodePost(std::string_view body, TPostedEvent& out, std::string& error,
                TPostRefusal* why) {
  out = TPostedEvent();
  auto refuse = [&](TPostRefusal kind, const char* message) {
    out = TPostedEvent();
    error = message;
    if (why) *why = kind;
    return false;
  };
  if (http::CountUrlEncoded(body, kMaxPostFields) > kMaxPostFields)
    return refuse(TPostRefusal::TooManyFields, "The form data has too many fields");
  bool utf8 = true;
  bool ok = http::ForEachUrlEncoded(body, [&](std::string& name, std::string& value) {
    if (!cmp::IsValidUtf8(name) || !cmp::IsValidUtf8(value)) return utf8 = false;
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
        out.Params.push_back(std::move(value));
      }
      return true;  // unknown protocol fields are ignored
    }
    out.Values[std::move(name)] = std::move(value);
    return true;
  });
  if (!utf8) return refuse(TPostRefusal::Malformed, "Form data must be UTF-8 text");
  if (!ok) return refuse(TPostRefusal::Malformed, "Malformed form data");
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
  for (const std::string& p : event.Params) field(wire::kFieldParam, p);
  for (const auto& [name, value] : event.Values) field(name, value);
  return out;
}

}  // namespace web
