// SPDX-License-Identifier: MIT
#include "platform/web/StaticFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/web/InternalFiles.h"
#include "platform/web/ServerController.h"
#include "platform/web/UrlCoding.h"

namespace web {

namespace fs = std::filesystem;
using http::TResponse;

namespace {

// Answers a request from one of two sources: a table of internal files looked up by the request
// path as it stands, then a folder on disk for paths that begin with "/files/". A disk path is
// decoded, checked as text, resolved to its canonical form and checked again before the file is
// opened. Each refusal gives the same 404, so the answer does not tell a forbidden path from a
// missing file. Both sources build their answer, with its cache time, in one helper.
TResponse NotFound() { return TResponse::Text(404, "Not found"); }

TResponse FileAnswer(std::string contentType, std::string body, int64_t cacheMinutes) {
  TResponse r;
  r.ContentType = std::move(contentType);
  r.Body = std::move(body);
  // max-age counts seconds and the setting minutes: 5 becomes "max-age=300".
  r.Headers.emplace_back("Cache-Control", "max-age=" + std::to_string(cacheMinutes * 60));
  r.Headers.emplace_back("X-Content-Type-Options", "nosniff");
  return r;
}

// Plain relative names only: no empty or hidden segment (so no ".."), no NUL or backslash.
bool PlainRelativePath(std::string_view rel) {
  if (rel.empty()) return false;
  while (true) {
    size_t slash = rel.find('/');
    std::string_view seg = rel.substr(0, slash);
    // "css/site.css" passes; "/a", "a//b" and "a/" each have an empty segment and fail.
    if (seg.empty() || seg[0] == '.' || seg.find('\\') != std::string_view::npos ||
        seg.find('\0') != std::string_view::npos)
      return false;
    if (slash == std::string_view::npos) return true;
    rel = rel.substr(slash + 1);
  }
}

}  // namespace

TResponse TStaticFiles::Serve(const http::TRequest& req) const {
  if (auto f = gInternalFiles.Find(req.Path))
    return FileAnswer(f->ContentType, std::string(f->Data), FController.GetCacheExpiry());
  constexpr std::string_view kFiles = "/files/";
  if (req.Path.rfind(kFiles, 0) == 0) return WwwRoot(std::string_view(req.Path).substr(kFiles.size()));
  return NotFound();
}

TResponse TStaticFiles::WwwRoot(std::string_view encoded) const {
  std::string rel;
  // The check must see the decoded text, or an escaped "%2e%2e" would pass as a plain name.
  if (!http::UrlDecodePath(encoded, rel) || !PlainRelativePath(rel)) return NotFound();
  std::string folder = FController.GetContentPath();
  if (folder.empty()) folder = ProgramPaths().Static + "wwwroot";
  std::error_code ec;
  fs::path root = fs::canonical(folder, ec);
  if (ec) return NotFound();
  // Canonical, so a link that leads outside the folder is seen as outside.
  fs::path file = fs::canonical(root / rel, ec);
  if (ec) return NotFound();
  // The comparison goes by whole path components, so a root of /srv/www does not match
  // /srv/www2/a. The file is inside only when every component of the root was matched.
  auto [rootEnd, fileIt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  if (rootEnd != root.end() || !fs::is_regular_file(file, ec)) return NotFound();
  std::ifstream in(file, std::ios::binary);
  if (!in) return NotFound();
  std::ostringstream ss;
  ss << in.rdbuf();
  return FileAnswer(ContentTypeFor(rel), ss.str(), FController.GetCacheExpiry());
}

}  // namespace web
