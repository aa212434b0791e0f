// SPDX-License-Identifier: MIT
#pragma once
// The dialogs' tests drive them in-process from a session showing the host page.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestHostPage.h"
#include "platform/web/SessionDriver.h"

namespace webuitest {

// A session with a host page shown, in-process.
class TSessionTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The database the tests run on: "sqlite" or "postgres" (skipped when not available).
  virtual std::string Backend() const { return "sqlite"; }

  // Starts the session and makes it the current one.
  void StartSession();
  sec::TvixSecurityManager& M() { return *Page->Host->Manager; }
  // The stored password column of a user.
  std::string StoredPassword(const std::string& login);

  std::unique_ptr<sectest::TTestDatabase> Db;
  std::unique_ptr<web::TSessionDriver> Session;
  web::TIWApplication* App = nullptr;  // the session's
  THostPage* Page = nullptr;           // the session's
};

}  // namespace webuitest
