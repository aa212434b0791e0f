#pragma once
// The internal-files registry: resources embedded at build time, served at an address. Shared
// by every session; it locks itself.
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace web {

struct TInternalFile {
  std::string_view Data;
  std::string ContentType;
};

class TIWInternalFiles {
 public:
  // Serves the resource (matched ignoring case) at the address, e.g. "/files/user.gif". Keyed
  // by resource name: adding a name again replaces its address.
  void Add(std::string_view resourceName, std::string_view address);
  // The file served at that address; nullopt when none, or when its resource is missing.
  std::optional<TInternalFile> Find(std::string_view address) const;
  std::optional<std::string> AddressOf(std::string_view resourceName) const;

 private:
  mutable std::shared_mutex FMu;
  std::map<std::string, std::string, std::less<>> FAddressByResource;  // folded name
  std::map<std::string, std::string, std::less<>> FResourceByAddress;
};

extern TIWInternalFiles gInternalFiles;

// Content type by file extension (ignoring case); application/octet-stream when unknown.
std::string ContentTypeFor(std::string_view path);

}  // namespace web
