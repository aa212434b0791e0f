// SPDX-License-Identifier: MIT
// The security package in the designer, on a copy of the demo's main form and the demo's own
// SQLite databases, driven through the editors as the designer runs them.
#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QSettings>
#include <QStyle>
#include <QFontMetrics>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/desktop/uFormPolicyDesigner.h"
#include "core/desktop/uSecDlgForm.h"
#include "core/uBindary.h"
#include "core/uFormPolicy.h"
#include "core/uSecControl.h"
#include "design/uIWFormPolicyDesignerProp.h"
#include "design/uIWSecuReg.h"
#include "ksdesigner/DesignerWindow.h"
#include "ksdesigner/PropertyGrid.h"
#include "platform/components/StringList.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/designer/Packages.h"
#include "platform/designer/Registry.h"
#include "platform/desktop/ModalDriver.h"

namespace fs = std::filesystem;

// Loads the standard and security packages into a real designer window and works the security
// components through their property and component editors. Before each test, init opens a new copy
// of the form in a new window and connects it to a new copy of the security database; cleanup
// destroys the window. Comp, Manager, Policy and PermTable find the form's components by name, and
// Editor gets the editor the designer would use. Tests of dialogs install a handler first, let it
// act on the open dialog, and check the recorded results after the dialog has closed.
class DesignPackageTest : public QObject {
  Q_OBJECT

  fs::path dir;
  // Owns the form and, through it, the components the helpers return; those pointers end with the
  // window in cleanup.
  std::unique_ptr<ksd::TDesignerWindow> w;
  QString pictures;

  cmp::TComponent* Comp(const char* name) { return w->GetRoot()->FindComponent(name); }
  sec::TvixSecurityManager* Manager() {
    return dynamic_cast<sec::TvixSecurityManager*>(Comp("vixSecurityManager1"));
  }
  sec::TvixFormPolicy* Policy() {
    return dynamic_cast<sec::TvixFormPolicy*>(Comp("vixFormPolicy1"));
  }
  // The data set behind the permission bindary, where the form policies' rows are kept. The tests
  // watch its open state, since editors must leave it as they found it.
  db::TDataSet* PermTable() { return Manager()->GetPermissionBindary()->DataSet(); }
  // Makes a new editor on each call, for one object. The result is null when the class has no
  // property of that name, so a misspelt name shows up as a null editor.
  std::unique_ptr<dsgn::TPropertyEditor> Editor(cmp::TPersistent* obj, const char* prop) {
    const cmp::TPropInfo* p = obj->ClassInfo().FindProperty(prop);
    if (!p) return nullptr;
    return dsgn::GetPropertyEditor({obj}, *p, w.get());
  }
  // Saves a picture of the widget for people to look at; no check depends on it.
  QString Shot(QWidget* win, const char* name) {
    QDir().mkpath(pictures);
    QString path = QDir(pictures).filePath(name);
    win->grab().save(path);
    return path;
  }

 private slots:
  // Qt Test runs this once, before the first test. The packages must be loaded here because the
  // editors and palette pages the tests ask for are registered by them.
  void initTestCase() {
    for (const char* pkg : {KS_STD_PACKAGE, KS_SEC_PACKAGE}) {
      auto r = dsgn::LoadPackage(pkg);
      QVERIFY2(r.Loaded, r.Error.c_str());
    }
    dir = fs::temp_directory_path() / ("secdesign-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The designer's settings (recent files) go to this run's folder, not the user's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.string()));
    // Without KS_PICTURES_DIR the pictures go below dir and are removed with it at the end; set
    // the variable to keep them.
    pictures = qEnvironmentVariable("KS_PICTURES_DIR",
                                    QString::fromStdString((dir / "pictures").string()));
    // The demo itself creates the databases, so the tests run on its real tables and first rows.
    // The security database serves as a template for init; contacts.db is opened where it is.
    std::string init = std::string(KS_SECDEMO) + " --init --data " + (dir / "Data").string();
    QCOMPARE(std::system((init + " >/dev/null").c_str()), 0);
  }
  void cleanupTestCase() { fs::remove_all(dir); }

  // Qt Test runs this before every test, and cleanup after every test, failed ones included.
  void init() {
    fs::copy_file(fs::path(KS_SOURCE_DIR) / "demo/Unit2.json", dir / "Unit2.json",
                  fs::copy_options::overwrite_existing);
    // The security database of the demo, a fresh copy for every test (a file of its own: the
    // connection pool may still hold the last one).
    static int n = 0;
    // The counter gives security-1.db, security-2.db and so on. The copy below does not overwrite,
    // so a name used twice would raise an exception.
    fs::path db = dir / ("security-" + std::to_string(++n) + ".db");
    fs::copy_file(dir / "Data/security.db", db);
    w = std::make_unique<ksd::TDesignerWindow>();
    QVERIFY(w->OpenFile((dir / "Unit2.json").string()));
    // How a designer user reaches the tables: the connection string typed into the inspector.
    w->SelectComponent(Comp("ADOConnection1"));
    // Set through the property's editor and not on the component, so the change takes the
    // designer's own path.
    auto cs = Editor(Comp("ADOConnection1"), "ConnectionString");
    cs->SetValue("sqlite:" + db.string());
  }
  void cleanup() { w.reset(); }

  void RegistrationsServeTheirClassesAndDescendants() {
    struct Case {
      cmp::TPersistent* obj;
      const char* prop;
    };
    sec::TvixSecurityManager* sm = Manager();
    sec::TvixUserBindary* users = sm->GetUserBindary();
    sec::TvixGroupBindary* groups = sm->GetGroupBindary();
    std::vector<Case> fields = {
        {users, "UserNameField"},
        {users, "PasswordField"},
        {users, "LastAccessTimeField"},
        {users->GetUserPermissions(), "UserNameField"},
        {users->GetUserPermissions(), "PermissionField"},  // served through TvixAccessBindary
        {groups, "GroupDescriptionField"},
        {groups->GetGroupPermissions(), "PermissionField"},
        {groups->GetGroupMembershipBindary(), "GroupNameField"},
        {sm->GetPermissionBindary(), "FormNameField"},
        {sm->GetPermissionBindary(), "PermissionField"}};
    // A plain text editor would also be non-null, so the cast is what proves that the package's
    // column editor was chosen for this class and property.
    for (const Case& c : fields) {
      auto ed = Editor(c.obj, c.prop);
      QVERIFY2(ed, c.prop);
      QVERIFY2(dynamic_cast<secdesign::TvixDataFieldProperty*>(ed.get()), c.prop);
    }
    QVERIFY(dynamic_cast<secdesign::TvixIWFormPolicyProperty*>(Editor(Policy(), "Policies").get()));
    QCOMPARE(dsgn::GetComponentEditor(Policy(), w.get())->GetVerb(0),
             std::string("Edit Form Policy..."));
    QCOMPARE(dsgn::GetComponentEditor(sm, w.get())->GetVerb(0), std::string("Edit Permissions..."));
    auto pages = dsgn::PalettePages();
    auto page = std::find_if(pages.begin(), pages.end(), [](const dsgn::TPalettePage& p) {
      return p.Name == "Korvel IW Security";
    });
    QVERIFY(page != pages.end());
    QStringList names;
    for (auto* c : page->Classes) names << QString::fromStdString(c->Name);
    // Compares the whole list, so a class missing, added or in another order fails.
    QCOMPARE(names,
             QStringList({"TvixIWSecurityDlg", "TvixIWFormPolicyDlg", "TvixIWChangePasswordDlg"}));
  }

  void ColumnEditorOffersTheTablesColumnsAndStoresWhatFollowsThePoint() {
    sec::TvixUserBindary* users = Manager()->GetUserBindary();
    auto ed = Editor(users, "UserNameField");
    QStringList values;
    ed->GetValues([&](const std::string& s) { values << QString::fromStdString(s); });
    QVERIFY2(values.contains("LoginName") && values.contains("LastAccTime"),
             qPrintable(values.join(",")));
    // The cut is at the first point only: a.b.c keeps b.c, and a name without a point is stored
    // whole.
    struct Case {
      const char* typed;
      const char* stored;
    } cases[] = {{"Users.LoginName", "LoginName"}, {"a.b.c", "b.c"}, {"LoginName", "LoginName"}};
    for (const Case& c : cases) {
      ed->SetValue(c.typed);
      QCOMPARE(QString::fromStdString(users->GetUserNameField()), QString(c.stored));
    }
    QVERIFY(w->Document()->IsModified());
    // No data source, or a source without data set: an empty list.
    users->SetDataSource(nullptr);
    values.clear();
    // A missing data source is a normal state while a form is being built, so it gives no values
    // and raises nothing.
    Editor(users, "UserNameField")->GetValues([&](const std::string& s) {
      values << QString::fromStdString(s);
    });
    QVERIFY(values.isEmpty());
  }

  void ColumnListsThatCannotBeMadeSayWhyInTheirRowsWithoutABoxEach() {
    // The README's advice: clear the connection string before saving.
    Editor(Comp("ADOConnection1"), "ConnectionString")->SetValue("");
    int boxes = 0;
    QTimer closer;
    // The timer also fires inside the event loop of a modal box, so a box that does appear is
    // counted and closed instead of holding up the test.
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (QWidget* m = QApplication::activeModalWidget()) {
        ++boxes;
        m->close();
      }
    });
    closer.start(10);
    w->show();
    w->SelectComponent(Manager());
    // At least 300 ms of event handling, time for the inspector to build its rows and for any box
    // to come up.
    for (int i = 0; i < 30; ++i) {
      QCoreApplication::processEvents();
      QTest::qWait(10);
    }
    closer.stop();
    QCOMPARE(boxes, 0);
    // The inspector names a row's value widget after the property's full path, with value: before
    // it.
    auto* combo = w->Inspector()->findChild<QComboBox*>("value:UserBindary.UserNameField");
    QVERIFY(combo);
    QCOMPARE(combo->count(), 0);
    // The reason belongs in the row's tool tip, and must mention the connection string, which is
    // what the user has to fill in.
    QVERIFY2(combo->toolTip().contains("connection string", Qt::CaseInsensitive),
             qPrintable(combo->toolTip()));
  }

  // The manager's rows go three levels deep with the longest names of any component: at the
  // window's first size each name is whole and its value still has room beside it.
  void InspectorShowsTheLongestNamesWholeAtItsFirstWidth() {
    w->show();
    // The widths checked below are those of a window really laid out on the screen, so the test
    // waits until it is.
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->SelectComponent(Manager());
    QCoreApplication::processEvents();
    ksd::TPropertyGrid* grid = w->Inspector();
    // Rows inside a closed branch have no rectangle to measure, so every level is opened first.
    grid->expandAll();
    QCoreApplication::processEvents();
    Shot(grid, "inspector-manager.png");
    int rows = 0;
    // Walks nested items as well as top ones, and ends at a null item.
    for (QTreeWidgetItemIterator it(grid); *it; ++it) {
      QModelIndex name = grid->indexFromItem(*it, 0);
      QRect cell = grid->visualRect(name);
      QFontMetrics fm((*it)->font(0));
      // The text is drawn with a margin on both sides: a name 150 pixels wide with a margin of 3
      // needs a cell of 156.
      int needed = fm.horizontalAdvance((*it)->text(0)) + 2 * grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin);
      QVERIFY2(cell.width() >= needed, qPrintable((*it)->text(0)));
      // Leaves about 60 pixels for the value: in a viewport 400 wide the name's cell must end
      // before 340.
      QVERIFY2(cell.right() < grid->viewport()->width() - 60, qPrintable((*it)->text(0)));
      ++rows;
    }
    // Keeps the loop from passing on an empty or nearly empty grid.
    QVERIFY(rows > 20);
  }

  void RenamingTheFormMovesItsPolicyRowsAndUndoMovesThemBack() {
    // Counts the table's rows for one form name; each match adds 1. The data set is closed again
    // only if it was closed before, so counting does not change the state under test.
    auto rows = [&](const std::string& form) {
      db::TDataSet* ds = PermTable();
      bool was = ds->GetActive();
      ds->Open();
      int n = 0;
      for (ds->First(); !ds->Eof(); ds->Next())
        n += ds->FieldByName("FormName")->AsString() == form;
      if (!was) ds->Close();
      return n;
    };
    int before = rows("IWForm2");
    // With no rows at the start the later comparisons would be 0 against 0 and prove nothing.
    QVERIFY(before > 0);
    // Renames the form as the inspector does. Setting the name on the component directly would
    // bypass the editor, and with it the step under test that moves the rows.
    dsgn::GetPropertyEditor({w->GetRoot()}, dsgn::TComponentNameProperty::Info(), w.get())
        ->SetValue("IWMain");
    QCOMPARE(rows("IWMain"), before);
    QCOMPARE(rows("IWForm2"), 0);
    // One undo must bring back both the name in the document and the rows in the database, which
    // are two separate stores.
    w->Undo();
    QCOMPARE(w->GetRoot()->GetName(), std::string("IWForm2"));
    QCOMPARE(rows("IWForm2"), before);
    w->Redo();
    QCOMPARE(rows("IWMain"), before);
  }

  void DataFieldOffersTheColumnsOfItsDataSourcesTable() {
    cmp::TComponent* edit = Comp("edCompany");  // the demo binds it in code; here in the form
    // The value is passed as a TObject pointer, the form in which a property that refers to
    // another component is set here.
    cmp::SetPropValue(*edit, "DataSource", cmp::TValue(static_cast<cmp::TObject*>(Comp("DataSource1"))));
    auto ed = Editor(edit, "DataField");
    // This attribute tells the inspector to offer a list for the property.
    QVERIFY(ed->GetAttributes().Contains(dsgn::paValueList));
    QStringList values;
    auto collect = [&](const std::string& s) { values << QString::fromStdString(s); };
    // No connection string yet: the list cannot be made, and says why.
    QVERIFY_THROWS_EXCEPTION(std::exception, ed->GetValues(collect));
    Editor(Comp("ADOConnection2"), "ConnectionString")
        ->SetValue("sqlite:" + (dir / "Data/contacts.db").string());
    // The first call may have collected something before it raised, so the list starts empty
    // again.
    values.clear();
    Editor(edit, "DataField")->GetValues(collect);
    QVERIFY2(values.contains("company_name") && values.contains("last_name"),
             qPrintable(values.join(",")));
  }

  void VersionShowsItsOwnValueAndItsButtonOpensTheAboutBox() {
    for (cmp::TPersistent* obj :
         {static_cast<cmp::TPersistent*>(Manager()), static_cast<cmp::TPersistent*>(Policy())}) {
      auto ed = Editor(obj, "Version");
      QCOMPARE(ed->GetValue(), std::string("2.4.2.2"));
      // The editor takes the text without an error and keeps the old value: the version can be
      // shown but not changed.
      ed->SetValue("9.9");
      QCOMPARE(ed->GetValue(), std::string("2.4.2.2"));
      QVERIFY(ed->GetAttributes().Contains(dsgn::paDialog));
    }
    dsk::TModalAnswer answer;
    QString title;
    // The handler must be in place before Edit is called, because Edit returns only once the box
    // has been closed, and the handler is what closes it.
    dsk::OnNextModal(&answer, [&](QWidget* box) {
      title = box->findChild<QLabel*>("labTitle")->text();
      QCOMPARE(box->size(), QSize(387, 272));
      Shot(box, "about-box.png");
      QTest::mouseClick(box->findChild<QWidget*>("btnOK"), Qt::LeftButton);
    });
    Editor(Manager(), "Version")->Edit();
    // Proves that the box really came up; otherwise the handler would not have run at all.
    QVERIFY(answer.Seen);
    QCOMPARE(answer.Title, QString("About the Korvel Security System"));
    QCOMPARE(title, QString("Korvel IntraWeb Security System 2.4.2.2"));
  }

  void EditFormPolicyChecksTheManagerAndKeepsTheTablesOpenState() {
    auto ed = dsgn::GetComponentEditor(Policy(), w.get());
    // Without a manager: the message, and nothing opened.
    Policy()->SetSecurityManager(nullptr);
    try {
      ed->ExecuteVerb(0);
      // Reached only when ExecuteVerb raised nothing; it fails the test and leaves it.
      QFAIL("no check");
    } catch (const cmp::Exception& e) {
      QCOMPARE(QString(e.what()), QString("You must specify a SecurityManager."));
    }
    Policy()->SetSecurityManager(Manager());
    // The policy editor raising (a column the table does not have) closes the table again.
    QVERIFY(!PermTable()->GetActive());
    // Kept so that the real column name can be put back; the last part of this test needs a policy
    // editor that opens normally.
    std::string itemField = Manager()->GetPermissionBindary()->GetItemField();
    // This makes the editor fail after it has begun its work, the case in which a table left open
    // would go unnoticed.
    Manager()->GetPermissionBindary()->SetItemField("NoSuchColumn");
    QVERIFY_THROWS_EXCEPTION(cmp::Exception, ed->ExecuteVerb(0));
    QVERIFY(!PermTable()->GetActive());
    Manager()->GetPermissionBindary()->SetItemField(itemField);
    // Open before: open after (Cancel in the designer).
    PermTable()->Open();
    dsk::TModalAnswer answer;
    dsk::AnswerNextModal(&answer);
    ed->ExecuteVerb(0);
    QVERIFY(answer.Seen);
    QVERIFY(PermTable()->GetActive());
  }

  void PolicyDesignerOKWritesTheCollectionAndTheTable() {
    // A stored policy names a component since deleted from the form.
    w->Document()->DeleteComponent(Comp("lbPhone"));
    // The deletion went straight to the document, so the window has to be told of it.
    w->Modified();
    auto ed = dsgn::GetComponentEditor(Policy(), w.get());
    dsk::TModalAnswer answer;
    QStringList classes, visible;
    // Starts at a number that is not the expected one, so a handler that never ran is noticed.
    int labelImage = -2;
    dsk::OnNextModal(&answer, [&](QWidget* win) {
      auto* f = static_cast<secdesk::TfrmFormPolicy*>(win);
      for (int i = 0; i < f->tvComponents->topLevelItemCount(); ++i)
        classes << f->tvComponents->topLevelItem(i)->text(0);
      for (int i = 0; i < f->tvPolicies->topLevelItemCount(); ++i) {
        QTreeWidgetItem* p = f->tvPolicies->topLevelItem(i);
        if (p->text(0) == "AccessVisible")
          for (int k = 0; k < p->childCount(); ++k) visible << p->child(k)->text(0);
      }
      labelImage = secdesk::ImageIndex(f->tvComponents->findItems("TIWLabel", Qt::MatchExactly)[0]);
      // A new read-only policy with two components, through the form's commands.
      f->AddPolicy("CanSeeLogin");
      // Type 3 is checked twice after OK: as paReadOnly in the collection and as the number 3 in
      // the table's Action column.
      f->SetPolicyType(3);
      for (const char* c : {"edName", "edPass"}) {
        // The components hang below their class nodes, so the search has to go below the top
        // level.
        QList<QTreeWidgetItem*> found =
            f->tvComponents->findItems(c, Qt::MatchExactly | Qt::MatchRecursive);
        QVERIFY(!found.isEmpty());
        // One component is selected and added at a time, which fixes the order of the stored list:
        // edName,edPass.
        f->tvComponents->clearSelection();
        found[0]->setSelected(true);
        f->AddSelectedComponents();
      }
      f->resize(700, 480);
      Shot(f, "policy-designer.png");
      QTest::mouseClick(f->btOK, Qt::LeftButton);
    });
    ed->ExecuteVerb(0);
    QVERIFY(answer.Seen);
    QCOMPARE(answer.Title, QString("Form Policy"));
    QStringList sorted = classes;
    std::sort(sorted.begin(), sorted.end());
    // The class nodes must already be in order, so the list is compared with a sorted copy of
    // itself.
    QCOMPARE(classes, sorted);
    QCOMPARE(labelImage, 9);  // a web label is not among the desktop classes of the table
    QCOMPARE(visible, QStringList({"edPhone"}));
    // The collection, and the table rows (the table is closed again).
    sec::TvixPolicy* policies = Policy()->GetPolicies();
    // Looked up by name, so the test does not depend on where the new policy stands in the
    // collection.
    sec::TvixPolicyItem* added = nullptr;
    for (int i = 0; i < policies->Count(); ++i)
      if (policies->Items(i)->GetPolicyName() == "CanSeeLogin") added = policies->Items(i);
    QVERIFY(added);
    QCOMPARE(int(added->GetPolicyAction()), int(sec::paReadOnly));
    QVERIFY(!PermTable()->GetActive());
    db::TDataSet* t = PermTable();
    t->Open();
    // A permission name may occur for several forms, so the row is found by both columns; the
    // values follow the order of the names before and after the semicolon.
    QVERIFY(
        t->Locate("Permission;FormName", {std::string("CanSeeLogin"), std::string("IWForm2")}, {}));
    QCOMPARE(QString::fromStdString(t->FieldByName("Items")->AsString()), QString("edName,edPass"));
    QCOMPARE(t->FieldByName("Action")->AsInteger(), int64_t(3));
    QVERIFY(t->Locate("Permission;FormName", {std::string("AccessVisible"), std::string("IWForm2")},
                      {}));
    QCOMPARE(QString::fromStdString(t->FieldByName("Items")->AsString()), QString("edPhone"));
    t->Close();
    QVERIFY(w->Document()->IsModified());
  }

  void ClassImagesFollowTheTable() {
    struct Case {
      const char* cls;
      // Upper and lower case make no difference: tdbtext gets the same image as TLabel. A class
      // not in the table, such as TIWLabel, gets 9, and so does an empty name.
      int image;
    } cases[] = {{"TLabel", 1},       {"tdbtext", 1},   {"TButton", 3},   {"TBitBtn", 3},
                 {"TEdit", 2},        {"TDBEdit", 2},   {"TCheckBox", 4}, {"TDBCheckBox", 4},
                 {"TRadioButton", 5}, {"TMenuItem", 6}, {"TListBox", 7},  {"TDBListBox", 7},
                 {"TMemo", 8},        {"TDBMemo", 8},   {"TIWLabel", 9},  {"", 9}};
    for (const Case& c : cases)
      QCOMPARE(secdesign::TvixIWFormPolicyProperty::GetClassImage(c.cls), c.image);
  }

  void EditPermissionsChecksBindingsAndShowsTheTablesWhileOpen() {
    auto ed = dsgn::GetComponentEditor(Manager(), w.get());
    // The first failing check, in order; no dialog opens.
    db::TDataSource* src = Manager()->GetUserBindary()->GetDataSource();
    Manager()->GetUserBindary()->SetDataSource(nullptr);
    try {
      ed->Edit();
      QFAIL("no check");
    } catch (const cmp::Exception& e) {
      QCOMPARE(QString(e.what()),
               QString("You must specify a DataSource for the SecurityManager's UserBindary."));
    }
    Manager()->GetUserBindary()->SetDataSource(src);
    dsk::TModalAnswer answer;
    QStringList users;
    // The handler only records what it sees. A check macro inside it would return from the handler
    // alone and not from the test, so the flags are checked after the dialog has closed.
    bool saysAtOnce = false;
    bool openWhileShown = false, grantedToGuest = false, withdrawn = false, member = false,
         notMember = false;
    dsk::OnNextModal(&answer, [&](QWidget* win) {
      auto* dlg = static_cast<secdesk::TfrmPermissionsDlg*>(win);
      for (int i = 0; i < dlg->tvUsers->topLevelItemCount(); ++i)
        users << dlg->tvUsers->topLevelItem(i)->text(0);
      // The dialog works on the live tables, so the permission table and the user table must both
      // be open while it is shown.
      openWhileShown =
          PermTable()->GetActive() && Manager()->GetUserBindary()->DataSet()->GetActive();
      // Its writes cannot wait for OK, and it says so before any is made.
      auto* atOnce = dlg->findChild<QLabel*>("lbWrittenAtOnce");
      saysAtOnce = atOnce && atOnce->isVisible() && atOnce->text().contains("Undo does not take");
      // Makes the item current and then clicks its middle, so the dialog gets both the selection
      // and the mouse event. The click goes to the viewport, the part of a tree view that receives
      // the mouse.
      auto pick = [](QTreeWidget* t, QTreeWidgetItem* i) {
        t->setCurrentItem(i);
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(i).center());
      };
      // Finds top-level items only, by their whole text. The item must exist, as the first result
      // is taken without a look at the count.
      auto top = [](QTreeWidget* t, const char* text) {
        return t->findItems(text, Qt::MatchExactly)[0];
      };
      auto texts = [](QTreeWidgetItem* n) {
        QStringList out;
        for (int i = 0; i < n->childCount(); ++i) out << n->child(i)->text(0);
        return out;
      };
      // Grant Config to guest, then withdraw it again; each written at once.
      pick(dlg->tvUsers, top(dlg->tvUsers, "guest"));
      pick(dlg->tvPermissions, top(dlg->tvPermissions, "Config"));
      QTest::mouseClick(dlg->btGrant, Qt::LeftButton);
      // The item is looked up again after the click, so the check reads the tree as it now stands
      // and not through an older pointer.
      QTreeWidgetItem* guest = top(dlg->tvUsers, "guest");
      // Asks the tree and the bindary: the grant must show in the dialog and also count as access.
      grantedToGuest =
          texts(guest).contains("Config") &&
          Manager()->GetUserBindary()->GetUserPermissions()->HasUserAccess("guest", "Config");
      // Relies on Config being the guest's first permission; if another were withdrawn, Config
      // would still be listed and the next check would fail.
      pick(dlg->tvUsers, guest->child(0));
      QTest::mouseClick(dlg->btWithdraw, Qt::LeftButton);
      withdrawn = !texts(top(dlg->tvUsers, "guest")).contains("Config");
      // Guest into Users, then out again.
      pick(dlg->tvUsers, top(dlg->tvUsers, "guest"));
      pick(dlg->tvGroups, top(dlg->tvGroups, "Users"));
      QTest::mouseClick(dlg->btAddMember, Qt::LeftButton);
      // The first child of a group node holds its members, one item each.
      QTreeWidgetItem* members = top(dlg->tvGroups, "Users")->child(0);
      member = texts(members).contains("guest");
      // The guest's place among the members is not fixed, so he is found by name before he is
      // removed.
      for (int i = 0; i < members->childCount(); ++i)
        if (members->child(i)->text(0) == "guest") pick(dlg->tvGroups, members->child(i));
      QTest::mouseClick(dlg->btRemoveMember, Qt::LeftButton);
      notMember = !texts(top(dlg->tvGroups, "Users")->child(0)).contains("guest");
      Shot(dlg, "permissions-dialog.png");
      // Plain closing is enough, since each grant and membership was written when its button was
      // pressed.
      dlg->SetModalResult(dsk::mrClose);
    });
    ed->ExecuteVerb(0);
    QVERIFY(answer.Seen);
    QVERIFY(openWhileShown);
    QVERIFY(saysAtOnce);
    QVERIFY(grantedToGuest);
    QVERIFY(withdrawn);
    QVERIFY(member);
    QVERIFY(notMember);
    QVERIFY2(users.contains("admin") && users.contains("guest"), qPrintable(users.join(",")));
    // Both tables were closed before the dialog, so both must be closed after it.
    QVERIFY(!PermTable()->GetActive());
    QVERIFY(!Manager()->GetUserBindary()->DataSet()->GetActive());
  }
};

// Supplies main with a QApplication, which the widgets need, and runs the private slots as tests
// in the order they are declared.
QTEST_MAIN(DesignPackageTest)
#include "DesignPackageTest.moc"
