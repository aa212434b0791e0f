// SPDX-License-Identifier: MIT
#pragma once
// The designer's main window: the palette, the component tree, the canvas and the object
// inspector over one form document, with its context menus, undo of the last change, save,
// save-as and a question before closing with unsaved changes. It is the IDesigner the
// packages' editors reach.
#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "platform/designer/Designer.h"
#include "platform/designer/FormDocument.h"

class QTreeWidget;
class QTabWidget;
class QListWidget;
class QLabel;
class QMenu;
class QScrollArea;

namespace ksd {

class TFormCanvas;
class TPropertyGrid;

class TDesignerWindow : public QMainWindow, public dsgn::IDesigner {
 public:
  TDesignerWindow();
  ~TDesignerWindow() override;

  // Opens a form file; on failure shows where it failed, keeps what was open, returns false.
  bool OpenFile(const std::string& Path);
  dsgn::TFormDocument* Document() const { return FDoc.get(); }
  // Saves to the document's file (Path empty) or to Path; a failure is shown, the edits kept.
  bool Save(const std::string& Path = {});
  bool SaveAs();
  void Undo();
  bool CanUndo() const { return !FUndo.empty(); }
  void DeleteSelection();
  // Places a new component of Cls at a point of the form's client area, into Parent.
  cmp::TComponent* PlaceComponent(const cmp::TClassInfo& Cls, cmp::TComponent* Parent, QPoint At);
  // Runs the component editor's verb, or its Edit when Verb is -1; errors are shown.
  void RunEditor(cmp::TComponent* Component, int Verb);
  // The context menu for the selection: its editor's verbs, then Delete.
  void FillContextMenu(QMenu& Menu);
  // The class the palette has armed for placing, or null.
  const cmp::TClassInfo* ArmedClass() const { return FArmed; }
  void Disarm();
  // Writes a PNG picture of this window into Dir; returns the file written.
  QString Screenshot(const QString& Dir, const QString& Name = "designer");

  // Shown when the designer starts: what loading the packages reported.
  void SetPackageReport(const std::vector<std::string>& Errors);

  TFormCanvas* Canvas() const { return FCanvas; }
  TPropertyGrid* Inspector() const { return FInspector; }
  QTreeWidget* ComponentTree() const { return FTree; }
  QTabWidget* Palette() const { return FPalette; }

  // IDesigner
  cmp::TComponent* GetRoot() const override;
  std::vector<cmp::TPersistent*> GetSelections() const override { return FSelection; }
  void SelectComponent(cmp::TPersistent* Instance) override;
  void Modified() override;
  bool EditLines(const std::string& Title, std::vector<std::string>& Lines) override;
  void ShowProperty(const std::string& Name) override;

  void SetSelection(std::vector<cmp::TPersistent*> Selection);

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void BuildPalette();
  void RebuildTree();
  void SyncTreeSelection();
  void RefreshAll();
  void UpdateTitle();

  std::unique_ptr<dsgn::TFormDocument> FDoc;
  std::vector<cmp::TPersistent*> FSelection;
  std::string FLastSnapshot;  // the state after the last change
  std::string FUndo;          // the state before it
  const cmp::TClassInfo* FArmed = nullptr;
  bool FSyncing = false;

  QTabWidget* FPalette;
  QTreeWidget* FTree;
  QScrollArea* FScroll;
  TFormCanvas* FCanvas;
  TPropertyGrid* FInspector;
  QLabel* FStatus;
};

}  // namespace ksd
