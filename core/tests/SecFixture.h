// SPDX-License-Identifier: MIT
#pragma once
// Real databases for the core's tests: a SQLite file in a temporary folder or a throwaway
// PostgreSQL database, with tables shaped like the demo's, and a host form that wires a
// security manager to them the way the demo does.
#include <memory>
#include <string>
#include <vector>

#include "core/uFormPolicy.h"
#include "core/uSecControl.h"
#include "platform/components/TabSheet.h"
#include "platform/data/DB.h"

namespace sectest {

// One database for one test; removed when destroyed.
class TTestDatabase {
 public:
  // "sqlite" or "postgres"; nullptr when PostgreSQL is not available (KS_PG_URI unset).
  static std::unique_ptr<TTestDatabase> Create(const std::string& backend);
  ~TTestDatabase();

  const std::string& ConnectionString() const { return FConnectionString; }
  bool IsPostgres() const { return FPostgres; }
  // Runs DDL; "ID" in a CREATE TABLE column list becomes the backend's key column.
  void Exec(const std::string& sql);
  // Creates the six security tables; enabledType is the SQL type of Users.Enabled.
  void CreateSecurityTables(const std::string& enabledType = "BOOLEAN");
  // A trigger that makes the database refuse every UPDATE of table (on), or drops it (off).
  void RefuseUpdates(const std::string& table, bool on = true) { Refuse("UPDATE", table, on); }
  // The same for another statement: "UPDATE", "DELETE" or "INSERT".
  void Refuse(const std::string& verb, const std::string& table, bool on = true);

 private:
  TTestDatabase() = default;
  std::string FConnectionString;
  std::string FPath;        // SQLite: the folder
  std::string FAdminUri;    // PostgreSQL: the server's own database
  std::string FDatabase;    // PostgreSQL: the test's database
  bool FPostgres = false;
};

using TRow = std::vector<std::pair<std::string, db::TVariant>>;

// Appends rows through a data set and posts them.
void AppendRows(db::TDataSet& ds, const std::vector<TRow>& rows);
// Every row's values of the named columns as text, in table order; opens ds when closed.
std::vector<std::vector<std::string>> ReadRows(db::TDataSet& ds,
                                               const std::vector<std::string>& columns);

// A control with the published properties a form policy sets.
class TTestControl : public cmp::TComponent {
  CMP_CLASS(TTestControl, cmp::TComponent)
  using TComponent::TComponent;
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool v) { FEnabled = v; }
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }
  bool FEnabled = true, FVisible = true, FReadOnly = false;
};

// A label: Visible and Enabled, no ReadOnly.
class TTestLabel : public cmp::TComponent {
  CMP_CLASS(TTestLabel, cmp::TComponent)
  using TComponent::TComponent;
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool v) { FEnabled = v; }
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  bool FEnabled = true, FVisible = true;
};

// The page class of a third-party tab control, which policies know by name.
class TVelmPage : public cmp::TComponent {
  CMP_CLASS(TVelmPage, cmp::TComponent)
  using TComponent::TComponent;
  bool GetTabEnabled() const { return FTabEnabled; }
  void SetTabEnabled(bool v) { FTabEnabled = v; }
  bool GetTabVisible() const { return FTabVisible; }
  void SetTabVisible(bool v) { FTabVisible = v; }
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool v) { FEnabled = v; }
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  bool FTabEnabled = true, FTabVisible = true, FEnabled = true, FVisible = true;
};

// Derived from the page class: matched as any other control.
class TVelmPageEx : public TVelmPage {
  CMP_CLASS(TVelmPageEx, TVelmPage)
  using TVelmPage::TVelmPage;
};

// A web tab page would look like this: a TTabSheet with a Visible of its own.
class TTestTab : public cmp::TTabSheet {
  CMP_CLASS(TTestTab, cmp::TTabSheet)
  using TTabSheet::TTabSheet;
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  bool FVisible = true;
};

// A host form like the demo's: one connection, the six tables with their data sources and a
// security manager with the demo's column names (and a cheap hash cost).
class THostForm : public cmp::TComponent {
  CMP_CLASS(THostForm, cmp::TComponent)
  explicit THostForm(cmp::TComponent* AOwner);
  THostForm(const std::string& connectionString, bool wire = true);
  ~THostForm() override;

  // Opens what the demo opens before a login: user access, groups, members, group access.
  void OpenAccessTables();
  void AddUser(const std::string& login, const std::string& password,
               const db::TVariant& enabled = true);

  db::TConnection* Connection = nullptr;
  db::TTable *Users = nullptr, *UserAccess = nullptr, *Groups = nullptr, *GroupAccess = nullptr,
             *GroupMembers = nullptr, *Permissions = nullptr;
  db::TDataSource *dsUsers = nullptr, *dsUserAccess = nullptr, *dsGroups = nullptr,
                  *dsGroupAccess = nullptr, *dsGroupMembers = nullptr, *dsPermissions = nullptr;
  sec::TvixSecurityManager* Manager = nullptr;
};

}  // namespace sectest
