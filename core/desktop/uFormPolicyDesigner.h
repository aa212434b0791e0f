// SPDX-License-Identifier: MIT
#pragma once
// TfrmFormPolicy: the desktop policy designer. The editor that opens it fills tvPolicies (one
// top-level node per policy, its image index the action's ordinal, its children the component
// names) and tvComponents (class nodes with their components), shows it modally and, on OK,
// reads tvPolicies back. The form composes the policies with its own commands.
#include <QTreeWidget>
#include <string>

#include "platform/desktop/Forms.h"

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class QPushButton;

namespace secdesk {

// A tree node's image index, also its selected index; -1 when it has none.
int ImageIndex(const QTreeWidgetItem* Node);
void SetImageIndex(QTreeWidgetItem* Node, int Index);

// The policies tree: takes component nodes dropped from the components tree.
class TPolicyTree : public QTreeWidget {
 public:
  explicit TPolicyTree(QWidget* Parent);
  QTreeWidget* Source = nullptr;  // the components tree; not owned

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
};

class TfrmFormPolicy : public dsk::TDesktopForm {
 public:
  explicit TfrmFormPolicy(QWidget* AOwner = nullptr);

  TPolicyTree* tvPolicies;
  QTreeWidget* tvComponents;

  // The form's commands, also reached by the toolbar, the menus and the keys.
  // Adds a policy node named Name (asks for a name when empty); returns it or null.
  QTreeWidgetItem* AddPolicy(const QString& Name = {});
  // Deletes the selected policy, or the selected component from its policy.
  void DeletePolicy();
  // Sets the action of the selected policy (or of the policy of the selected component).
  void SetPolicyType(int Action);
  // Adds the selected components of tvComponents to the selected policy, each name once.
  void AddSelectedComponents();
  // Adds a component name to a policy node unless it is already there; returns whether added.
  bool AddComponentTo(QTreeWidgetItem* Policy, const QString& Name);
  // Moves the selected node up or down among its siblings.
  void MoveSelected(int Delta);
  // Right-click on a policy: Enable/Disable and Show/Hide change places.
  void ToggleAction(QTreeWidgetItem* Policy);

  QMenu* pmPolicies;
  QMenu* pmComponents;
  QToolBar* tbPolicies;
  QPushButton* btAddComponent;
  QPushButton* btOK;
  QPushButton* btCancel;
  QLabel* lbNote;

 private:
  QTreeWidgetItem* SelectedPolicy() const;
};

// The pictures of the trees: 0 to 3 the actions, 4 a component in a policy, then the class
// pictures of the components tree (1 label, 2 edit, 3 button, ... 9 any other).
QIcon PolicyImage(int Index);
QIcon ClassImage(int Index);

}  // namespace secdesk
