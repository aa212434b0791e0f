// SPDX-License-Identifier: MIT
#pragma once
// TRouter: picks a request's handler by path and method. A path given exactly wins over the
// longest matching prefix; a path with handlers but none for the method gets 405 naming the
// methods it allows; a path with none gets 404. Routes are added before serving starts; Route
// may then run on many threads at once.
#include <string>
#include <vector>

#include "platform/web/HttpMessage.h"

namespace web {

class TRouter {
 public:
  void Add(std::string method, std::string path, http::THandler handler);
  void AddPrefix(std::string method, std::string prefix, http::THandler handler);

  http::TResponse Route(const http::TRequest& req) const;

 private:
  struct TRoute {
    std::string Method;
    std::string Path;
    bool Prefix;
    http::THandler Handler;
  };
  std::vector<TRoute> FRoutes;
};

}  // namespace web
