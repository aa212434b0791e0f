// SPDX-License-Identifier: MIT
#pragma once
// The page side of the protocol tests: what a page carries for its posts (its hidden fields, the
// token among them) and events posted from it the way the browser runtime posts them, the
// names taken from wire::. Header only, so the load programs use it without the server library.
//
//   TPageClient b(port);
//   b.Load();                                                // GET /, keeps the page
//   b.Async("edName", wire::kKindKeyUp, "edName=x");         // 200 and what changed
//   b.Full("btLogin", wire::kKindClick, "edName=x&edPass=y");  // 303; b.Load() shows the result
//   TPageFields old = b.Page();  ...  b.Http().Request("POST", "/", old.Post("btLogin", "click"));
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HttpClient.h"
#include "platform/web/EventProtocol.h"

namespace webtest {

// Percent-encodes a value of a posted form, as a browser does.
inline std::string FormEncode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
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

// The hidden fields of one page, in page order: what every post from that page carries.
class TPageFields {
 public:
  // The hidden inputs of a page's HTML (none when it is not a page), and the questions its
  // controls ask before their events.
  static TPageFields Of(const std::string& html) {
    static const std::regex input("<input\\b[^>]*>");
    static const std::regex asking(std::string("<[a-z]+\\b[^>]*\\s") + web::wire::kAttrConfirm +
                                   "=\"[^>]*>");
    TPageFields f;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), input);
         it != std::sregex_iterator(); ++it) {
      const std::string tag = it->str();
      if (Attr(tag, "type") != "hidden") continue;
      f.FItems.emplace_back(Attr(tag, "name"), Attr(tag, "value"));
    }
    for (auto it = std::sregex_iterator(html.begin(), html.end(), asking);
         it != std::sregex_iterator(); ++it) {
      const std::string tag = it->str();
      std::string control = Attr(tag, web::wire::kAttrFor);  // as the runtime names it
      if (control.empty()) control = Attr(tag, "name");
      if (control.empty()) control = Attr(tag, "id");
      f.FQuestions.emplace_back(std::move(control), Attr(tag, web::wire::kAttrConfirm));
    }
    return f;
  }

  // The field's value; empty when the page has none of that name.
  std::string Get(std::string_view name) const {
    for (const auto& [n, v] : FItems)
      if (n == name) return v;
    return {};
  }
  std::string Token() const { return Get(web::wire::kFieldToken); }
  // Sets a field (adding it when missing): a test's forged or stale value.
  TPageFields& Set(std::string_view name, std::string value) {
    for (auto& [n, v] : FItems)
      if (n == name) {
        v = std::move(value);
        return *this;
      }
    FItems.emplace_back(std::string(name), std::move(value));
    return *this;
  }
  const std::vector<std::pair<std::string, std::string>>& Items() const { return FItems; }
  // What the page asks before the control's event; empty when it asks nothing.
  std::string Question(std::string_view control) const {
    for (const auto& [c, q] : FQuestions)
      if (c == control) return q;
    return {};
  }

  // The body of an event posted from this page: the page's fields, the event's (with the yes to
  // the question the page asks first, as a person answers it), then values, which come encoded
  // as they stand ("edName=J%C3%BCrgen") so a test can send malformed ones.
  std::string Post(std::string_view control, std::string_view kind, std::string_view values = "",
                   bool async = false, const std::vector<std::string>& params = {}) const {
    namespace wire = web::wire;
    std::string out;
    auto field = [&out](std::string_view name, std::string_view value) {
      if (!out.empty()) out += '&';
      out += FormEncode(name) + "=" + FormEncode(value);
    };
    for (const auto& [n, v] : FItems) field(n, v);
    field(wire::kFieldEvent, control);
    field(wire::kFieldKind, kind);
    if (async) field(wire::kFieldAsync, "1");
    if (std::string q = Question(control); !q.empty()) field(wire::kFieldConfirm, q);
    for (const std::string& p : params) field(wire::kFieldParam, p);
    if (!values.empty()) (out += '&') += values;
    return out;
  }

 private:
  // An attribute's value as the page's writer escaped it, unescaped.
  static std::string Attr(const std::string& tag, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(tag, m, std::regex("\\s" + name + "=\"([^\"]*)\""))) return {};
    std::string v = m[1], out;
    static const std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    for (size_t i = 0; i < v.size();) {
      bool done = false;
      for (auto [entity, c] : kEntities)
        if (v.compare(i, entity.size(), entity) == 0) {
          out += c;
          i += entity.size();
          done = true;
          break;
        }
      if (!done) out += v[i++];
    }
    return out;
  }

  std::vector<std::pair<std::string, std::string>> FItems;
  std::vector<std::pair<std::string, std::string>> FQuestions;  // control, question
};

// One browser session: the HTTP client with its cookie, and the last page it loaded.
class TPageClient {
 public:
  // source: the loopback address to connect from, to stand for another client.
  explicit TPageClient(uint16_t port, const char* source = nullptr) : FHttp(port, source) {}

  // Loads a page; a 200 answer becomes the page the next posts come from.
  THttpReply Load(const std::string& target = "/", const std::string& headers = "") {
    THttpReply r = FHttp.Request("GET", target, "", headers);
    if (r.status == 200) {
      FHtml = r.body;
      FPage = TPageFields::Of(r.body);
    }
    return r;
  }
  const std::string& Html() const { return FHtml; }
  const TPageFields& Page() const { return FPage; }
  std::string Token() const { return FPage.Token(); }

  // An asynchronous event from the last page: its status and JSON.
  THttpReply Async(std::string_view control, std::string_view kind, std::string_view values = "",
                   const std::vector<std::string>& params = {}, const std::string& headers = "") {
    return FHttp.Request("POST", "/", FPage.Post(control, kind, values, true, params),
                         AsyncHeader() + headers);
  }
  // A full submit from the last page: its answer (a redirect to the page, normally). The page
  // it leads to is the next Load.
  THttpReply Full(std::string_view control, std::string_view kind = web::wire::kKindClick,
                  std::string_view values = "", const std::vector<std::string>& params = {},
                  const std::string& headers = "") {
    return FHttp.Request("POST", "/", FPage.Post(control, kind, values, false, params), headers);
  }

  // The header line that marks a post asynchronous.
  static std::string AsyncHeader() { return std::string(web::wire::kHeaderAsync) + ": 1\r\n"; }

  THttpClient& Http() { return FHttp; }
  // "NAME=value" of the session cookie as last set.
  std::string& Cookie() { return FHttp.cookie; }
  const std::string& Cookie() const { return FHttp.cookie; }

 private:
  THttpClient FHttp;
  std::string FHtml;
  TPageFields FPage;
};

}  // namespace webtest
