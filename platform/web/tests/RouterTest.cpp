// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/web/Router.h"

using namespace web;
using web::http::TRequest;
using web::http::TResponse;

// Sends a table of requests through one router holding exact and prefix routes, and checks status,
// body and Allow header. Each handler answers with its own name, so the body shows which route was
// chosen. The path selects the route first; the method is then looked up only there.
TEST(RouterTest, ExactPathBeatsLongestPrefixAndWrongMethodsGet405) {
  TRouter router;
  auto answer = [](std::string name) {
    return [name](const TRequest&) { return TResponse::Text(200, name); };
  };
  router.Add("GET", "/", answer("page"));
  router.Add("POST", "/", answer("event"));
  router.AddPrefix("GET", "/", answer("file"));
  router.AddPrefix("HEAD", "/", answer("file"));
  // Takes no HEAD, so HEAD /api/users gets 405 with Allow "GET" although the shorter prefix "/"
  // accepts HEAD.
  router.AddPrefix("GET", "/api/", answer("api"));

  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* body;   // 200
    const char* allow;  // 405
  } cases[] = {
      {"GET", "/", 200, "page", nullptr},
      {"POST", "/", 200, "event", nullptr},
      {"HEAD", "/", 405, nullptr, "GET, POST"},  // an exact path does not fall back
      {"GET", "/x.css", 200, "file", nullptr},
      {"HEAD", "/x.css", 200, "file", nullptr},
      {"DELETE", "/x.css", 405, nullptr, "GET, HEAD"},
      {"GET", "/api/users", 200, "api", nullptr},
      {"HEAD", "/api/users", 405, nullptr, "GET"},
  };
  for (const Case& c : cases) {
    TRequest req;
    req.Method = c.method;
    req.Path = c.path;
    TResponse r = router.Route(req);
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    EXPECT_EQ(r.Status, c.status);
    if (c.body) {
      EXPECT_EQ(r.Body, c.body);
    }
    if (c.allow) {
      // Must be fatal: indexing Headers[0] on an empty list is undefined.
      ASSERT_EQ(r.Headers.size(), 1u);
      EXPECT_EQ(r.Headers[0], std::make_pair(std::string("Allow"), std::string(c.allow)));
    }
  }

  // No path matches here, hence 404 and not 405.
  TRouter empty;
  TRequest req;
  req.Method = "GET";
  req.Path = "/";
  EXPECT_EQ(empty.Route(req).Status, 404);
}
