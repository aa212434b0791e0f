// SPDX-License-Identifier: MIT
#include "ksdesigner/DesignerWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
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
#include "ksdesigner/PropertyGrid.h"
#include "platform/designer/Registry.h"
#include "platform/desktop/Forms.h"

namespace ksd {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
constexpr int kComponentRole = Qt::UserRole + 1;
}  // namespace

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
  FTree->header()->setStretchLastSection(false);

  FCanvas = new TFormCanvas(this);
  FScroll = new QScrollArea;
  FScroll->setWidget(FCanvas);
  FScroll->setWidgetResizable(false);
  FScroll->setBackgroundRole(QPalette::Dark);

  FInspector = new TPropertyGrid(this);

  auto* split = new QSplitter;
  split->addWidget(FTree);
  split->addWidget(FScroll);
  split->addWidget(FInspector);
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  split->setStretchFactor(2, 0);
  split->setSizes({270, 900, 330});

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(FPalette);
  layout->addWidget(split, 1);
  setCentralWidget(central);

  FStatus = new QLabel;
  statusBar()->addWidget(FStatus, 1);

  QMenu* file = menuBar()->addMenu("&File");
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
  FRedoAction->setShortcuts({QKeySequence::Redo, QKeySequence(Qt::CTRL | Qt::Key_Y)});
  edit->addSeparator();
  QAction* del = edit->addAction("&Delete", [this] { DeleteSelection(); });
  del->setObjectName("actionDelete");

  connect(FTree, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (FSyncing) return;
    std::vector<cmp::TPersistent*> sel;
    for (QTreeWidgetItem* i : FTree->selectedItems())
      sel.push_back(static_cast<cmp::TPersistent*>(i->data(0, kComponentRole).value<void*>()));
    SetSelection(sel);
  });
  connect(FTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* i) {
    auto* c = static_cast<cmp::TComponent*>(i->data(0, kComponentRole).value<void*>());
    if (c && c != GetRoot()) RunEditor(c, -1);
  });
  connect(FTree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (FSelection.empty()) return;
    QMenu menu(this);
    FillContextMenu(menu);
    if (!menu.isEmpty()) menu.exec(FTree->viewport()->mapToGlobal(at));
  });

  BuildPalette();
  RefreshAll();
}

TDesignerWindow::~TDesignerWindow() {
  // Views refer to the document's components: empty them before the document goes.
  FSelection.clear();
  FTree->clear();
  FHistory.reset();
  FDoc.reset();
}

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
      item->setData(Qt::UserRole,
                    QVariant::fromValue(static_cast<void*>(const_cast<cmp::TClassInfo*>(cls))));
      item->setToolTip("Click, then click on the form to place a " + Q(cls->Name));
    }
    connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem* i) {
      FArmed = static_cast<const cmp::TClassInfo*>(i->data(Qt::UserRole).value<void*>());
      FStatus->setText("Click on the form to place a " + Q(FArmed->Name));
    });
    connect(list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* i) {
      auto* cls = static_cast<const cmp::TClassInfo*>(i->data(Qt::UserRole).value<void*>());
      Disarm();
      cmp::TComponent* parent = nullptr;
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

bool TDesignerWindow::OpenFile(const std::string& Path) {
  std::unique_ptr<dsgn::TFormDocument> doc;
  if (!dsk::RunShowingErrors([&] { doc = dsgn::TFormDocument::Open(Path); }, this)) return false;
  FSelection.clear();
  FTree->clear();
  FHistory.reset();
  FDoc = std::move(doc);
  FHistory = std::make_unique<dsgn::TDesignHistory>(*FDoc);
  FSelection = {FDoc->Root()};
  RefreshAll();
  FStatus->setText("Opened " + Q(Path));
  return true;
}

cmp::TComponent* TDesignerWindow::GetRoot() const { return FDoc ? FDoc->Root() : nullptr; }

void TDesignerWindow::SelectComponent(cmp::TPersistent* Instance) {
  SetSelection(Instance ? std::vector<cmp::TPersistent*>{Instance}
                        : std::vector<cmp::TPersistent*>{});
}

void TDesignerWindow::SetSelection(std::vector<cmp::TPersistent*> Selection) {
  FSelection = std::move(Selection);
  SyncTreeSelection();
  FCanvas->Rebuild();
  FInspector->Rebuild();
}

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

void TDesignerWindow::ChangedOnly(const std::vector<cmp::TComponent*>& Touched,
                                  const std::string& Text) {
  if (!FDoc || !FHistory->RecordOf(Touched, Text)) return;
  FCanvas->Rebuild();
  UpdateTitle();
  QTimer::singleShot(0, FInspector, [this] { FInspector->Rebuild(); });
}

void TDesignerWindow::RecordWith(std::unique_ptr<dsgn::TDesignCommand> Cmd) {
  if (FHistory) FHistory->With(std::move(Cmd));
}

bool TDesignerWindow::Confirm(const std::string& Warning) {
  return dsk::MessageDlg(Warning, dsk::mtWarning, dsk::mbYesNo, this) == dsk::mrYes;
}

std::vector<std::string> TDesignerWindow::CodeFields() const {
  std::vector<std::string> out = IDesigner::CodeFields();
  if (!FDoc || FDoc->FileName().empty()) return out;
  // The form's unit lies beside its file; what it binds by name is what its code uses.
  QFileInfo form(Q(FDoc->FileName()));
  QFile unit(form.dir().filePath(form.completeBaseName() + ".cpp"));
  if (!unit.open(QIODevice::ReadOnly)) return out;
  static const QRegularExpression bound(R"re(\bField\(\s*"([A-Za-z_][A-Za-z0-9_]*)")re");
  QString text = QString::fromUtf8(unit.readAll());
  for (auto it = bound.globalMatch(text); it.hasNext();)
    out.push_back(it.next().captured(1).toStdString());
  return out;
}

void TDesignerWindow::Undo() { Step(true); }
void TDesignerWindow::Redo() { Step(false); }

void TDesignerWindow::Step(bool Back) {
  if (!FDoc || !(Back ? CanUndo() : CanRedo())) return;
  std::string text = Back ? FHistory->UndoText() : FHistory->RedoText();
  std::vector<std::string> names;
  for (cmp::TPersistent* p : FSelection)
    if (auto* c = dynamic_cast<cmp::TComponent*>(p)) names.push_back(c->GetName());
  FSelection.clear();
  FTree->clear();
  bool ok = dsk::RunShowingErrors([&] { Back ? FHistory->Undo() : FHistory->Redo(); }, this);
  for (const std::string& n : names)
    if (cmp::TComponent* c = GetComponent(n)) FSelection.push_back(c);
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
  for (cmp::TComponent* c : doomed) {
    std::string warning = dsgn::CodeFieldWarning(*this, *c, "Deleting");
    if (!warning.empty() && !Confirm(warning)) return;
  }
  FSelection = {FDoc->Root()};
  FTree->clear();
  // A component may sit inside another that is deleted first: look each up again by name.
  std::vector<std::string> names;
  for (cmp::TComponent* c : doomed) names.push_back(c->GetName());
  for (const std::string& n : names)
    if (cmp::TComponent* c = FDoc->Root()->FindComponent(n)) FDoc->DeleteComponent(c);
  FChangeText = "Delete";
  Modified();
  SetSelection(FSelection);
}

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
      At += from.topLeft() - to.topLeft();
    }
    cmp::SetPropValue(*c, "Left", cmp::TValue(int64_t(At.x())));
    cmp::SetPropValue(*c, "Top", cmp::TValue(int64_t(At.y())));
  }
  FChangeText = "Place " + c->GetName();
  Modified();
  SetSelection({c});
  FStatus->setText("Placed " + Q(c->GetName()));
  return c;
}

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

bool TDesignerWindow::Save(const std::string& Path) {
  if (!FDoc) return false;
  bool ok = dsk::RunShowingErrors([&] { FDoc->SaveToFile(Path); }, this);
  if (ok) FStatus->setText("Saved " + Q(FDoc->FileName()));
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

void TDesignerWindow::closeEvent(QCloseEvent* e) {
  if (FDoc && FDoc->IsModified()) {
    dsk::TModalResult r = dsk::MessageDlg("Save changes to " + FDoc->FileName() + "?",
                                          dsk::mtConfirmation, dsk::mbYesNoCancel, this);
    if (r == dsk::mrCancel || (r == dsk::mrYes && !Save())) {
      e->ignore();
      return;
    }
  }
  e->accept();
}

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
  if (!all.isEmpty())
    for (const QString& s : all.split('\n')) Lines.push_back(s.toStdString());
  return true;
}

void TDesignerWindow::ShowProperty(const std::string& Name) {
  FInspector->Rebuild();
  FInspector->FocusProperty(Q(Name));
}

void TDesignerWindow::RebuildTree() {
  FSyncing = true;
  FTree->clear();
  if (FDoc) {
    std::function<void(QTreeWidgetItem*, cmp::TComponent*)> add = [&](QTreeWidgetItem* parent,
                                                                      cmp::TComponent* c) {
      auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(FTree);
      QString name = c->GetName().empty() ? "(unnamed)" : Q(c->GetName());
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

void TDesignerWindow::UpdateTitle() {
  UpdateActions();
  if (!FDoc) {
    setWindowTitle("Form designer");
    return;
  }
  QString name = QDir(QDir::currentPath()).relativeFilePath(Q(FDoc->FileName()));
  setWindowTitle((FDoc->IsModified() ? "*" : "") + name + " - Form designer");
}

void TDesignerWindow::SetPackageReport(const std::vector<std::string>& Errors) {
  BuildPalette();
  if (Errors.empty()) return;
  std::string all;
  for (const std::string& e : Errors) all += (all.empty() ? "" : "\n") + e;
  FStatus->setText(
      Q(Errors.size() == 1 ? Errors[0] : std::to_string(Errors.size()) + " packages skipped"));
  dsk::MessageDlg(all, dsk::mtWarning, dsk::mbOK, this);
}

QString TDesignerWindow::Screenshot(const QString& Dir, const QString& Name) {
  QDir().mkpath(Dir);
  QString path = QDir(Dir).filePath(Name + ".png");
  grab().save(path);
  return path;
}

}  // namespace ksd
