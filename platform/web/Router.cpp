// SPDX-License-Identifier: MIT
#include "platform/web/Router.h"

namespace web {

using http::TRequest;
using http::TResponse;

// Keeps routes in the order they were added and answers a request in two passes: the first picks
// one winning path, the second looks for the method among that path's routes only. A method
// missing there gets 405 even if a shorter prefix offers it.
void TRouter::Add(std::string method, std::string path, http::THandler handler) {
  FRoutes.push_back({std::move(method), std::move(path), false, std::move(handler)});
}

void TRouter::AddPrefix(std::string method, std::string prefix, http::THandler handler) {
  FRoutes.push_back({std::move(method), std::move(prefix), true, std::move(handler)});
}

TResponse TRouter::Route(const TRequest& req) const {
  // The routes of the best matching path: the exact one, else the longest prefix.
  const std::string* best = nullptr;
  bool bestExact = false;
  for (const TRoute& r : FRoutes) {
    bool exact = !r.Prefix && req.Path == r.Path;
    bool prefix = r.Prefix && req.Path.compare(0, r.Path.size(), r.Path) == 0;
    if (!exact && !prefix) continue;
    if (!best || (exact && !bestExact) ||
        (exact == bestExact && r.Path.size() > best->size())) {
      best = &r.Path;
      bestExact = exact;
    }
  }
  if (!best) return TResponse::Text(404, "Not found");
  std::string allow;
  for (const TRoute& r : FRoutes) {
    // Prefix == bestExact marks a route of the other kind, so an exact "/" and a prefix "/" keep
    // separate method lists.
    if (r.Prefix == bestExact || r.Path != *best) continue;
    if (r.Method == req.Method) return r.Handler(req);
    allow += (allow.empty() ? "" : ", ") + r.Method;
  }
  TResponse r = TResponse::Text(405, "Method not allowed");
  r.Headers.emplace_back("Allow", allow);
  return r;
}

}  // namespace web
