// SPDX-License-Identifier: MIT
#include "core/desktop/uFormPolicyDesigner.h"

#include <QDrag>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QToolBar>
#include <QVBoxLayout>

namespace secdesk {

namespace {

// Builds the policy designer: a tree of policies with their component names on the left, the
// components to choose from on the right. The trees are the only store of the work, with each
// policy's action kept as a number on its node under this role, apart from the icon, which is
// merely drawn from it. Toolbar, menus, keys, drops and right-clicks all end in the same few form
// methods, which change the nodes directly. The policies tree is two levels deep, so a node
// without a parent is a policy and one with a parent is a component in it. OK and Cancel only set
// the modal result.
constexpr int kImageRole = Qt::UserRole + 10;

// Draws the picture at run time: a letter on a rounded square of the given colour.
QIcon Badge(QColor color, const QString& letter) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(color);
  p.setPen(color.darker(140));
  // The half-pixel inset centres the one-pixel outline on 0.5 and 15.5, so it fills pixels 0 to 15
  // and is not cut off at the edge.
  p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
  // The pen was the darker outline colour until here; the text is drawn with the pen, so it must
  // change first.
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPixelSize(11);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, letter);
  return QIcon(pm);
}

}  // namespace

// The numbers are the stored form of the action, and SetPolicyType is called with the same ones.
// Renumbering a case here means changing the toolbar, the menu and ToggleAction too. Any other
// number, such as -1, gives an empty icon.
QIcon PolicyImage(int Index) {
  switch (Index) {
    case 0:
      return Badge(QColor(0xC0, 0x39, 0x2B), "D");  // enable/disable
    case 1:
      return Badge(QColor(0x7F, 0x8C, 0x8D), "H");  // show/hide
    case 2:
      return Badge(QColor(0x8E, 0x44, 0xAD), "C");  // custom
    case 3:
      return Badge(QColor(0x27, 0x7D, 0xA1), "R");  // read-only
    case 4:
      return Badge(QColor(0x16, 0xA0, 0x85), "c");  // a component
    default:
      return QIcon();
  }
}

QIcon ClassImage(int Index) {
  // The leading blank fills position 0, so that index 1 gives L and index 9 gives O; the range
  // check below keeps the lookup inside the string.
  static const char* const kLetters = " LEBCRMIMO";
  if (Index < 1 || Index > 9) return QIcon();
  // The shade grows with the index, from 112 percent at 1 to 208 at 9. This also tells apart the
  // two M pictures, 6 at 172 and 8 at 196.
  return Badge(QColor(0x2C, 0x3E, 0x50).lighter(100 + Index * 12), QString(QChar(kLetters[Index])));
}

int ImageIndex(const QTreeWidgetItem* Node) {
  QVariant v = Node->data(0, kImageRole);
  // Zero is a real action, so a node without a stored index has to answer something else.
  return v.isValid() ? v.toInt() : -1;
}

// The node must already be in its tree, because the tree it belongs to decides which set of
// pictures is used; a node outside any tree gets a class picture.
void SetImageIndex(QTreeWidgetItem* Node, int Index) {
  Node->setData(0, kImageRole, Index);
  // Top-level nodes of the policies tree show actions; others show their own kind.
  bool policyTree = dynamic_cast<TPolicyTree*>(Node->treeWidget()) != nullptr;
  Node->setIcon(0, policyTree ? PolicyImage(Index) : ClassImage(Index));
}

TPolicyTree::TPolicyTree(QWidget* Parent) : QTreeWidget(Parent) {
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  // Nodes can be dropped here but not dragged away, so the order of policies changes only through
  // MoveSelected.
  setDragDropMode(QAbstractItemView::DropOnly);
}

void TPolicyTree::dragEnterEvent(QDragEnterEvent* e) {
  // Only drags that start in the components tree are taken; the form sets Source once both trees
  // exist.
  if (e->source() == Source) e->acceptProposedAction();
}

void TPolicyTree::dragMoveEvent(QDragMoveEvent* e) {
  QTreeWidgetItem* at = itemAt(e->position().toPoint());
  // The empty space below the last node is refused, since a component needs a policy to go to.
  if (e->source() == Source && at)
    e->acceptProposedAction();
  else
    e->ignore();
}

void TPolicyTree::dropEvent(QDropEvent* e) {
  QTreeWidgetItem* at = itemAt(e->position().toPoint());
  auto* form = dynamic_cast<TfrmFormPolicy*>(window());
  if (!at || !form || e->source() != Source) return;
  // A drop on a component counts as a drop on the policy that holds it.
  QTreeWidgetItem* policy = at->parent() ? at->parent() : at;
  // Adds the whole selection of the components tree. Class nodes have no parent and are skipped,
  // as they are only headings. The base class is not called, so it inserts no nodes of its own.
  for (QTreeWidgetItem* i : Source->selectedItems())
    if (i->parent()) form->AddComponentTo(policy, i->text(0));
  e->acceptProposedAction();
}

void TPolicyTree::mousePressEvent(QMouseEvent* e) {
  // Holding Shift passes the right-click on to the tree's normal handling.
  if (e->button() == Qt::RightButton && !(e->modifiers() & Qt::ShiftModifier)) {
    QTreeWidgetItem* at = itemAt(e->position().toPoint());
    if (at && !at->parent()) {
      if (auto* form = dynamic_cast<TfrmFormPolicy*>(window())) form->ToggleAction(at);
      // Returning before the base class runs leaves the current node as it was, so toggling one
      // policy does not change which one the other commands act on.
      e->accept();
      return;
    }
  }
  QTreeWidget::mousePressEvent(e);
}

TfrmFormPolicy::TfrmFormPolicy(QWidget* AOwner) : dsk::TDesktopForm(AOwner) {
  setObjectName("frmFormPolicy");
  setWindowTitle("Form Policy");
  resize(640, 460);

  tbPolicies = new QToolBar(this);
  tbPolicies->setObjectName("tbPolicies");
  auto addTool = [&](const char* name, const QString& text, const QString& hint, QIcon icon,
                     auto fn) {
    QAction* a = tbPolicies->addAction(icon, text, this, fn);
    a->setObjectName(name);
    a->setToolTip(hint);
    a->setStatusTip(hint);
    return a;
  };
  addTool("acAddPolicy", "Add", "Add Policy (Ctrl+P)", QIcon(), [this] { AddPolicy(); });
  addTool("acDelPolicy", "Delete", "Delete Policy (Ctrl+Del)", QIcon(), [this] { DeletePolicy(); });
  tbPolicies->addSeparator();
  addTool("acDisable", "", "Set policy type as enable/disable", PolicyImage(0),
          [this] { SetPolicyType(0); });
  addTool("acHide", "", "Set policy type as show/hide", PolicyImage(1),
          [this] { SetPolicyType(1); });
  addTool("acCustom", "", "Set policy type as custom action", PolicyImage(2),
          [this] { SetPolicyType(2); });
  addTool("acReadOnly", "", "Set policy type as readonly", PolicyImage(3),
          [this] { SetPolicyType(3); });
  tbPolicies->addSeparator();
  addTool("acMoveUp", "Up", "Move up (Ctrl+Up)", QIcon(), [this] { MoveSelected(-1); });
  addTool("acMoveDown", "Down", "Move down (Ctrl+Down)", QIcon(), [this] { MoveSelected(1); });

  auto* lbPolicies = new QLabel(" Policies:", this);
  auto* lbComponents = new QLabel(" Components:", this);
  tvPolicies = new TPolicyTree(this);
  tvPolicies->setObjectName("tvPolicies");
  tvPolicies->setHeaderHidden(true);
  tvComponents = new QTreeWidget(this);
  tvComponents->setObjectName("tvComponents");
  tvComponents->setHeaderHidden(true);
  tvComponents->setEditTriggers(QAbstractItemView::NoEditTriggers);  // read-only
  tvComponents->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tvComponents->setDragEnabled(true);
  tvComponents->setDragDropMode(QAbstractItemView::DragOnly);
  // Without this link the policies tree could not recognise drags from the components tree or read
  // their selection.
  tvPolicies->Source = tvComponents;

  btAddComponent = new QPushButton("<", this);
  btAddComponent->setObjectName("btAddComponent");
  btAddComponent->setToolTip("Add component (Ctrl+A)");
  btAddComponent->setFixedWidth(32);
  connect(btAddComponent, &QPushButton::clicked, this, [this] { AddSelectedComponents(); });

  lbNote = new QLabel("Right-click to toggle between \r\nEnable/Disable and Show/Hide", this);
  lbNote->setObjectName("lbNote");
  btOK = new QPushButton("OK", this);
  btOK->setObjectName("btOK");
  btOK->setDefault(true);
  btCancel = new QPushButton("Cancel", this);
  btCancel->setObjectName("btCancel");
  connect(btOK, &QPushButton::clicked, this, [this] { SetModalResult(dsk::mrOk); });
  connect(btCancel, &QPushButton::clicked, this, [this] { SetModalResult(dsk::mrCancel); });

  pmPolicies = new QMenu(this);
  pmPolicies->setObjectName("pmPolicies");
  pmPolicies->addAction("&Enable/Disable", this, [this] { SetPolicyType(0); });
  pmPolicies->addAction("&Show/Hide", this, [this] { SetPolicyType(1); });
  // The menu lists read-only before custom, but the numbers stay those of PolicyImage: 3 for
  // read-only, 2 for custom.
  pmPolicies->addAction("&Read-only", this, [this] { SetPolicyType(3); });
  pmPolicies->addAction("&Custom action", this, [this] { SetPolicyType(2); });
  pmPolicies->addSeparator();
  pmPolicies->addAction("Delete", this, [this] { DeletePolicy(); });
  pmPolicies->addSeparator();
  pmPolicies->addAction("Expand all", tvPolicies, &QTreeWidget::expandAll);
  pmPolicies->addAction("Collaps all", tvPolicies, &QTreeWidget::collapseAll);
  pmComponents = new QMenu(this);
  pmComponents->setObjectName("pmComponents");
  pmComponents->addAction("Expand all", tvComponents, &QTreeWidget::expandAll);
  pmComponents->addAction("Collaps all", tvComponents, &QTreeWidget::collapseAll);
  // With this policy Qt emits customContextMenuRequested, which the connections below use to open
  // the menus. The position arrives in viewport coordinates and is mapped to the screen from
  // there.
  tvPolicies->setContextMenuPolicy(Qt::CustomContextMenu);
  tvComponents->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tvPolicies, &QWidget::customContextMenuRequested, this,
          [this](QPoint at) { pmPolicies->popup(tvPolicies->viewport()->mapToGlobal(at)); });
  connect(tvComponents, &QWidget::customContextMenuRequested, this,
          [this](QPoint at) { pmComponents->popup(tvComponents->viewport()->mapToGlobal(at)); });

  // Each shortcut belongs to the form, so its keys work whichever tree has the focus.
  auto key = [this](QKeySequence k, auto fn) {
    auto* s = new QShortcut(k, this);
    connect(s, &QShortcut::activated, this, fn);
  };
  key(QKeySequence("Ctrl+P"), [this] { AddPolicy(); });
  key(QKeySequence("Ctrl+Del"), [this] { DeletePolicy(); });
  key(QKeySequence("Ctrl+A"), [this] { AddSelectedComponents(); });
  key(QKeySequence("Ctrl+Up"), [this] { MoveSelected(-1); });
  key(QKeySequence("Ctrl+Down"), [this] { MoveSelected(1); });

  auto* left = new QVBoxLayout;
  left->addWidget(lbPolicies);
  left->addWidget(tvPolicies, 1);
  auto* middle = new QVBoxLayout;
  middle->addStretch();
  middle->addWidget(btAddComponent);
  middle->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(lbComponents);
  right->addWidget(tvComponents, 1);
  auto* trees = new QHBoxLayout;
  trees->addLayout(left, 1);
  trees->addLayout(middle);
  trees->addLayout(right, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(lbNote);
  bottom->addStretch();
  bottom->addWidget(btOK);
  bottom->addWidget(btCancel);
  auto* all = new QVBoxLayout(this);
  all->addWidget(tbPolicies);
  all->addLayout(trees, 1);
  all->addLayout(bottom);
}

QTreeWidgetItem* TfrmFormPolicy::SelectedPolicy() const {
  QTreeWidgetItem* i = tvPolicies->currentItem();
  if (!i) return nullptr;
  // With a component current, the policy that holds it is meant.
  return i->parent() ? i->parent() : i;
}

QTreeWidgetItem* TfrmFormPolicy::AddPolicy(const QString& Name) {
  QString name = Name;
  if (name.isEmpty()) {
    bool ok = false;
    name = QInputDialog::getText(this, "Add Policy", "Policy (permission) name:", QLineEdit::Normal,
                                 QString(), &ok)
               .trimmed();
    // Cancelling the question or entering only blanks adds nothing. A name passed in by the caller
    // is used as it is, without trimming.
    if (!ok || name.isEmpty()) return nullptr;
  }
  auto* node = new QTreeWidgetItem(tvPolicies, {name});
  // A new policy starts as enable/disable. The node was created inside tvPolicies, so
  // SetImageIndex picks the action pictures.
  SetImageIndex(node, 0);
  // Makes the new policy the target of the commands that follow, such as setting its type or
  // adding components.
  tvPolicies->setCurrentItem(node);
  return node;
}

void TfrmFormPolicy::DeletePolicy() {
  QTreeWidgetItem* i = tvPolicies->currentItem();
  // Deleting a tree item also takes it out of the tree and deletes its children; with nothing
  // current the pointer is null and delete does nothing.
  delete i;  // a policy with its components, or one component of a policy
}

void TfrmFormPolicy::SetPolicyType(int Action) {
  if (QTreeWidgetItem* p = SelectedPolicy()) SetImageIndex(p, Action);
}

void TfrmFormPolicy::ToggleAction(QTreeWidgetItem* Policy) {
  int i = ImageIndex(Policy);
  // Swaps 0 and 1: 1 - 0 gives 1 and 1 - 1 gives 0. Custom (2) and read-only (3) policies are left
  // alone, so a stray right-click cannot lose their type.
  if (i == 0 || i == 1) SetImageIndex(Policy, 1 - i);
}

bool TfrmFormPolicy::AddComponentTo(QTreeWidgetItem* Policy, const QString& Name) {
  if (!Policy || Name.isEmpty()) return false;
  // Names are compared without regard to case: with "btSave" present, "BTSAVE" is refused and the
  // first spelling stays.
  for (int i = 0; i < Policy->childCount(); ++i)
    if (Policy->child(i)->text(0).compare(Name, Qt::CaseInsensitive) == 0) return false;
  auto* c = new QTreeWidgetItem(Policy, {Name});
  SetImageIndex(c, 4);
  Policy->setExpanded(true);
  return true;
}

void TfrmFormPolicy::AddSelectedComponents() {
  QTreeWidgetItem* policy = SelectedPolicy();
  if (!policy) return;
  for (QTreeWidgetItem* i : tvComponents->selectedItems())
    if (i->parent()) AddComponentTo(policy, i->text(0));
}

void TfrmFormPolicy::MoveSelected(int Delta) {
  QTreeWidgetItem* i = tvPolicies->currentItem();
  if (!i) return;
  QTreeWidgetItem* parent = i->parent();
  int index = parent ? parent->indexOfChild(i) : tvPolicies->indexOfTopLevelItem(i);
  int count = parent ? parent->childCount() : tvPolicies->topLevelItemCount();
  int to = index + Delta;
  // The ends do not wrap around: with three siblings, moving index 2 down gives 3 and moving index
  // 0 up gives -1, and both stop here.
  if (to < 0 || to >= count) return;
  // The tree forgets a node's expansion when it is taken out, so it is read first and put back
  // after the insert.
  bool expanded = i->isExpanded();
  if (parent) {
    parent->takeChild(index);
    // The target index holds after the removal too: moving A down in A, B, C leaves B, C, and
    // inserting at 1 gives B, A, C.
    parent->insertChild(to, i);
  } else {
    tvPolicies->takeTopLevelItem(index);
    tvPolicies->insertTopLevelItem(to, i);
  }
  i->setExpanded(expanded);
  // Taking the node out moved the current node elsewhere; setting it again lets repeated key
  // presses keep moving the same node.
  tvPolicies->setCurrentItem(i);
}

}  // namespace secdesk
