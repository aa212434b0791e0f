// SPDX-License-Identifier: MIT
#pragma once
// Process-wide registry of resources embedded at build time (ks_embed_resources in CMake).
// Names are matched ignoring case; the registry locks itself.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cmp {

// A later registration under the same name replaces the earlier one.
void RegisterResource(std::string_view name, std::string_view data);
std::optional<std::string_view> FindResource(std::string_view name);
std::vector<std::string> ResourceNames();

}  // namespace cmp
