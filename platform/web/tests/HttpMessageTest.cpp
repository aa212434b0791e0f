// SPDX-License-Identifier: MIT
// The HTTP layer's pure parts: URL coding and the response writer.
#include <gtest/gtest.h>

#include "platform/web/ResponseWriter.h"
#include "platform/web/UrlCoding.h"

using namespace web::http;

// Checks URL decoding, encoding and form parsing on plain strings, then the exact bytes
// WriteResponse produces from a response and its wire options. Both decoders run over one table,
// because they accept the same input and differ in the plus sign: "a+b%20c" becomes "a b c" in a
// form and "a+b c" in a path.
TEST(UrlCodingTest, DecodesFormAndPathComponents) {
  struct Case {
    const char* in;
    bool ok;
    const char* form;  // UrlDecode
    const char* path;  // UrlDecodePath
  } cases[] = {
      {"plain", true, "plain", "plain"},
      {"a+b%20c", true, "a b c", "a+b c"},
      {"%C3%A9%2f%2F", true, "\xC3\xA9//", "\xC3\xA9//"},
      {"%41", true, "A", "A"},
      {"", true, "", ""},
      {"%", false, "", ""},
      {"%4", false, "", ""},
      {"x%G1", false, "", ""},
      {"%1g", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string form, path;
    EXPECT_EQ(UrlDecode(c.in, form), c.ok) << c.in;
    EXPECT_EQ(UrlDecodePath(c.in, path), c.ok) << c.in;
    // After a failed decode the output is not compared, so callers should not rely on it.
    if (c.ok) {
      EXPECT_EQ(form, c.form) << c.in;
      EXPECT_EQ(path, c.path) << c.in;
    }
  }
}

TEST(UrlCodingTest, EncodeRoundTripsEveryByte) {
  std::string all;
  // The counter is an int because a char could not reach 256 and the loop would not end.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  std::string encoded = UrlEncode(all);
  EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                      "0123456789-_.~%"),
            std::string::npos);
  std::string back;
  ASSERT_TRUE(UrlDecode(encoded, back));
  EXPECT_EQ(back, all);
  // A space becomes %20, not a plus, so both decoders read it back.
  EXPECT_EQ(UrlEncode("a b&c=d"), "a%20b%26c%3Dd");
}

TEST(UrlCodingTest, ParsesFormBodies) {
  std::vector<std::pair<std::string, std::string>> f;
  // The empty piece between the two ampersands is skipped, and a name without an equals sign gets
  // an empty value.
  ASSERT_TRUE(ParseUrlEncoded("a=1&&b=x+y&flag&c=%3D", f));
  std::vector<std::pair<std::string, std::string>> want = {
      {"a", "1"}, {"b", "x y"}, {"flag", ""}, {"c", "="}};
  EXPECT_EQ(f, want);
  // One bad escape, in a value or a name, rejects the whole body.
  EXPECT_FALSE(ParseUrlEncoded("a=1&b=%zz", f));
  EXPECT_FALSE(ParseUrlEncoded("%=1", f));
}

TEST(ResponseWriterTest, WritesStatusHeadersAndBody) {
  TResponse r = TResponse::Text(404, "gone");
  r.Headers.emplace_back("X-A", "1");
  EXPECT_EQ(WriteResponse(r, {}),
            "HTTP/1.1 404 Not Found\r\nServer: ks\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "X-A: 1\r\nContent-Length: 4\r\n\r\ngone");

  struct Case {
    // In order: a HEAD request, keeping the connection open, and the HTTP version as 10 or 11.
    // Version 1.1 persists by default, so it needs a header just to close, while 1.0 needs one to
    // stay open.
    TWireOptions options;
    const char* connection;  // the Connection header, or null
    bool body;
  } cases[] = {
      {{false, true, 11}, nullptr, true},
      {{false, true, 10}, "keep-alive", true},
      {{false, false, 11}, "close", true},
      {{true, true, 11}, nullptr, false},  // HEAD: the length, no body
  };
  for (const Case& c : cases) {
    std::string out = WriteResponse(r, c.options);
    // The 4 keeps the blank line in the head, so what follows is exactly the body.
    std::string head = out.substr(0, out.find("\r\n\r\n") + 4);
    EXPECT_NE(head.find("Content-Length: 4\r\n"), std::string::npos);
    bool hasConnection = head.find("Connection:") != std::string::npos;
    EXPECT_EQ(hasConnection, c.connection != nullptr);
    if (c.connection) {
      EXPECT_NE(head.find(std::string("Connection: ") + c.connection + "\r\n"), std::string::npos);
    }
    EXPECT_EQ(out.substr(head.size()), c.body ? "gone" : "");
  }
}

// CR and LF are removed and the rest is kept, so the injected cookie text stays inside the
// Location value.
TEST(ResponseWriterTest, HandlerTextCannotSplitHeaders) {
  TResponse r = TResponse::Redirect("/x\r\nSet-Cookie: evil=1");
  r.Headers.emplace_back("X-\nB", "v\r\n\r\nbody");
  std::string out = WriteResponse(r, {});
  EXPECT_EQ(out,
            "HTTP/1.1 303 See Other\r\nServer: ks\r\nLocation: /xSet-Cookie: evil=1\r\n"
            "X-B: vbody\r\nContent-Length: 0\r\n\r\n");
}
