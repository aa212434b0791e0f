// SPDX-License-Identifier: MIT
#pragma once
// The usual core test: run once per backend ("sqlite", "postgres") on a database of its own with
// the six security tables and a wired host form.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SecFixture.h"

namespace sectest {

using Rows = std::vector<std::vector<std::string>>;

inline db::TVariant S(const char* s) { return std::string(s); }

class TSecTablesTest : public ::testing::TestWithParam<std::string> {
 protected:
  // Skips the test when the backend is not available; a derived SetUp checks IsSkipped().
  void SetUp() override {
    Db = TTestDatabase::Create(GetParam());
    if (!Db) GTEST_SKIP() << "PostgreSQL not available (KS_PG_URI unset)";
    Db->CreateSecurityTables();
    Form = std::make_unique<THostForm>(Db->ConnectionString());
  }

  std::unique_ptr<TTestDatabase> Db;
  std::unique_ptr<THostForm> Form;
};

}  // namespace sectest
