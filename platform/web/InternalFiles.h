// SPDX-License-Identifier: MIT
#pragma once
// The internal-files registry: resources embedded at build time, served at an address. Shared
// by every session; it locks itself.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/components/Mutex.h"

namespace web {

// A served resource: its bytes and content type.
struct TInternalFile {
  std::string_view Data;
  std::string ContentType;
};

// The registry of resources served at addresses of their own; it locks itself.
class TIWInternalFiles {
 public:
  // Serves the resource (matched ignoring case) at the address, e.g. "/files/user.gif". Keyed
  // by resource name: adding a name again replaces its address.
  void Add(std::string_view resourceName, std::string_view address);
  // The file served at that address; nullopt when none, or when its resource is missing.
  std::optional<TInternalFile> Find(std::string_view address) const;
  std::optional<std::string> AddressOf(std::string_view resourceName) const;

 private:
  mutable cmp::TSharedMutex FMu;
  // Keyed by folded name.
  std::map<std::string, std::string, std::less<>> FAddressByResource CMP_GUARDED_BY(FMu);
  std::map<std::string, std::string, std::less<>> FResourceByAddress CMP_GUARDED_BY(FMu);
};

extern TIWInternalFiles gInternalFiles;

// Content type by file extension (ignoring case); application/octet-stream when unknown.
std::string ContentTypeFor(std::string_view path);

}  // namespace web
