// SPDX-License-Identifier: MIT
// The permissions dialog with its user and group edit forms, driven as a user would on real
// tables shaped like the demo's: every change in the tables at once, passwords stored as a
// login compares them and never shown. On SQLite, and on PostgreSQL when one is given.
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "SecFixture.h"
#include "core/desktop/uEditUserForm.h"
#include "core/desktop/uSecDlgForm.h"
#include "core/uSecAdmin.h"
#include "platform/data/DataSet.h"
#include "platform/desktop/ModalDriver.h"

using Rows = std::vector<std::vector<std::string>>;

namespace {
// Makes the literal a std::string before the variant takes it, so the rows below can be written
// with plain literals.
db::TVariant S(const char* s) { return std::string(s); }
}  // namespace

// Every test gets a database of its own, filled by init and dropped by cleanup, and runs once per
// backend. A test registers a handler for the modal window it expects, clicks the button that
// opens it, and then compares the tables, read through the host form's datasets, with what the
// dialog's trees show.
class PermissionsDlgTest : public QObject {
  Q_OBJECT

  std::unique_ptr<sectest::TTestDatabase> db;
  // Owns the tables and the Manager that dlg works on, so it has to outlive dlg.
  std::unique_ptr<sectest::THostForm> h;
  std::unique_ptr<secdesk::TfrmPermissionsDlg> dlg;

  // Saves a picture of the widget only when KS_PICTURES_DIR is set; an ordinary run writes
  // nothing.
  void Shot(QWidget* w, const char* name) {
    QString dir = qEnvironmentVariable("KS_PICTURES_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    w->grab().save(QDir(dir).filePath(name));
  }
  // Without the recursive flag findItems looks at top items only, so a permission or member of the
  // same name under a node is not found. The nullptr for a missing name lets tests check absence
  // too.
  static QTreeWidgetItem* Top(QTreeWidget* t, const char* text) {
    auto found = t->findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found[0];
  }
  static void Pick(QTreeWidget* t, QTreeWidgetItem* i) {
    // Becoming current scrolls the tree to the item and opens its parents; under a collapsed node
    // it would have no rectangle to click.
    t->setCurrentItem(i);
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(i).center());
  }
  Rows Read(db::TDataSet* ds, const std::vector<std::string>& cols) {
    return sectest::ReadRows(*ds, cols);
  }
  // Clicks Button and fills the edit form that it opens; Fill returns whether to press OK.
  template <class Form>
  dsk::TModalAnswer Through(QPushButton* Button, std::function<bool(Form&)> Fill) {
    dsk::TModalAnswer answer;
    // Registered before the click, because the click does not return until the modal window has
    // closed.
    dsk::OnNextModal(&answer, [&](QWidget* w) {
      auto* f = dynamic_cast<Form*>(w);
      // Another kind of window is closed at once, without calling Fill, since a modal window left
      // open would block the test.
      if (!f) return static_cast<QDialog*>(w)->reject();
      QDialogButtonBox* box = f->template findChild<QDialogButtonBox*>();
      const bool ok = Fill(*f);
      QTest::mouseClick(box->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel),
                        Qt::LeftButton);
      // A form that refuses OK stays visible, and the click on Button would then never return.
      if (f->isVisible()) f->SetModalResult(dsk::mrCancel);  // stayed open: give up
    });
    QTest::mouseClick(Button, Qt::LeftButton);
    return answer;
  }

 private slots:
  void init() {
    QFETCH_GLOBAL(QString, backend);
    db = sectest::TTestDatabase::Create(backend.toStdString());
    // Create gives null when the backend has no server; the skip concerns this backend's run only,
    // and the SQLite one still counts.
    if (!db) QSKIP("no PostgreSQL server (KS_PG_URI)");
    db->CreateSecurityTables();
    h = std::make_unique<sectest::THostForm>(db->ConnectionString());
    // The users go in through AddUser and not as plain rows, because a later test logs alice in
    // with "secret".
    h->AddUser("alice", "secret");
    h->AddUser("bob", "pw");
    // alice has two permissions and the only membership, bob one permission and no group. Deleting
    // alice must therefore leave one UserAccess row and no GroupMembers row.
    sectest::AppendRows(*h->UserAccess, {{{"Permission", S("Edit")}, {"UserName", S("alice")}},
                                         {{"Permission", S("View")}, {"UserName", S("alice")}},
                                         {{"Permission", S("View")}, {"UserName", S("bob")}}});
    sectest::AppendRows(*h->Groups, {{{"GroupName", S("Admins")}, {"Description", S("All")}},
                                     {{"GroupName", S("Staff")}}});
    sectest::AppendRows(*h->GroupAccess, {{{"Permission", S("Admin")}, {"GroupName", S("Admins")}}});
    sectest::AppendRows(*h->GroupMembers, {{{"GroupName", S("Admins")}, {"UserName", S("alice")}}});
    sectest::AppendRows(*h->Permissions, {{{"Permission", S("Edit")}, {"FormName", S("F")}},
                                          {{"Permission", S("View")}, {"FormName", S("F")}}});
    // Some tables may be open already from the filling; all six are open before the dialog gets
    // the manager.
    for (db::TTable* t :
         {h->Users, h->UserAccess, h->Groups, h->GroupAccess, h->GroupMembers, h->Permissions})
      if (!t->GetActive()) t->Open();
    dlg = std::make_unique<secdesk::TfrmPermissionsDlg>();
    dlg->SetSecurityManager(h->Manager);
    dlg->show();
  }
  void cleanup() {
    // The reverse of the order in init: the dialog uses the host form's manager, and the host form
    // is connected to the database.
    dlg.reset();
    h.reset();
    db.reset();
  }
  void initTestCase_data() {
    // Global data: each test function is repeated for each of these rows, and init fetches the
    // current one.
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << "sqlite";
    QTest::newRow("postgres") << "postgres";
  }

  void AddedUserLogsInWithHisPasswordWhichIsStoredAsALoginComparesIt() {
    // Starts as "unset", so finding it empty later proves that the handler ran and that the form
    // opened with no password in it.
    QString passwordShown = "unset", accessCount;
    bool enabled = false;
    auto seen = Through<secdesk::TfrmEditUser>(dlg->btAddUser, [&](secdesk::TfrmEditUser& f) {
      passwordShown = f.edPassword->text();
      enabled = f.cbEnabled->isChecked();
      accessCount = f.lbAccessCount->text();
      QTest::keyClicks(f.edUserName, "carol");
      QTest::keyClicks(f.edFullName, "Carol C");
      QTest::keyClicks(f.edPassword, "n3w-pass");
      QTest::keyClicks(f.edVerify, "n3w-pass");
      Shot(&f, "edit-user.png");
      return true;
    });
    QVERIFY(seen.Seen);
    QCOMPARE(seen.Title, QString("Edit User"));
    QCOMPARE(passwordShown, QString());
    QVERIFY(enabled);  // a new user's defaults
    QCOMPARE(accessCount, QString("0"));
    QVERIFY(Top(dlg->tvUsers, "carol"));
    Rows carol;
    // Picks carol's rows by name, so the row order does not matter and a double insert would show
    // as size 2. They are read before the logins below, so the access count is the one the form
    // stored.
    for (auto& r : Read(h->Users, {"LoginName", "FullName", "Password", "AccessCount"}))
      if (r[0] == "carol") carol.push_back(r);
    QCOMPARE(carol.size(), size_t(1));
    QCOMPARE(carol[0][1], std::string("Carol C"));
    // The stored value is neither the typed text nor empty; the two logins then show that it
    // accepts the right password and no wrong one.
    QVERIFY(carol[0][2] != "n3w-pass" && !carol[0][2].empty());
    QCOMPARE(carol[0][3], std::string("0"));
    QVERIFY(h->Manager->Login("carol", "n3w-pass"));
    QVERIFY(!h->Manager->Login("carol", "wrong"));
  }

  void DifferingVerificationStaysOpenAndCancelLeavesTheTableAsItWas() {
    const Rows before = Read(h->Users, {"LoginName", "Password"});
    QString message;
    bool stayedOpen = false;
    dsk::TModalAnswer seen;
    // Through presses one button only, while this test needs OK, a look at the form that stayed
    // open, and then Cancel.
    dsk::OnNextModal(&seen, [&](QWidget* w) {
      auto& f = *static_cast<secdesk::TfrmEditUser*>(w);
      QTest::keyClicks(f.edUserName, "dave");
      QTest::keyClicks(f.edPassword, "one");
      QTest::keyClicks(f.edVerify, "two");
      auto* box = f.findChild<QDialogButtonBox*>();
      QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
      message = f.lbMessage->text();
      // The refusal also empties the password field, so both passwords have to be typed again.
      stayedOpen = f.isVisible() && f.edPassword->text().isEmpty();
      QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    QTest::mouseClick(dlg->btAddUser, Qt::LeftButton);
    QVERIFY(seen.Seen);
    QCOMPARE(message, QString(sec::kVerifyMismatch));
    QVERIFY(stayedOpen);
    // Back in browse state, the row begun for dave is no longer pending in the dataset.
    QCOMPARE(h->Users->State(), db::dsBrowse);
    QCOMPARE(Read(h->Users, {"LoginName", "Password"}), before);
    QVERIFY(!Top(dlg->tvUsers, "dave"));
  }

  void EditingAUserThroughHisPermissionKeepsAnUntypedPasswordAndTheEnabledColumn() {
    // The first child of alice is one of her permissions; btEditUser has to find the user above
    // it.
    Pick(dlg->tvUsers, Top(dlg->tvUsers, "alice")->child(0));
    const Rows before = Read(h->Users, {"LoginName", "Password", "Enabled"});
    QString name;
    auto seen = Through<secdesk::TfrmEditUser>(dlg->btEditUser, [&](secdesk::TfrmEditUser& f) {
      name = f.edUserName->text();
      f.edFullName->setText("Alice A");
      return true;
    });
    QVERIFY(seen.Seen);
    QCOMPARE(name, QString("alice"));
    Rows after = Read(h->Users, {"LoginName", "Password", "Enabled", "FullName"});
    // alice was inserted first, so hers is row 0.
    QCOMPARE(after[0][3], std::string("Alice A"));
    // Dropping FullName leaves the three columns of the earlier reading, so one comparison covers
    // the password and Enabled of both users.
    for (auto& r : after) r.pop_back();
    QCOMPARE(after, before);
    QVERIFY(h->Manager->Login("alice", "secret"));
  }

  void ARefusedPostRaisesAndLeavesTheRowToCorrectOrCancel() {
    QVERIFY(h->Manager->GetUserBindary()->Locate("bob"));
    // The input itself is valid, so OK gets as far as the post, and it is the database that
    // refuses it.
    db->RefuseUpdates("Users");
    const Rows before = Read(h->Users, {"LoginName", "FullName", "Password"});
    // Read works on the same dataset as the manager, so bob is located again and EditUser starts
    // on his row wherever the reading left the cursor.
    QVERIFY(h->Manager->GetUserBindary()->Locate("bob"));
    secdesk::TfrmEditUser f(h->Manager);
    f.EditUser();
    f.edFullName->setText("Robert");
    f.edPassword->setText("changed");
    f.edVerify->setText("changed");
    // The form is used without being shown and OK is called directly, so the exception reaches the
    // test and not an event loop.
    QVERIFY_THROWS_EXCEPTION(std::exception, f.OK());
    // The edit is still pending after the refusal; Cancel has to end it before the table is read
    // again.
    QCOMPARE(h->Users->State(), db::dsEdit);
    f.Cancel();
    QCOMPARE(h->Users->State(), db::dsBrowse);
    db->RefuseUpdates("Users", false);
    QCOMPARE(Read(h->Users, {"LoginName", "FullName", "Password"}), before);
  }

  void DeletingAUserTakesHisPermissionAndMembershipRowsAtOnce() {
    Pick(dlg->tvUsers, Top(dlg->tvUsers, "alice")->child(0));
    // No answer is registered for this click, since no question may come.
    QTest::mouseClick(dlg->btDeleteUser, Qt::LeftButton);  // a permission: not a user
    QVERIFY(Top(dlg->tvUsers, "alice"));
    Pick(dlg->tvUsers, Top(dlg->tvUsers, "alice"));
    dsk::TModalAnswer asked;
    dsk::AnswerNextModal(&asked, "&No");
    QTest::mouseClick(dlg->btDeleteUser, Qt::LeftButton);
    QCOMPARE(asked.Text, QString("Delete user \"alice\"?"));
    QVERIFY(Top(dlg->tvUsers, "alice"));  // No keeps him
    Pick(dlg->tvUsers, Top(dlg->tvUsers, "alice"));
    dsk::AnswerNextModal(&asked, "&Yes");
    QTest::mouseClick(dlg->btDeleteUser, Qt::LeftButton);
    QVERIFY(!Top(dlg->tvUsers, "alice"));
    QCOMPARE(Read(h->Users, {"LoginName"}), (Rows{{"bob"}}));
    // Of the three seeded rows the two of alice are gone, and bob's row for the same permission
    // "View" stays.
    QCOMPARE(Read(h->UserAccess, {"Permission", "UserName"}), (Rows{{"View", "bob"}}));
    QVERIFY(Read(h->GroupMembers, {"UserName"}).empty());
  }

  void GroupsAddedEditedAndDeletedWithTheirPermissionRows() {
    auto added = Through<secdesk::TfrmEditGroup>(dlg->btAddGroup, [this](secdesk::TfrmEditGroup& f) {
      QTest::keyClicks(f.edGroupName, "Ops");
      QTest::keyClicks(f.edGroupDescription, "Night shift");
      Shot(&f, "edit-group.png");
      return true;
    });
    QVERIFY(added.Seen);
    QCOMPARE(added.Title, QString("Edit Group"));
    QVERIFY(Top(dlg->tvGroups, "Ops"));
    // Edit through a node under the group; Cancel changes nothing.
    Pick(dlg->tvGroups, Top(dlg->tvGroups, "Admins")->child(1));
    // Returning false presses Cancel. The next edit finds "All" in the field, which shows that
    // "dropped" was not kept.
    Through<secdesk::TfrmEditGroup>(dlg->btEditGroup, [](secdesk::TfrmEditGroup& f) {
      f.edGroupDescription->setText("dropped");
      return false;
    });
    Pick(dlg->tvGroups, Top(dlg->tvGroups, "Admins"));
    QString shown;
    Through<secdesk::TfrmEditGroup>(dlg->btEditGroup, [&](secdesk::TfrmEditGroup& f) {
      shown = f.edGroupDescription->text();
      f.edGroupDescription->setText("Everything");
      return true;
    });
    QCOMPARE(shown, QString("All"));
    // Staff was seeded without a description, which reads back as an empty string.
    QCOMPARE(Read(h->Groups, {"GroupName", "Description"}),
             (Rows{{"Admins", "Everything"}, {"Staff", ""}, {"Ops", "Night shift"}}));
    Pick(dlg->tvGroups, Top(dlg->tvGroups, "Admins"));
    dsk::TModalAnswer asked;
    // A handler of its own in place of AnswerNextModal, so the picture is taken while the question
    // is open; the button is then found by its role, whatever its text.
    dsk::OnNextModal(&asked, [this](QWidget* box) {
      Shot(box, "confirm-delete-group.png");
      for (QAbstractButton* b : qobject_cast<QMessageBox*>(box)->buttons())
        if (qobject_cast<QMessageBox*>(box)->buttonRole(b) == QMessageBox::YesRole) b->click();
    });
    QTest::mouseClick(dlg->btDeleteGroup, Qt::LeftButton);
    QCOMPARE(asked.Text, QString("Delete group \"Admins\"?"));
    QVERIFY(!Top(dlg->tvGroups, "Admins"));
    QCOMPARE(Read(h->Groups, {"GroupName"}), (Rows{{"Staff"}, {"Ops"}}));
    QVERIFY(Read(h->GroupAccess, {"GroupName"}).empty());
    Shot(dlg.get(), "permissions-dialog.png");
  }

  // A name another user or group has is refused in words (no table, SQL or file text); the
  // form stays open to correct it, and Cancel leaves the table as it was.
  void ADuplicateNameIsRefusedInWordsAndTheFormStaysToCorrectIt() {
    // With these indexes the database itself refuses a second "bob" or "Staff"; the seeded names
    // are distinct, so creating them succeeds.
    db->Exec("CREATE UNIQUE INDEX UsersLogin ON Users (LoginName)");
    db->Exec("CREATE UNIQUE INDEX GroupsName ON Groups (GroupName)");
    // The same steps run for a user and for a group. Edit is the object name by which the name
    // field is found, so the handler needs no form type.
    struct TCase {
      QPushButton* Button;
      const char* Edit;
      const char* Name;
      db::TDataSet* Table;
      std::string Column;
    } cases[] = {{dlg->btAddUser, "edUserName", "bob", h->Users, "LoginName"},
                 {dlg->btAddGroup, "edGroupName", "Staff", h->Groups, "GroupName"}};
    for (const TCase& c : cases) {
      const Rows before = Read(c.Table, {c.Column});
      dsk::TModalAnswer form, refused;
      bool stayedOpen = false;
      dsk::OnNextModal(&form, [&](QWidget* w) {
        QTest::keyClicks(w->findChild<QLineEdit*>(c.Edit), c.Name);
        // Every password field gets the same text, so a differing verification cannot be what
        // refuses the user; a form without such fields is left as it is.
        for (auto* pw : w->findChildren<QLineEdit*>())
          if (pw->echoMode() == QLineEdit::Password) QTest::keyClicks(pw, "pw");
        auto* box = w->findChild<QDialogButtonBox*>();
        // Registered inside the first handler, just before OK: the refusal opens on top of the
        // form, whose own handler is still running.
        dsk::OnNextModal(&refused, [&](QWidget* b) {
          Shot(b, (std::string("refused-") + c.Edit + ".png").c_str());
          static_cast<QDialog*>(b)->accept();
        });
        QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
        // Read between the refusal and Cancel, as Cancel closes the form in either case.
        stayedOpen = w->isVisible();
        QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
      });
      QTest::mouseClick(c.Button, Qt::LeftButton);
      QVERIFY2(refused.Seen, c.Edit);
      QVERIFY(stayedOpen);
      QVERIFY2(refused.Text.startsWith("Another entry already has this"), qPrintable(refused.Text));
      // SQLite reports "UNIQUE constraint failed" with table and column, PostgreSQL a "duplicate
      // key" and a "unique constraint"; contains is case-sensitive, so both spellings are listed.
      for (const char* raw : {"UNIQUE", "unique", "duplicate", "Users", "Groups", "INSERT", ".db"})
        QVERIFY2(!refused.Text.contains(raw), qPrintable(refused.Text));
      // After Cancel no insert is pending, and the names are those from before, with no second
      // "bob" or "Staff".
      QCOMPARE(c.Table->State(), db::dsBrowse);
      QCOMPARE(Read(c.Table, {c.Column}), before);
    }
  }
};

QTEST_MAIN(PermissionsDlgTest)
#include "PermissionsDlgTest.moc"
