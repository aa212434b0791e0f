// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/designer/Packages.h"
#include "platform/designer/Registry.h"

namespace {

// Feeds LoadPackages a mix of broken and working libraries in one call, then checks each result
// and what is left in the registry. The registry is shared by the whole process, so the test
// clears it before and after.
std::string Lib(const char* name) { return std::string(TEST_PACKAGE_DIR) + "/lib" + name + ".so"; }

bool HasPage(const std::string& page) {
  for (const auto& p : dsgn::PalettePages())
    if (p.Name == page) return true;
  return false;
}

TEST(PackagesTest, PackageRegistersOnceAndWhatIsNotAPackageIsNamedAndSkipped) {
  dsgn::ClearRegistry();
  std::string text =
      (std::filesystem::temp_directory_path() / "ksdesign-not-a-library.so").string();
  std::ofstream(text) << "hello";
  // The working package stands last and twice. It must load after four failures, and its repeat
  // must count as loaded too without adding a second page.
  struct Case {
    std::string path;
    bool loaded;
    const char* says;
  } cases[] = {
      {Lib("dsgntest_notpkg"), false, "is not a design-time package"},
      {Lib("dsgntest_failpkg"), false, "failed to register: no licence"},
      {"/nonexistent/libnothing.so", false, "cannot be loaded"},
      {text, false, "cannot be loaded"},
      {Lib("dsgntest_pkg"), true, ""},
      {Lib("dsgntest_pkg"), true, ""},
  };
  auto results = dsgn::LoadPackages(
      {cases[0].path, cases[1].path, cases[2].path, cases[3].path, cases[4].path, cases[5].path});
  // Stops the test on a mismatch, because the loop below uses the position in results to index
  // cases.
  ASSERT_EQ(results.size(), std::size(cases));
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].Loaded, cases[i].loaded) << results[i].Error;
    if (!cases[i].loaded) {
      EXPECT_NE(results[i].Error.find(cases[i].path), std::string::npos) << results[i].Error;
      EXPECT_NE(results[i].Error.find(cases[i].says), std::string::npos) << results[i].Error;
    }
  }
  // The failed package's page was dropped again; the good one registered its page once.
  auto pages = dsgn::PalettePages();
  // An empty list must end the test here, before pages[0] is read.
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Name, "Test page");
  EXPECT_TRUE(HasPage("Test page"));
  std::filesystem::remove(text);
  dsgn::ClearRegistry();
}

}  // namespace
