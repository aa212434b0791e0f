// SPDX-License-Identifier: MIT
#include "ksdesigner/DesignerWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QUrl>
#include <QSettings>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "ksdesigner/FormCanvas.h"
#include "ksdesigner/Preview.h"
#include "platform/designer/Clipboard.h"
#include "ksdesigner/PropertyGrid.h"
#include "platform/designer/Registry.h"
#include "platform/desktop/Forms.h"

namespace ksd {

namespace {
// Runs the main window of a form designer: a palette, a component tree, a canvas and a property
// inspector that show one form document and share one selection. The document owns the components,
// while the selection and the tree items hold plain pointers to them, so both are emptied before a
// document is replaced or a step is undone. Edits change component properties or the document,
// then go through Modified or ChangedOnly, which record a history step and refresh the views.
// Loading, saving, placing and pasting run inside dsk::RunShowingErrors, whose bool result tells
// whether to go on.
QString Q(const std::string& s) { return QString::fromStdString(s); }
// Tree item data under this role is a component's address as a void*; the selection handler and
// SyncTreeSelection read it back to match rows with FSelection.
constexpr int kComponentRole = Qt::UserRole + 1;
}  // namespace

QSize DefaultSize(const cmp::TComponent& c) {
  // The sizes a control of the class is usually drawn at; by the class or its nearest base.
  static const std::pair<const char*, QSize> kSizes[] = {
      {"TIWLabel", {80, 16}},        {"TIWDBLabel", {80, 16}},     {"TIWButton", {75, 25}},
      {"TIWEdit", {121, 21}},        {"TIWDBEdit", {121, 21}},     {"TIWCheckBox", {121, 21}},
      {"TIWDBCheckBox", {121, 21}},  {"TIWText", {121, 89}},       {"TIWImageFile", {89, 89}},
      {"TIWRegion", {200, 150}},     {"TIWTabControl", {289, 193}}, {"TIWTreeView", {121, 121}},
      {"TIWRadioGroup", {185, 105}}, {"TIWDBNavigator", {240, 25}}};
  // The class loop is the outer one, so a class's own entry wins over one for its base. A class
  // derived from TIWEdit without an entry of its own gets 121 by 21 from its parent; if no
  // ancestor is listed, the size is 100 by 25.
  for (const cmp::TClassInfo* cls = &c.ClassInfo(); cls; cls = cls->Parent)
    for (const auto& [name, size] : kSizes)
      if (cls->Name == name) return size;
  return {100, 25};
}

// The order matters towards the end: RefreshAll reaches the tree, canvas, inspector, status bar
// actions and title, so the widgets and the Undo and Redo actions must exist before it runs.
// FRecentMenu likewise has to be set before RebuildRecentMenu.
TDesignerWindow::TDesignerWindow() {
  setObjectName("designer");
  resize(1500, 900);

  FPalette = new QTabWidget;
  FPalette->setObjectName("palette");
  FPalette->setDocumentMode(true);
  FPalette->setMaximumHeight(96);

  FTree = new QTreeWidget;
  FTree->setObjectName("components");
  FTree->setHeaderLabel("Components");
  FTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FTree->setContextMenuPolicy(Qt::CustomContextMenu);
  // Long names scroll sideways instead of being cut.
  FTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // A stretched last section would fill the view's width and work against sizing the column to its
  // contents.
  FTree->header()->setStretchLastSection(false);

  FCanvas = new TFormCanvas(this);
  FScroll = new QScrollArea;
  FScroll->setWidget(FCanvas);
  // The canvas keeps its own size instead of being stretched to the view, so a form larger than
  // the view gets scroll bars.
  FScroll->setWidgetResizable(false);
  FScroll->setBackgroundRole(QPalette::Dark);

  FInspector = new TPropertyGrid(this);

  auto* side = new QWidget;
  auto* sideLayout = new QVBoxLayout(side);
  sideLayout->setContentsMargins(0, 0, 0, 0);
  auto* filter = new QLineEdit;
  filter->setObjectName("propertyFilter");
  filter->setPlaceholderText("Filter properties");
  filter->setClearButtonEnabled(true);
  connect(filter, &QLineEdit::textChanged, FInspector, &TPropertyGrid::SetFilter);
  sideLayout->addWidget(filter);
  sideLayout->addWidget(FInspector, 1);

  auto* split = new QSplitter;
  split->addWidget(FTree);
  split->addWidget(FScroll);
  split->addWidget(side);
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  split->setStretchFactor(2, 0);
  split->setSizes({250, 870, 380});  // the inspector fits three levels of names and their values

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(FPalette);
  layout->addWidget(split, 1);
  setCentralWidget(central);

  FStatus = new QLabel;
  statusBar()->addWidget(FStatus, 1);

  QMenu* file = menuBar()->addMenu("&File");
  file->addAction("&New", [this] { NewForm(); })->setShortcut(QKeySequence::New);
  file->addAction("&Open...", [this] { OpenDialog(); })->setShortcut(QKeySequence::Open);
  FRecentMenu = file->addMenu("Open &Recent");
  RebuildRecentMenu();
  QAction* save = file->addAction("&Save", [this] { Save(); });
  save->setObjectName("actionSave");
  save->setShortcut(QKeySequence::Save);
  QAction* saveAs = file->addAction("Save &As...", [this] { SaveAs(); });
  saveAs->setObjectName("actionSaveAs");
  saveAs->setShortcut(QKeySequence::SaveAs);
  file->addSeparator();
  QAction* close = file->addAction("&Close", [this] { this->close(); });
  close->setShortcut(QKeySequence::Quit);
  QMenu* edit = menuBar()->addMenu("&Edit");
  FUndoAction = edit->addAction("&Undo", [this] { Undo(); });
  FUndoAction->setObjectName("actionUndo");
  FUndoAction->setShortcut(QKeySequence::Undo);
  FRedoAction = edit->addAction("&Redo", [this] { Redo(); });
  FRedoAction->setObjectName("actionRedo");
  // The platform's standard redo key varies, so Ctrl+Y is bound beside it.
  FRedoAction->setShortcuts({QKeySequence::Redo, QKeySequence(Qt::CTRL | Qt::Key_Y)});
  edit->addSeparator();
  edit->addAction("Cu&t", [this] { CutSelection(); })->setShortcut(QKeySequence::Cut);
  edit->addAction("&Copy", [this] { CopySelection(); })->setShortcut(QKeySequence::Copy);
  edit->addAction("&Paste", [this] { Paste(); })->setShortcut(QKeySequence::Paste);
  QAction* del = edit->addAction("&Delete", [this] { DeleteSelection(); });
  del->setObjectName("actionDelete");
  QMenu* format = menuBar()->addMenu("F&ormat");
  QMenu* align = format->addMenu("&Align");
  align->addAction("&Lefts", [this] { Align(alLefts); });
  align->addAction("&Rights", [this] { Align(alRights); });
  align->addAction("&Tops", [this] { Align(alTops); });
  align->addAction("&Bottoms", [this] { Align(alBottoms); });
  align->addAction("&Centers", [this] { Align(alCenters); });
  align->addAction("&Middles", [this] { Align(alMiddles); });
  format->addAction("Distribute &Horizontally", [this] { Distribute(true); });
  format->addAction("Distribute &Vertically", [this] { Distribute(false); });
  format->addAction("Same &Width", [this] { SameSize(true, false); });
  format->addAction("Same H&eight", [this] { SameSize(false, true); });
  format->addAction("Same &Size", [this] { SameSize(true, true); });
  QMenu* view = menuBar()->addMenu("&View");
  QAction* preview = view->addAction("&Preview", [this] { Preview(); });
  preview->setObjectName("actionPreview");
  preview->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  QAction* snap = view->addAction("Snap to &Grid", [this](bool on) { SetSnapToGrid(on); });
  snap->setCheckable(true);
  QAction* tabs = view->addAction("&Tab Order Mode", [this](bool on) { SetTabOrderMode(on); });
  tabs->setCheckable(true);

  connect(FTree, &QTreeWidget::itemSelectionChanged, this, [this] {
    // Set while RebuildTree or SyncTreeSelection changes the tree. Without this check their
    // changes would come back here as if the user had made them, and SetSelection would call
    // SyncTreeSelection again.
    if (FSyncing) return;
    std::vector<cmp::TPersistent*> sel;
    for (QTreeWidgetItem* i : FTree->selectedItems())
      sel.push_back(static_cast<cmp::TPersistent*>(i->data(0, kComponentRole).value<void*>()));
    SetSelection(sel);
  });
  connect(FTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* i) {
    auto* c = static_cast<cmp::TComponent*>(i->data(0, kComponentRole).value<void*>());
    // Double-clicking the root row opens no editor. The -1 asks RunEditor for the component's
    // default edit action rather than a numbered verb.
    if (c && c != GetRoot()) RunEditor(c, -1);
  });
  connect(FTree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (FSelection.empty()) return;
    QMenu menu(this);
    FillContextMenu(menu);
    // The position arrives in the coordinates of the tree's viewport, not of the tree widget with
    // its header, so the viewport does the mapping. The menu can still be empty here, for instance
    // when just the root is selected.
    if (!menu.isEmpty()) menu.exec(FTree->viewport()->mapToGlobal(at));
  });

  BuildPalette();
  RefreshAll();
}

// Sends the preview the form's text as it stands in memory, so unsaved edits are included. The
// TPreview object is made on first use and kept for later runs. One callback receives the address
// to show, the other the reason for a failure.
void TDesignerWindow::Preview() {
  if (!FDoc) return;
  if (!FPreview) FPreview = std::make_unique<TPreview>();
  std::string text;
  // Writing the document can fail; the preview is then not started and the status text stays as it
  // was.
  if (!dsk::RunShowingErrors([&] { text = FDoc->Write(); }, this)) return;
  FStatus->setText("Starting the preview...");
  FPreview->Start(
      Q(FDoc->FileName()), text,
      [this](QString url) {
        FStatus->setText("Preview at " + url);
        // A handler set in FOpenBrowser takes the address in place of the desktop's default
        // browser.
        if (FOpenBrowser)
          FOpenBrowser(url);
        else
          QDesktopServices::openUrl(QUrl(url));
      },
      [this](QString why) {
        FStatus->setText("No preview");
        dsk::MessageDlg(why.toStdString(), dsk::mtError, dsk::mbOK, this);
      });
}

TDesignerWindow::~TDesignerWindow() {
  // The preview's callbacks capture this window and write to its status label, so it goes first.
  FPreview.reset();
  // Views refer to the document's components: empty them before the document goes.
  FSelection.clear();
  // Qt deletes the child widgets in the base class destructor, after this body has run, so the
  // tree would otherwise outlive the components its items point to.
  FTree->clear();
  // The history was built on the document and has to go before it.
  FHistory.reset();
  FDoc.reset();
}

// Makes one tab per palette page, with an item per class. It starts by clearing the tabs, as
// SetPackageReport calls it again to pick up the registered pages anew.
void TDesignerWindow::BuildPalette() {
  FPalette->clear();
  for (const dsgn::TPalettePage& page : dsgn::PalettePages()) {
    auto* list = new QListWidget;
    list->setObjectName("palette:" + Q(page.Name));
    list->setFlow(QListView::LeftToRight);
    list->setWrapping(true);
    list->setSpacing(2);
    for (const cmp::TClassInfo* cls : page.Classes) {
      auto* item = new QListWidgetItem(Q(cls->Name), list);
      // A void* cannot carry const, so it is cast away for storage; both handlers below restore it
      // when they read the class back.
      item->setData(Qt::UserRole,
                    QVariant::fromValue(static_cast<void*>(const_cast<cmp::TClassInfo*>(cls))));
      item->setToolTip("Click, then click on the form to place a " + Q(cls->Name));
    }
    // A single click just arms the class: FArmed holds it until a click on the form places it or
    // Disarm drops it.
    connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem* i) {
      FArmed = static_cast<const cmp::TClassInfo*>(i->data(Qt::UserRole).value<void*>());
      FStatus->setText("Click on the form to place a " + Q(FArmed->Name));
    });
    connect(list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* i) {
      auto* cls = static_cast<const cmp::TClassInfo*>(i->data(Qt::UserRole).value<void*>());
      // The first click of the double click has already armed the class. Without this, the next
      // click on the form could place a second component.
      Disarm();
      cmp::TComponent* parent = nullptr;
      // With several items selected, or one that is not a component, parent stays null and no
      // container is asked for.
      if (FSelection.size() == 1) parent = dynamic_cast<cmp::TComponent*>(FSelection[0]);
      PlaceComponent(*cls, parent, QPoint(16, 16));
    });
    FPalette->addTab(list, Q(page.Name));
  }
}

void TDesignerWindow::Disarm() {
  FArmed = nullptr;
  for (QListWidget* l : FPalette->findChildren<QListWidget*>()) l->clearSelection();
}

// Replaces the current document without asking about unsaved changes; the callers in this window
// call AskToSave first. Returns false when loading fails.
bool TDesignerWindow::OpenFile(const std::string& Path) {
  std::unique_ptr<dsgn::TFormDocument> doc;
  // The file is loaded into a local pointer first, so a failed load leaves the open document, its
  // history and the selection untouched.
  if (!dsk::RunShowingErrors([&] { doc = dsgn::TFormDocument::Open(Path); }, this)) return false;
  // From here the old document is taken down in order: pointers to its components, then the
  // history that works on it, then the document itself when FDoc is assigned.
  FSelection.clear();
  FTree->clear();
  FHistory.reset();
  FDoc = std::move(doc);
  FHistory = std::make_unique<dsgn::TDesignHistory>(*FDoc);
  FSelection = {FDoc->Root()};
  RefreshAll();
  FStatus->setText("Opened " + Q(Path));
  RememberRecent(Q(Path));
  return true;
}

void TDesignerWindow::NewForm() {
  if (!AskToSave()) return;
  std::unique_ptr<dsgn::TFormDocument> doc;
  if (!dsk::RunShowingErrors(
          [&] {
            // The new form is parsed from a minimal text, like a loaded one. Its file name is
            // empty, which makes the first Save ask for a path and the title show Untitled.
            doc = dsgn::TFormDocument::FromText(
                R"({"class": "TIWAppForm", "name": "IWForm1", "properties": {"Width": 640, "Height": 480}})"
                "\n",
                "");
          },
          this))
    return;
  FSelection.clear();
  FTree->clear();
  FHistory.reset();
  FDoc = std::move(doc);
  FHistory = std::make_unique<dsgn::TDesignHistory>(*FDoc);
  FSelection = {FDoc->Root()};
  RefreshAll();
}

// Returns true when a file was really opened; keeping the current form, cancelling the dialog and
// a failed load all give false.
bool TDesignerWindow::OpenDialog() {
  if (!AskToSave()) return false;
  QString path = QFileDialog::getOpenFileName(this, "Open form", QString(), "Form files (*.json)");
  return !path.isEmpty() && OpenFile(path.toStdString());
}

QSettings TDesignerWindow::Settings() { return QSettings("Korvel", "ksdesigner"); }

QStringList TDesignerWindow::RecentFiles() const {
  return Settings().value("recentFiles").toStringList();
}

// Moves the path to the front and keeps at most eight. Paths are made absolute first, so the same
// file opened through different relative paths gets one entry. With eight entries, reopening the
// fifth just moves it to the front, while a ninth file pushes out the last one.
void TDesignerWindow::RememberRecent(const QString& Path) {
  QString abs = QFileInfo(Path).absoluteFilePath();
  QStringList l = RecentFiles();
  l.removeAll(abs);
  l.prepend(abs);
  while (l.size() > 8) l.removeLast();
  Settings().setValue("recentFiles", l);
  RebuildRecentMenu();
}

void TDesignerWindow::RebuildRecentMenu() {
  FRecentMenu->clear();
  for (const QString& f : RecentFiles())
    FRecentMenu->addAction(f, [this, f] {
      if (AskToSave()) OpenFile(f.toStdString());
    });
  // An empty list greys out the submenu instead of opening an empty one.
  FRecentMenu->setEnabled(!FRecentMenu->isEmpty());
}

// Returns the selected components that have a stored geometry, without the root, in selection
// order. Align and SameSize rely on that order, since the first entry is their reference. The
// callers can ignore StoredGeometry's result because components that fail it are left out here.
std::vector<cmp::TComponent*> TDesignerWindow::SelectedControls() const {
  std::vector<cmp::TComponent*> out;
  for (cmp::TPersistent* p : FSelection) {
    auto* c = dynamic_cast<cmp::TComponent*>(p);
    QRect g;
    if (c && c != GetRoot() && StoredGeometry(*c, g)) out.push_back(c);
  }
  return out;
}

namespace {
// Writes the four properties without recording a history step, so callers must follow it with
// ChangedOnly or Modified.
void SetGeometry(cmp::TComponent& c, const QRect& g) {
  cmp::SetPropValue(c, "Left", cmp::TValue(int64_t(g.left())));
  cmp::SetPropValue(c, "Top", cmp::TValue(int64_t(g.top())));
  cmp::SetPropValue(c, "Width", cmp::TValue(int64_t(g.width())));
  cmp::SetPropValue(c, "Height", cmp::TValue(int64_t(g.height())));
}
}  // namespace

// Moves or resizes the selected controls by Dx and Dy, which count pixels, or whole grid steps
// when snapping is on.
void TDesignerWindow::Nudge(int Dx, int Dy, bool Resize) {
  std::vector<cmp::TComponent*> sel = SelectedControls();
  if (sel.empty()) return;
  for (cmp::TComponent* c : sel) {
    QRect g;
    StoredGeometry(*c, g);
    // With snapping on and a grid of 8, a Dx of 1 moves a control from 13 to 21: the step is a
    // grid step, but the position is not pulled onto the grid.
    int sx = FSnap ? Dx * GridSize() : Dx, sy = FSnap ? Dy * GridSize() : Dy;
    if (Resize) {
      // Shrinking stops at one pixel, so a control cannot reach a zero or negative size.
      g.setWidth(std::max(1, g.width() + sx));
      g.setHeight(std::max(1, g.height() + sy));
    } else {
      // moveTo keeps the size; setting the left or top edge of a QRect would change its width or
      // height instead.
      g.moveTo(g.left() + sx, g.top() + sy);
    }
    SetGeometry(*c, g);
  }
  ChangedOnly(sel, Resize ? "Resize" : "Move");
}

// Lines up the selected controls with the first one, which stays where it is. It needs at least
// two and leaves their sizes alone.
void TDesignerWindow::Align(TAlign How) {
  std::vector<cmp::TComponent*> sel = SelectedControls();
  if (sel.size() < 2) return;
  QRect ref;
  StoredGeometry(*sel[0], ref);
  for (size_t i = 1; i < sel.size(); ++i) {
    QRect g;
    StoredGeometry(*sel[i], g);
    switch (How) {
      case alLefts: g.moveLeft(ref.left()); break;
      // The right edge is left plus width because QRect::right() is one less. A reference at 100
      // with width 80 and a control of width 50 give 100 + 80 - 50 = 130; by centres the same pair
      // gives 100 + 30 / 2 = 115.
      case alRights: g.moveLeft(ref.left() + ref.width() - g.width()); break;
      case alTops: g.moveTop(ref.top()); break;
      case alBottoms: g.moveTop(ref.top() + ref.height() - g.height()); break;
      case alCenters: g.moveLeft(ref.left() + (ref.width() - g.width()) / 2); break;
      case alMiddles: g.moveTop(ref.top() + (ref.height() - g.height()) / 2); break;
    }
    SetGeometry(*sel[i], g);
  }
  ChangedOnly(sel, "Align");
}

// Spaces at least three controls evenly along one axis. For left edges 0, 60 and 200 with widths
// 50, 30 and 40, the span is 240 and the widths sum to 120, so each gap is 60 and the middle
// control moves to 110.
void TDesignerWindow::Distribute(bool Horizontally) {
  std::vector<cmp::TComponent*> sel = SelectedControls();
  if (sel.size() < 3) return;
  std::vector<std::pair<cmp::TComponent*, QRect>> items;
  for (cmp::TComponent* c : sel) {
    QRect g;
    StoredGeometry(*c, g);
    items.emplace_back(c, g);
  }
  // Selection order says nothing about position, so the controls are sorted by left or top edge to
  // find the outermost two and the neighbours.
  std::sort(items.begin(), items.end(), [&](const auto& a, const auto& b) {
    return Horizontally ? a.second.left() < b.second.left() : a.second.top() < b.second.top();
  });
  // Equal gaps between neighbours, the outermost two staying where they are.
  int total = 0;
  for (auto& [c, g] : items) total += Horizontally ? g.width() : g.height();
  const QRect& first = items.front().second;
  const QRect& last = items.back().second;
  int span = Horizontally ? last.left() + last.width() - first.left()
                          : last.top() + last.height() - first.top();
  // The gap is negative when the controls are together larger than the span; they then overlap by
  // equal amounts. It is kept as a double so that rounding does not add up from one control to the
  // next.
  double gap = double(span - total) / double(items.size() - 1);
  // The span and this start are read before the loop, as first and last refer to the entries that
  // the loop changes.
  double at = Horizontally ? first.left() : first.top();
  for (auto& [c, g] : items) {
    if (Horizontally)
      g.moveLeft(int(at + 0.5));
    else
      g.moveTop(int(at + 0.5));
    at += (Horizontally ? g.width() : g.height()) + gap;
    SetGeometry(*c, g);
  }
  ChangedOnly(sel, "Distribute");
}

// Gives the other selected controls the first one's width, height or both. Their left and top
// edges stay in place.
void TDesignerWindow::SameSize(bool Width, bool Height) {
  std::vector<cmp::TComponent*> sel = SelectedControls();
  if (sel.size() < 2) return;
  QRect ref;
  StoredGeometry(*sel[0], ref);
  for (size_t i = 1; i < sel.size(); ++i) {
    QRect g;
    StoredGeometry(*sel[i], g);
    if (Width) g.setWidth(ref.width());
    if (Height) g.setHeight(ref.height());
    SetGeometry(*sel[i], g);
  }
  ChangedOnly(sel, "Same Size");
}

// Controls already on the form are not moved; the setting applies to later edits, and the canvas
// is redrawn to show it.
void TDesignerWindow::SetSnapToGrid(bool On) {
  FSnap = On;
  FCanvas->update();
}

// Switching the mode on or off ends the current round of clicks, so the next control clicked
// becomes the first again.
void TDesignerWindow::SetTabOrderMode(bool On) {
  FTabOrderMode = On;
  FTabClicked.clear();
  FStatus->setText(On ? "Click the controls in their tab order" : "");
  FCanvas->update();
}

// Renumbers the siblings of the clicked control from 0. With A, B and C at 0, 1 and 2, clicking C
// gives C 0, A 1 and B 2; clicking A next keeps it at 1 and changes nothing. Controls without a
// TabOrder property are ignored.
void TDesignerWindow::TabOrderClick(cmp::TComponent* Control) {
  if (!FDoc || !Control || !Control->ClassInfo().FindProperty("TabOrder")) return;
  // The clicked controls come first, in click order, and the others of the same parent follow
  // in their old order: a round that clicks only some leaves no tie for the page to break by
  // placement. A control clicked again moves to the end of the round.
  std::erase(FTabClicked, Control);
  FTabClicked.push_back(Control);
  auto has = [](const std::vector<cmp::TComponent*>& v, cmp::TComponent* c) {
    return std::find(v.begin(), v.end(), c) != v.end();
  };
  auto tab = [](cmp::TComponent* c) { return std::get<int64_t>(cmp::GetPropValue(*c, "TabOrder")); };
  std::vector<cmp::TComponent*> siblings;
  for (cmp::TComponent* c : FDoc->ChildrenOf(dsgn::DesignParent(Control, GetRoot())))
    if (c->ClassInfo().FindProperty("TabOrder")) siblings.push_back(c);
  // FTabClicked can hold controls from several parents in one round, and just the siblings of the
  // clicked one are taken from it, so each parent is numbered on its own.
  std::vector<cmp::TComponent*> order, rest;
  for (cmp::TComponent* c : FTabClicked)
    if (has(siblings, c)) order.push_back(c);
  for (cmp::TComponent* c : siblings)
    if (!has(order, c)) rest.push_back(c);
  std::stable_sort(rest.begin(), rest.end(),
                   [&](cmp::TComponent* a, cmp::TComponent* b) { return tab(a) < tab(b); });
  // Taken before the unclicked controls are appended: the control just clicked is the last in
  // order at this point, so this is its new tab position.
  const size_t place = order.size() - 1;
  order.insert(order.end(), rest.begin(), rest.end());
  std::vector<cmp::TComponent*> changed;
  // Properties are written just where the number differs, so a click that changes nothing adds no
  // undo step.
  for (size_t i = 0; i < order.size(); ++i)
    if (tab(order[i]) != int64_t(i)) {
      cmp::SetPropValue(*order[i], "TabOrder", cmp::TValue(int64_t(i)));
      changed.push_back(order[i]);
    }
  if (!changed.empty()) ChangedOnly(changed, "Tab Order");
  FStatus->setText("Tab order: " + Q(Control->GetName()) + " is " + QString::number(place));
}

// Puts the selected components on the clipboard as text, leaving out the root. If nothing remains,
// the clipboard keeps its old content.
void TDesignerWindow::CopySelection() {
  if (!FDoc) return;
  std::vector<cmp::TComponent*> sel;
  for (cmp::TPersistent* p : FSelection)
    if (auto* c = dynamic_cast<cmp::TComponent*>(p); c && c != GetRoot()) sel.push_back(c);
  if (sel.empty()) return;
  QApplication::clipboard()->setText(Q(dsgn::CopyAsText(*FDoc, sel)));
}

// Copying comes first because deletion destroys the components. If the user then declines a
// deletion warning, the copy stays on the clipboard.
void TDesignerWindow::CutSelection() {
  CopySelection();
  DeleteSelection();
}

// Adds the components from the clipboard text to the selected container, or to the form when
// parent is null, and selects them.
void TDesignerWindow::Paste() {
  if (!FDoc) return;
  cmp::TComponent* parent = nullptr;
  if (FSelection.size() == 1) parent = dynamic_cast<cmp::TComponent*>(FSelection[0]);
  if (parent == GetRoot()) parent = nullptr;
  // Into a container; a plain control takes the paste beside it, in its own parent.
  if (parent && FDoc->ChildrenOf(parent).empty() && parent->ClassName().find("Region") == std::string::npos)
    parent = dsgn::DesignParent(parent, GetRoot());
  // Checked again because DesignParent may have returned the root, which PasteText is given as
  // null.
  if (parent == GetRoot()) parent = nullptr;
  std::string text = QApplication::clipboard()->text().toStdString();
  std::vector<cmp::TComponent*> made;
  if (!dsk::RunShowingErrors([&] { made = dsgn::PasteText(*FDoc, text, parent); }, this)) return;
  // Pasted over the originals, they would hide them: offset by a step.
  for (cmp::TComponent* c : made) {
    QRect g;
    if (StoredGeometry(*c, g)) {
      // The offset is one grid step even when snapping is off: with a grid of 8, a copy of a
      // control at 40, 24 lands at 48, 32.
      g.translate(GridSize(), GridSize());
      SetGeometry(*c, g);
    }
  }
  FChangeText = "Paste";
  Modified();
  std::vector<cmp::TPersistent*> sel(made.begin(), made.end());
  SetSelection(sel);
}

cmp::TComponent* TDesignerWindow::GetRoot() const { return FDoc ? FDoc->Root() : nullptr; }

void TDesignerWindow::SelectComponent(cmp::TPersistent* Instance) {
  SetSelection(Instance ? std::vector<cmp::TPersistent*>{Instance}
                        : std::vector<cmp::TPersistent*>{});
}

// Takes the list by value, so a caller may pass FSelection itself. The tree, canvas and inspector
// are then brought in line with it.
void TDesignerWindow::SetSelection(std::vector<cmp::TPersistent*> Selection) {
  FSelection = std::move(Selection);
  SyncTreeSelection();
  FCanvas->Rebuild();
  FInspector->Rebuild();
}

// Records an edit that may have added, removed, renamed or reparented components, hence the
// rebuilt tree. Callers set FChangeText beforehand to name the undo step; it is cleared after use
// so that the next edit does not inherit it.
void TDesignerWindow::Modified() {
  if (!FDoc) return;
  FDoc->Invalidate();  // a parent may have been set through the inspector
  FHistory->Record(FChangeText.empty() ? "Change" : FChangeText);
  FChangeText.clear();
  RebuildTree();
  FCanvas->Rebuild();
  UpdateTitle();
  // The inspector row that made the change may be running: rebuild it after it returns.
  QTimer::singleShot(0, FInspector, [this] { FInspector->Rebuild(); });
}

// A lighter form of Modified for edits that touch just property values of known components: the
// tree is not rebuilt and the document is not invalidated. When RecordOf returns false, the views
// are left as they are.
void TDesignerWindow::ChangedOnly(const std::vector<cmp::TComponent*>& Touched,
                                  const std::string& Text) {
  if (!FDoc || !FHistory->RecordOf(Touched, Text)) return;
  FCanvas->Rebuild();
  UpdateTitle();
  QTimer::singleShot(0, FInspector, [this] { FInspector->Rebuild(); });
}

// Without an open form there is no history, and the command is destroyed unused.
void TDesignerWindow::RecordWith(std::unique_ptr<dsgn::TDesignCommand> Cmd) {
  if (FHistory) FHistory->With(std::move(Cmd));
}

bool TDesignerWindow::Confirm(const std::string& Warning) {
  return dsk::MessageDlg(Warning, dsk::mtWarning, dsk::mbYesNo, this) == dsk::mrYes;
}

// Adds to the base list the names that the form's code binds. For main.json it reads main.cpp in
// the same folder; an unsaved form or an unreadable unit leaves the base list alone.
std::vector<std::string> TDesignerWindow::CodeFields() const {
  std::vector<std::string> out = IDesigner::CodeFields();
  if (!FDoc || FDoc->FileName().empty()) return out;
  // The form's unit lies beside its file; what it binds by name is what its code uses.
  QFileInfo form(Q(FDoc->FileName()));
  QFile unit(form.dir().filePath(form.completeBaseName() + ".cpp"));
  if (!unit.open(QIODevice::ReadOnly)) return out;
  // Matches a literal name as in Field("edName"), with spaces allowed before the quote, but not
  // MyField("edName"), as the match must start at a word boundary. The text is not parsed as C++,
  // so a match inside a comment counts too.
  static const QRegularExpression bound(R"re(\bField\(\s*"([A-Za-z_][A-Za-z0-9_]*)")re");
  QString text = QString::fromUtf8(unit.readAll());
  for (auto it = bound.globalMatch(text); it.hasNext();)
    out.push_back(it.next().captured(1).toStdString());
  return out;
}

void TDesignerWindow::Undo() { Step(true); }
void TDesignerWindow::Redo() { Step(false); }

// Shared body of Undo and Redo. Components may be destroyed and made again by the step, so the
// selection is carried across it by name rather than by pointer.
void TDesignerWindow::Step(bool Back) {
  if (!FDoc || !(Back ? CanUndo() : CanRedo())) return;
  // Read before the step, because afterwards the history's undo and redo texts describe other
  // steps.
  std::string text = Back ? FHistory->UndoText() : FHistory->RedoText();
  std::vector<std::string> names;
  for (cmp::TPersistent* p : FSelection)
    if (auto* c = dynamic_cast<cmp::TComponent*>(p)) names.push_back(c->GetName());
  FSelection.clear();
  FTree->clear();
  bool ok = dsk::RunShowingErrors([&] { Back ? FHistory->Undo() : FHistory->Redo(); }, this);
  for (const std::string& n : names)
    if (cmp::TComponent* c = GetComponent(n)) FSelection.push_back(c);
  // The selected components may not exist after the step, for example when their placing was
  // undone; the root is selected then. The views are refreshed even if the step failed, since the
  // tree was already cleared.
  if (FSelection.empty()) FSelection = {FDoc->Root()};
  RefreshAll();
  if (ok) FStatus->setText((Back ? "Undone: " : "Redone: ") + Q(text));
}

void TDesignerWindow::DeleteSelection() {
  if (!FDoc) return;
  std::vector<cmp::TComponent*> doomed;
  for (cmp::TPersistent* p : FSelection)
    if (auto* c = dynamic_cast<cmp::TComponent*>(p); c && c != FDoc->Root()) doomed.push_back(c);
  if (doomed.empty()) return;
  // The warnings come before the first deletion, so one refusal leaves the form as it was.
  for (cmp::TComponent* c : doomed) {
    std::string warning = dsgn::CodeFieldWarning(*this, *c, "Deleting");
    if (!warning.empty() && !Confirm(warning)) return;
  }
  // The selection and the tree let go of the doomed components before they are destroyed.
  FSelection = {FDoc->Root()};
  FTree->clear();
  // A component may sit inside another that is deleted first: look each up again by name.
  std::vector<std::string> names;
  for (cmp::TComponent* c : doomed) names.push_back(c->GetName());
  // With a region and a button inside it both selected, deleting the region takes the button
  // along; the lookup for the button then finds nothing and it is skipped.
  for (const std::string& n : names)
    if (cmp::TComponent* c = FDoc->Root()->FindComponent(n)) FDoc->DeleteComponent(c);
  FChangeText = "Delete";
  Modified();
  SetSelection(FSelection);
}

// Adds a component of the class at a point relative to Parent and selects it. Returns null when no
// form is open or the document refuses the class.
cmp::TComponent* TDesignerWindow::PlaceComponent(const cmp::TClassInfo& Cls,
                                                 cmp::TComponent* Parent, QPoint At) {
  if (!FDoc) return nullptr;
  cmp::TComponent* c = nullptr;
  if (!dsk::RunShowingErrors([&] { c = FDoc->AddComponent(Cls, Parent); }, this)) return nullptr;
  QRect g;
  if (StoredGeometry(*c, g)) {
    // Inside a container that refused it, the point was relative to that container.
    cmp::TComponent* actual = dsgn::DesignParent(c, FDoc->Root());
    if (Parent && actual != Parent) {
      QRect from = FCanvas->RectOf(Parent), to = FCanvas->RectOf(actual);
      if (!actual || actual == FDoc->Root()) to = FCanvas->RectOf(FDoc->Root());
      // Shifts the point from one container's origin to the other's. If Parent is at 100, 50 on
      // the canvas and the actual parent at 20, 10, the point 5, 5 becomes 85, 45, the same spot
      // on the form.
      At += from.topLeft() - to.topLeft();
    }
    cmp::SetPropValue(*c, "Left", cmp::TValue(int64_t(Snap(At.x()))));
    cmp::SetPropValue(*c, "Top", cmp::TValue(int64_t(Snap(At.y()))));
    QSize size = DefaultSize(*c);
    // A size the new component already has is kept; the default fills in a width or height that is
    // zero or negative.
    if (g.width() <= 0) cmp::SetPropValue(*c, "Width", cmp::TValue(int64_t(size.width())));
    if (g.height() <= 0) cmp::SetPropValue(*c, "Height", cmp::TValue(int64_t(size.height())));
  }
  FChangeText = "Place " + c->GetName();
  Modified();
  SetSelection({c});
  FStatus->setText("Placed " + Q(c->GetName()));
  return c;
}

// A negative Verb runs the component's default editor, otherwise the verb with that index. The
// views are refreshed even when the editor fails, as it may have changed something first.
void TDesignerWindow::RunEditor(cmp::TComponent* Component, int Verb) {
  std::string name = Component->GetName();
  dsk::RunShowingErrors(
      [&] {
        auto ed = dsgn::GetComponentEditor(Component, this);
        if (Verb < 0)
          ed->Edit();
        else
          ed->ExecuteVerb(Verb);
      },
      this);
  // The editor may have changed anything: the views start again from the document.
  RefreshAll();
}

void TDesignerWindow::FillContextMenu(QMenu& Menu) {
  if (FSelection.size() == 1)
    if (auto* c = dynamic_cast<cmp::TComponent*>(FSelection[0]); c && c != GetRoot()) {
      auto ed = dsgn::GetComponentEditor(c, this);
      int n = ed->GetVerbCount();
      for (int i = 0; i < n; ++i) {
        // The action keeps the component and the verb's index, not the editor, which is gone by
        // the end of this block; RunEditor gets a new one.
        QAction* a = Menu.addAction(Q(ed->GetVerb(i)), [this, c, i] { RunEditor(c, i); });
        a->setObjectName("verb:" + QString::number(i));
      }
      if (n > 0) Menu.addSeparator();
    }
  bool deletable = std::any_of(FSelection.begin(), FSelection.end(),
                               [this](cmp::TPersistent* p) { return p != GetRoot(); });
  if (deletable)
    Menu.addAction("Delete", [this] { DeleteSelection(); })->setObjectName("verb:delete");
}

// An empty Path means the document's own file. SaveAs calls back with a path that is not empty, so
// the two do not call each other endlessly.
bool TDesignerWindow::Save(const std::string& Path) {
  if (!FDoc) return false;
  if (Path.empty() && FDoc->FileName().empty()) return SaveAs();  // a new form has no file yet
  bool ok = dsk::RunShowingErrors([&] { FDoc->SaveToFile(Path); }, this);
  if (ok) FStatus->setText("Saved " + Q(FDoc->FileName()));
  // Updates the asterisk for unsaved changes and the file name, which a save under another path
  // may change.
  UpdateTitle();
  return ok;
}

bool TDesignerWindow::SaveAs() {
  if (!FDoc) return false;
  QString path = QFileDialog::getSaveFileName(this, "Save form as", Q(FDoc->FileName()),
                                              "Form files (*.json)");
  if (path.isEmpty()) return false;
  return Save(path.toStdString());
}

// Returns true when the caller may go on to replace or close the form. Cancel gives false, and so
// does Yes when the save fails or its file dialog is cancelled, so the changes are not lost.
bool TDesignerWindow::AskToSave() {
  if (!FDoc || !FDoc->IsModified()) return true;
  std::string name = FDoc->FileName().empty() ? "the new form" : FDoc->FileName();
  dsk::TModalResult r =
      dsk::MessageDlg("Save changes to " + name + "?", dsk::mtConfirmation, dsk::mbYesNoCancel, this);
  return r == dsk::mrNo || (r == dsk::mrYes && Save());
}

void TDesignerWindow::closeEvent(QCloseEvent* e) {
  if (!AskToSave())
    e->ignore();
  else
    e->accept();
}

// Shows the lines in a modal text editor. Lines is changed just on OK, when the function returns
// true.
bool TDesignerWindow::EditLines(const std::string& Title, std::vector<std::string>& Lines) {
  dsk::TDesktopForm form(this);
  form.setObjectName("linesEditor");
  form.setWindowTitle("Edit " + Q(Title));
  auto* layout = new QVBoxLayout(&form);
  auto* text = new QPlainTextEdit(&form);
  text->setObjectName("lines");
  QStringList l;
  for (const std::string& s : Lines) l << Q(s);
  text->setPlainText(l.join('\n'));
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &form);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &form, [&] { form.SetModalResult(dsk::mrOk); });
  connect(buttons, &QDialogButtonBox::rejected, &form, [&] { form.SetModalResult(dsk::mrCancel); });
  form.resize(420, 300);
  if (form.ShowModal() != dsk::mrOk) return false;
  Lines.clear();
  QString all = text->toPlainText();
  // Splitting an empty text would give one empty line, so it is treated as no lines. A text ending
  // in a line break does give a last empty line.
  if (!all.isEmpty())
    for (const QString& s : all.split('\n')) Lines.push_back(s.toStdString());
  return true;
}

void TDesignerWindow::ShowProperty(const std::string& Name) {
  // The rows are rebuilt for the current selection first, so the property is looked up among
  // up-to-date rows.
  FInspector->Rebuild();
  FInspector->FocusProperty(Q(Name));
}

// Builds the tree from the document, parents before children, then selects the rows again, since
// clearing the tree lost them.
void TDesignerWindow::RebuildTree() {
  FSyncing = true;
  FTree->clear();
  if (FDoc) {
    // A std::function rather than auto, because the lambda calls itself by name.
    std::function<void(QTreeWidgetItem*, cmp::TComponent*)> add = [&](QTreeWidgetItem* parent,
                                                                      cmp::TComponent* c) {
      auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(FTree);
      QString name = c->GetName().empty() ? "(unnamed)" : Q(c->GetName());
      // The root is shown with the document's form class name, not the class of the object that
      // stands for it here.
      QString cls = c == FDoc->Root() ? Q(FDoc->FormClassName()) : Q(c->ClassName());
      item->setText(0, name + ": " + cls);
      item->setData(0, kComponentRole,
                    QVariant::fromValue(static_cast<void*>(static_cast<cmp::TPersistent*>(c))));
      for (cmp::TComponent* k : FDoc->ChildrenOf(c)) add(item, k);
    };
    add(nullptr, FDoc->Root());
    FTree->expandAll();
  }
  FSyncing = false;
  SyncTreeSelection();
}

// Selects the rows whose component is in FSelection and scrolls to the topmost of them. FSyncing
// keeps these changes from being taken for a user's selection.
void TDesignerWindow::SyncTreeSelection() {
  FSyncing = true;
  FTree->clearSelection();
  QTreeWidgetItem* first = nullptr;
  for (QTreeWidgetItemIterator it(FTree); *it; ++it) {
    auto* p = static_cast<cmp::TPersistent*>((*it)->data(0, kComponentRole).value<void*>());
    if (std::find(FSelection.begin(), FSelection.end(), p) != FSelection.end()) {
      (*it)->setSelected(true);
      if (!first) first = *it;
    }
  }
  if (first) FTree->scrollToItem(first);
  FSyncing = false;
}

// Rebuilds the views from the document at once, for when it may have changed as a whole: after
// loading, undoing or running an editor.
void TDesignerWindow::RefreshAll() {
  RebuildTree();
  FCanvas->Rebuild();
  FInspector->Rebuild();
  UpdateTitle();
}

void TDesignerWindow::UpdateActions() {
  FUndoAction->setEnabled(CanUndo());
  FRedoAction->setEnabled(CanRedo());
  FUndoAction->setText(CanUndo() ? "&Undo " + Q(FHistory->UndoText()) : QString("&Undo"));
  FRedoAction->setText(CanRedo() ? "&Redo " + Q(FHistory->RedoText()) : QString("&Redo"));
}

// Also updates the Undo and Redo actions, so code that calls it need not do so.
void TDesignerWindow::UpdateTitle() {
  UpdateActions();
  if (!FDoc) {
    setWindowTitle("Form designer");
    return;
  }
  // The path is shown relative to the working directory: with /work as that directory, a changed
  // /work/forms/a.json gives "*forms/a.json - Form designer".
  QString name = FDoc->FileName().empty()
                     ? QString("Untitled")
                     : QDir(QDir::currentPath()).relativeFilePath(Q(FDoc->FileName()));
  setWindowTitle((FDoc->IsModified() ? "*" : "") + name + " - Form designer");
}

// The palette is rebuilt even when some packages failed, so classes from the others show up. A
// single error is put in the status bar as it is; three become "3 packages skipped", with the full
// texts in the dialog.
void TDesignerWindow::SetPackageReport(const std::vector<std::string>& Errors) {
  BuildPalette();
  if (Errors.empty()) return;
  std::string all;
  for (const std::string& e : Errors) all += (all.empty() ? "" : "\n") + e;
  FStatus->setText(
      Q(Errors.size() == 1 ? Errors[0] : std::to_string(Errors.size()) + " packages skipped"));
  dsk::MessageDlg(all, dsk::mtWarning, dsk::mbOK, this);
}

// Saves two pictures and returns the path of the first: for the name main, main.png shows the
// window and main-canvas.png the canvas, including parts scrolled out of view. The folder is made
// first, as saving an image does not create it.
QString TDesignerWindow::Screenshot(const QString& Dir, const QString& Name) {
  QDir().mkpath(Dir);
  QString path = QDir(Dir).filePath(Name + ".png");
  grab().save(path);
  // The form alone, to set beside the browser's picture of the page.
  FCanvas->grab().save(QDir(Dir).filePath(Name + "-canvas.png"));
  return path;
}

}  // namespace ksd
