// SPDX-License-Identifier: MIT
#pragma once
// The designer's main window: the palette, the component tree, the canvas and the object
// inspector over one form document, with its context menus, undo and redo of every change
// (the editors' table writes included), save, save-as and a question before closing with
// unsaved changes. It is the IDesigner the packages' editors reach.
#include <QMainWindow>
#include <QSettings>
#include <QSize>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/designer/DesignHistory.h"
#include "platform/designer/Designer.h"
#include "platform/designer/FormDocument.h"

class QTreeWidget;
class QTabWidget;
class QListWidget;
class QLabel;
class QMenu;
class QScrollArea;
class QAction;

namespace ksd {

class TFormCanvas;
class TPropertyGrid;
class TPreview;

// The size a control of its class is placed with from the palette.
QSize DefaultSize(const cmp::TComponent& Control);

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
  void Redo();
  bool CanUndo() const { return FHistory && FHistory->CanUndo(); }
  bool CanRedo() const { return FHistory && FHistory->CanRedo(); }
  dsgn::TDesignHistory* History() const { return FHistory.get(); }
  // Records a change that touched only these components (a drag, a nudge) as one undo step.
  void ChangedOnly(const std::vector<cmp::TComponent*>& Touched, const std::string& Text);
  // Deletes the selected components, after a warning for those the form's code uses.
  void DeleteSelection();

  // The clipboard holds components as form-file text, so they paste into another form too.
  void CopySelection();
  void CutSelection();
  // Pastes into the selected container (else the form), selecting what was pasted.
  void Paste();
  // Moves the selected controls by a step (Shift: resizes them instead): one pixel, or the
  // grid when snapping.
  void Nudge(int Dx, int Dy, bool Resize);
  enum TAlign { alLefts, alRights, alTops, alBottoms, alCenters, alMiddles };
  // Lines the selected controls up with the first selected.
  void Align(TAlign How);
  // Spaces the selected controls evenly between the outermost two.
  void Distribute(bool Horizontally);
  // Gives the selected controls the first one's width and/or height.
  void SameSize(bool Width, bool Height);
  bool SnapToGrid() const { return FSnap; }
  void SetSnapToGrid(bool On);
  int GridSize() const { return 8; }
  int Snap(int v) const { return FSnap ? (v + GridSize() / 2) / GridSize() * GridSize() : v; }
  // In tab-order mode a click on a control gives it the next place in the tab order.
  bool TabOrderMode() const { return FTabOrderMode; }
  void SetTabOrderMode(bool On);
  void TabOrderClick(cmp::TComponent* Control);
  // A new, empty form (saved through Save As). Unsaved changes of the open form are asked
  // about first, as for Open, a recent file and closing.
  void NewForm();
  // Asks for a form file and opens it.
  bool OpenDialog();
  // Recently opened files, newest first; kept in the designer's settings.
  QStringList RecentFiles() const;
  QMenu* RecentMenu() const { return FRecentMenu; }
  // The designer's settings (packages, recent files).
  static QSettings Settings();
  // Serves the form as it is now on a free local port and opens the page in the browser.
  void Preview();
  // What opens the preview's address; the system browser unless replaced (tests).
  void SetBrowserOpener(std::function<void(const QString&)> Open) { FOpenBrowser = std::move(Open); }
  TPreview* PreviewServer() const { return FPreview.get(); }
  // Places a new component of Cls at a point of the form's client area, into Parent.
  cmp::TComponent* PlaceComponent(const cmp::TClassInfo& Cls, cmp::TComponent* Parent, QPoint At);
  // Runs the component editor's verb, or its Edit when Verb is -1; errors are shown.
  void RunEditor(cmp::TComponent* Component, int Verb);
  // The context menu for the selection: its editor's verbs, then Delete.
  void FillContextMenu(QMenu& Menu);
  // The class the palette has armed for placing, or null.
  const cmp::TClassInfo* ArmedClass() const { return FArmed; }
  void Disarm();
  // Writes a PNG picture of this window into Dir, and one of the canvas beside it
  // (NAME-canvas.png); returns the window's file.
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
  void RecordWith(std::unique_ptr<dsgn::TDesignCommand> Cmd) override;
  bool Confirm(const std::string& Warning) override;
  // The registered class's fields, and the fields the form's unit beside its file binds
  // (Field("btLogin", ...) in Unit2.cpp for Unit2.json).
  std::vector<std::string> CodeFields() const override;

  void SetSelection(std::vector<cmp::TPersistent*> Selection);

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void BuildPalette();
  void RebuildTree();
  void SyncTreeSelection();
  void RefreshAll();
  void UpdateTitle();
  void UpdateActions();
  void RememberRecent(const QString& Path);
  void RebuildRecentMenu();
  // Unsaved changes: saved, dropped, or Cancel (false; a failed save too).
  bool AskToSave();
  // The selected components that have a place and size on the canvas.
  std::vector<cmp::TComponent*> SelectedControls() const;
  // Takes back or makes again one step; the selection follows the components by name.
  void Step(bool Back);

  std::unique_ptr<dsgn::TFormDocument> FDoc;
  std::vector<cmp::TPersistent*> FSelection;
  std::unique_ptr<dsgn::TDesignHistory> FHistory;  // of FDoc; goes before it
  std::string FChangeText;  // names the next recorded step; "Change" when empty
  const cmp::TClassInfo* FArmed = nullptr;
  bool FSyncing = false;

  QTabWidget* FPalette;
  QTreeWidget* FTree;
  QScrollArea* FScroll;
  TFormCanvas* FCanvas;
  TPropertyGrid* FInspector;
  QLabel* FStatus;
  QAction* FUndoAction = nullptr;
  QAction* FRedoAction = nullptr;
  QMenu* FRecentMenu = nullptr;
  bool FSnap = false;
  bool FTabOrderMode = false;
  std::vector<cmp::TComponent*> FTabClicked;  // this round of tab-order mode, in click order
  std::unique_ptr<TPreview> FPreview;
  std::function<void(const QString&)> FOpenBrowser;
};

}  // namespace ksd
