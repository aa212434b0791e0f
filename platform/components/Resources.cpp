#include "platform/components/Resources.h"

#include <map>
#include <mutex>

#include "platform/components/TextUtils.h"

namespace cmp {

namespace {
struct Store {
  std::mutex mu;
  std::map<std::string, std::pair<std::string, std::string_view>, std::less<>> byFolded;
};
Store& TheStore() {
  static Store s;
  return s;
}
}  // namespace

void RegisterResource(std::string_view name, std::string_view data) {
  auto& s = TheStore();
  std::lock_guard lock(s.mu);
  s.byFolded[FoldCase(name)] = {std::string(name), data};
}

std::optional<std::string_view> FindResource(std::string_view name) {
  auto& s = TheStore();
  std::string key = FoldCase(name);
  std::lock_guard lock(s.mu);
  auto it = s.byFolded.find(key);
  if (it == s.byFolded.end()) return std::nullopt;
  return it->second.second;
}

std::vector<std::string> ResourceNames() {
  auto& s = TheStore();
  std::lock_guard lock(s.mu);
  std::vector<std::string> out;
  for (auto& [k, v] : s.byFolded) out.push_back(v.first);
  return out;
}

}  // namespace cmp
