// SPDX-License-Identifier: MIT
#include "platform/components/Resources.h"

#include <map>

#include "platform/components/Mutex.h"
#include "platform/components/TextUtils.h"

namespace cmp {

namespace {
// Keeps resources in one process-wide map from the case-folded name to the name as registered and
// a view of its data. Registering and finding fold names alike, so lookups ignore case, while
// listing gives the registered spelling. Only the view is stored, so the bytes must outlive every
// use of the registry.
struct Store {
  TMutex mu;
  std::map<std::string, std::pair<std::string, std::string_view>, std::less<>> byFolded
      CMP_GUARDED_BY(mu);
};
Store& TheStore() {
  // Built on first use, so code running during static initialization can register already.
  static Store s;
  return s;
}
}  // namespace

void RegisterResource(std::string_view name, std::string_view data) {
  auto& s = TheStore();
  TMutexLock lock(s.mu);
  s.byFolded[FoldCase(name)] = {std::string(name), data};
}

std::optional<std::string_view> FindResource(std::string_view name) {
  auto& s = TheStore();
  std::string key = FoldCase(name);
  TMutexLock lock(s.mu);
  auto it = s.byFolded.find(key);
  if (it == s.byFolded.end()) return std::nullopt;
  return it->second.second;
}

std::vector<std::string> ResourceNames() {
  auto& s = TheStore();
  TMutexLock lock(s.mu);
  std::vector<std::string> out;
  for (auto& [k, v] : s.byFolded) out.push_back(v.first);
  return out;
}

}  // namespace cmp
