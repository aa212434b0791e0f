// SPDX-License-Identifier: MIT
#include "platform/web/InternalFiles.h"

#include "platform/components/Resources.h"
#include "platform/components/TextUtils.h"

namespace web {

TIWInternalFiles gInternalFiles;

void TIWInternalFiles::Add(std::string_view resourceName, std::string_view address) {
  std::string key = cmp::FoldCase(resourceName);
  cmp::TWriterLock lock(FMu);
  // Registering a name again must first drop its old address from the reverse map, or Find would
  // go on serving the resource there. Both maps change under one writer lock, so readers never see
  // them half updated.
  if (auto it = FAddressByResource.find(key); it != FAddressByResource.end())
    FResourceByAddress.erase(it->second);
  FAddressByResource[key] = std::string(address);
  FResourceByAddress[std::string(address)] = key;
}

std::optional<TInternalFile> TIWInternalFiles::Find(std::string_view address) const {
  std::string resource;
  {
    cmp::TReaderLock lock(FMu);
    auto it = FResourceByAddress.find(address);
    if (it == FResourceByAddress.end()) return std::nullopt;
    // Copied so that the lock can be released before the resource is looked up.
    resource = it->second;
  }
  auto data = cmp::FindResource(resource);
  if (!data) return std::nullopt;
  // The type follows the extension of the address, not that of the resource name.
  return TInternalFile{*data, ContentTypeFor(address)};
}

std::optional<std::string> TIWInternalFiles::AddressOf(std::string_view resourceName) const {
  cmp::TReaderLock lock(FMu);
  auto it = FAddressByResource.find(cmp::FoldCase(resourceName));
  if (it == FAddressByResource.end()) return std::nullopt;
  return it->second;
}

std::string ContentTypeFor(std::string_view path) {
  // Built once, on first use. The transparent comparator lets a lookup take a string view.
  static const std::map<std::string, std::string, std::less<>> kTypes = {
      {"css", "text/css; charset=utf-8"},
      {"gif", "image/gif"},
      {"htm", "text/html; charset=utf-8"},
      {"html", "text/html; charset=utf-8"},
      {"ico", "image/x-icon"},
      {"jpeg", "image/jpeg"},
      {"jpg", "image/jpeg"},
      {"js", "text/javascript; charset=utf-8"},
      {"json", "application/json"},
      {"pdf", "application/pdf"},
      {"png", "image/png"},
      {"svg", "image/svg+xml"},
      {"ttf", "font/ttf"},
      {"txt", "text/plain; charset=utf-8"},
      {"webp", "image/webp"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"xml", "application/xml"},
  };
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory: in "/v1.2/readme" the dot is at 3 and the
  // slash at 5, so the file has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  // Only the last extension counts, so "a.tar.gz" looks up "gz", which is not in the table and
  // gets the fallback type.
  auto it = kTypes.find(cmp::LowerCaseAscii(path.substr(dot + 1)));
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

}  // namespace web
