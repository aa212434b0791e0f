// SPDX-License-Identifier: MIT
#pragma once
// The design-time side of a form's policy rows in the permission table: an undo step that
// writes the rows back as they were, and the rename that follows a component into the form's
// policies and their rows.
#include <string>
#include <vector>

#include "platform/designer/Designer.h"

namespace sec {
class TvixSecurityManager;
class TvixFormPolicy;
}  // namespace sec

namespace secdesign {

// The rows of some policies of one form, read before a change and again after it; undo and
// redo write one side back in one transaction (a row that did not exist is deleted). The
// manager is found again by name, so the step survives its deletion and undo.
class TPolicyRowsChange : public dsgn::TDesignCommand {
 public:
  // Reads the rows of Policies now. Requires: the manager's permission binding has a data set.
  TPolicyRowsChange(dsgn::IDesigner& Designer, sec::TvixSecurityManager& Manager,
                    std::string FormName, std::vector<std::string> Policies,
                    const std::string& Text);
  // Reads the rows again, as the change left them.
  void TakeAfter();
  void Undo() override { Write(FBefore); }
  void Redo() override { Write(FAfter); }

 private:
  struct TRow {
    std::string Permission, Items;
    int Action = 0;
    bool Exists = false;
  };
  std::vector<TRow> Read();
  void Write(const std::vector<TRow>& Rows);
  sec::TvixSecurityManager* Manager() const;

  dsgn::IDesigner& FDesigner;
  std::string FManager, FFormName;
  std::vector<std::string> FPolicies;
  std::vector<TRow> FBefore, FAfter;
};

// The rename handler: the policies of every form policy of the form that name OldName name the
// component's new name, and their table rows say so too, written in one transaction and
// recorded for undo. Raises (and changes nothing) when the table cannot be written.
void RenameInPolicies(dsgn::IDesigner& Designer, cmp::TComponent& Component,
                      const std::string& OldName);

}  // namespace secdesign
