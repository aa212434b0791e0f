// SPDX-License-Identifier: MIT
#include "core/uOidcHttp.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace sec {

namespace {

// Sends one blocking HTTP request through libcurl and returns its outcome as plain values.
// HttpExchange builds the form text with FormEncode and sets up a fresh handle; during the
// transfer, Collect gathers the answer into a TBody on the stack. A failed transfer leaves Status
// at 0 and fills Error, while an HTTP error such as 404 counts as an answer and reaches the caller
// in Status with its body.
struct TCurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct TBody {
  std::string Text;
  size_t Max;
  bool Over = false;
};

// libcurl may call this many times in one transfer, so the limit covers what is already held plus
// the new chunk. With Max 1048576 and 1048000 bytes held, a chunk of 576 just fits and one of 577
// is refused whole.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<TBody*>(user);
  const size_t n = size * count;
  if (body->Text.size() + n > body->Max) {
    body->Over = true;
    return 0;  // aborts the transfer
  }
  body->Text.append(data, n);
  return n;
}

}  // namespace

std::string FormEncode(const std::string& Value) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a byte above 127 read as negative would index hex out of range. '/' is 0x2F
  // and becomes %2F.
  for (unsigned char c : Value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

TvixHttpAnswer HttpExchange(const TvixHttpRequest& Request) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  TvixHttpAnswer answer;
  std::unique_ptr<CURL, TCurlFree> curl(curl_easy_init());
  if (!curl) {
    answer.Error = "the HTTP client could not start";
    return answer;
  }
  CURL* c = curl.get();
  TBody body{{}, Request.MaxBody};
  std::string form;
  for (const auto& [name, value] : Request.Form) {
    if (!form.empty()) form += '&';
    form += FormEncode(name) + "=" + FormEncode(value);
  }
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, Request.Url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A 302 comes back as the answer itself, so the form and credentials are not sent on to the
  // address it names.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for the resolver
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(Request.Timeout.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(Request.Timeout.count()));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!Request.CaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, Request.CaFile.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "korvel-oidc");
  struct curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  if (!Request.Form.empty()) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl does not copy this buffer: form must stay alive and unchanged until
    // curl_easy_perform returns.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, form.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
  }
  std::string user, password;
  if (!Request.BasicUser.empty()) {
    // Encoding turns a ':' in the user into %3A, so it cannot be taken for the separator before
    // the password.
    user = FormEncode(Request.BasicUser);
    password = FormEncode(Request.BasicPassword);
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
  }
  const CURLcode rc = curl_easy_perform(c);
  curl_slist_free_all(headers);
  if (rc != CURLE_OK) {
    // Over is asked first, since the abort by Collect would otherwise be reported as a plain write
    // error.
    answer.Error = body.Over ? "the answer is larger than allowed"
                             : std::string(error[0] ? error : curl_easy_strerror(rc));
    return answer;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.Status);
  answer.Body = std::move(body.Text);
  return answer;
}

}  // namespace sec
