// SPDX-License-Identifier: MIT
#pragma once
// TStaticFiles: the internal files at their addresses, and the wwwroot folder under "/files/".
// A request's path reaches the file system only as plain names inside the folder: no "..", no
// hidden files, nothing a link leads out of the folder to.
#include "platform/web/HttpMessage.h"

namespace web {

class TIWServerControllerBase;

class TStaticFiles {
 public:
  // The controller (not owned, outlives this) gives the folder and the cache time.
  explicit TStaticFiles(const TIWServerControllerBase& controller) : FController(controller) {}

  // The file at the request's path, or 404.
  http::TResponse Serve(const http::TRequest& req) const;

 private:
  http::TResponse WwwRoot(std::string_view encoded) const;

  const TIWServerControllerBase& FController;
};

}  // namespace web
