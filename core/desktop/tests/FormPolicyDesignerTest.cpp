// SPDX-License-Identifier: MIT
// The desktop policy designer: its fixed texts, and its commands driven as a user would.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QToolBar>

#include "core/desktop/uFormPolicyDesigner.h"

// Drives a real TfrmFormPolicy through its public widgets, with a fresh form for each test, so no
// state passes from one to the other. The first test only reads the form as constructed: texts,
// hints, menus, shortcuts and tree settings. The second builds a small component tree by hand,
// shows the form, sends it mouse and key events, and reads the result back from the tree items and
// from ImageIndex, which tells the type of a policy.
class FormPolicyDesignerTest : public QObject {
  Q_OBJECT

  static QStringList MenuTexts(QMenu* m) {
    QStringList out;
    // Separators count as "-", so a comparison also fails when a menu's groups are divided at
    // another place.
    for (QAction* a : m->actions()) out << (a->isSeparator() ? "-" : a->text());
    return out;
  }

 private slots:
  void TextsHintsMenusAndKeysAreTheFormsOwn() {
    secdesk::TfrmFormPolicy f;
    QCOMPARE(f.windowTitle(), QString("Form Policy"));
    QStringList hints;
    for (QAction* a : f.tbPolicies->actions())
      if (!a->isSeparator()) hints << a->toolTip();
    // Only presence is checked: the order of the buttons is free, and a missing hint is named in
    // the failure.
    for (const char* h : {"Add Policy (Ctrl+P)", "Delete Policy (Ctrl+Del)",
                          "Set policy type as enable/disable", "Set policy type as show/hide",
                          "Set policy type as custom action", "Set policy type as readonly"})
      QVERIFY2(hints.contains(h), h);
    QStringList labels;
    for (QLabel* l : f.findChildren<QLabel*>()) labels << l->text();
    QVERIFY(labels.contains(" Policies:"));
    QVERIFY(labels.contains(" Components:"));
    QCOMPARE(f.lbNote->text(),
             QString("Right-click to toggle between \r\nEnable/Disable and Show/Hide"));
    QCOMPARE(f.btOK->text(), QString("OK"));
    QCOMPARE(f.btCancel->text(), QString("Cancel"));
    QCOMPARE(f.btAddComponent->toolTip(), QString("Add component (Ctrl+A)"));
    QCOMPARE(MenuTexts(f.pmPolicies),
             QStringList({"&Enable/Disable", "&Show/Hide", "&Read-only", "&Custom action", "-",
                          "Delete", "-", "Expand all", "Collaps all"}));
    QCOMPARE(MenuTexts(f.pmComponents), QStringList({"Expand all", "Collaps all"}));
    QStringList keys;
    // toString gives the portable form of a key by default, so "Ctrl+P" compares equal on every
    // platform.
    for (QShortcut* s : f.findChildren<QShortcut*>()) keys << s->key().toString();
    for (const char* k : {"Ctrl+P", "Ctrl+Del", "Ctrl+A"}) QVERIFY2(keys.contains(k), k);
    QCOMPARE(f.tvComponents->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(f.tvComponents->dragEnabled());
    QVERIFY(f.tvPolicies->acceptDrops());
  }

  void CommandsComposePoliciesAndRightClickToggles() {
    secdesk::TfrmFormPolicy f;
    auto* cls = new QTreeWidgetItem(f.tvComponents, {"TIWEdit"});
    auto* edName = new QTreeWidgetItem(cls, {"edName"});
    new QTreeWidgetItem(cls, {"edPass"});
    f.show();
    // The clicks below are aimed at item rectangles, which need a window that is laid out and on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QTreeWidgetItem* p = f.AddPolicy("CanEdit");
    QCOMPARE(secdesk::ImageIndex(p), 0);
    // Right-click on the policy: Enable/Disable and Show/Hide change places.
    QPoint at = f.tvPolicies->visualItemRect(p).center();
    // visualItemRect answers in viewport coordinates, so the click goes to the viewport and not to
    // the tree.
    QTest::mouseClick(f.tvPolicies->viewport(), Qt::RightButton, {}, at);
    QCOMPARE(secdesk::ImageIndex(p), 1);
    QTest::mouseClick(f.tvPolicies->viewport(), Qt::RightButton, {}, at);
    QCOMPARE(secdesk::ImageIndex(p), 0);
    f.SetPolicyType(2);
    QCOMPARE(secdesk::ImageIndex(p), 2);
    QTest::mouseClick(f.tvPolicies->viewport(), Qt::RightButton, {}, at);
    QCOMPARE(secdesk::ImageIndex(p), 2);  // custom and read-only do not toggle
    // Ctrl+A adds the selected component once; a class node adds nothing.
    f.tvComponents->setCurrentItem(edName);
    edName->setSelected(true);
    // The class node is selected along with edName, so two presses over two items offer four
    // additions, of which one may take effect.
    cls->setSelected(true);
    f.tvPolicies->setCurrentItem(p);
    QTest::keyClick(&f, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&f, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(p->childCount(), 1);
    QCOMPARE(p->child(0)->text(0), QString("edName"));
    QCOMPARE(secdesk::ImageIndex(p->child(0)), 4);
    // Reordering and deleting a component from its policy.
    QTreeWidgetItem* q = f.AddPolicy("CanSee");
    f.tvPolicies->setCurrentItem(q);
    // p was added first, so q moves from index 1 to index 0.
    f.MoveSelected(-1);
    QCOMPARE(f.tvPolicies->topLevelItem(0)->text(0), QString("CanSee"));
    f.tvPolicies->setCurrentItem(p->child(0));
    QTest::keyClick(&f, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(p->childCount(), 0);
    // With a component current, Ctrl+Del took that component alone: both policies are still there.
    QCOMPARE(f.tvPolicies->topLevelItemCount(), 2);
  }
};

QTEST_MAIN(FormPolicyDesignerTest)
#include "FormPolicyDesignerTest.moc"
