// SPDX-License-Identifier: MIT
#pragma once
// The property grid (the designer's object inspector): one row per property editor of the
// selection, its value shown and edited through the editor: a drop-down of GetValues, typed
// text through SetValue, a "..." button for Edit, sub-properties as child rows.
#include <QStringList>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/designer/Editors.h"

namespace ksd {

class TDesignerWindow;

class TPropertyGrid : public QTreeWidget {
 public:
  explicit TPropertyGrid(TDesignerWindow* Designer);

  // Rebuilds the rows for the designer's current selection.
  void Rebuild();
  // The widget editing a property by its path ("Caption", "Font.Size"), or null.
  QWidget* ValueWidget(const QString& Path) const;
  void FocusProperty(const QString& Path);
  // Shows only the rows whose name contains Text (ignoring case), with their parents.
  void SetFilter(const QString& Text);
  // Puts the property at Path back to its declared default; false when it has none.
  bool ResetToDefault(const QString& Path);

 private:
  void AddRow(QTreeWidgetItem* parent, std::unique_ptr<dsgn::TPropertyEditor> ed,
              const QString& prefix);
  // Runs f for the row at Path; an error goes to Why when given, else to the rebuild's errors.
  template <class F>
  bool Try(const QString& Path, F f, QString* Why = nullptr);
  // "vixSecurityManager1.UserBindary.UserNameField" for a row's path.
  QString Where(const QString& Path) const;
  // Runs SetValue through the editor; a refusal is shown naming the row. Refreshes the rows
  // afterwards either way.
  void Commit(dsgn::TPropertyEditor* ed, const QString& Path, const QString& text);

  TDesignerWindow* FDesigner;
  std::vector<std::unique_ptr<dsgn::TPropertyEditor>> FEditors;  // one per row
  // An editor's modal dialog runs the event loop: rows are not rebuilt under a running editor.
  int FBusy = 0;
  bool FRebuildPending = false;
  QStringList FErrors;   // rows of this rebuild that could not be read
  QString FLastError;    // the box shown last, not shown again for the same rows
  QString FOwnerName;    // the selected component, naming the rows in messages
  QString FFilter;
  const dsgn::TPropertyEditor* FRefusedEditor = nullptr;  // the last refused edit, not repeated
  QString FRefusedText;
  void ApplyFilter();
  template <class F>
  void RunEditor(F f);
};

}  // namespace ksd
