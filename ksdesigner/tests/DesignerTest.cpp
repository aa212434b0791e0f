// SPDX-License-Identifier: MIT
// The designer driven as a user would: open a form file, select, edit through the inspector's
// editors, run verbs, move and resize on the canvas, place from the palette, delete, undo,
// save, and the answers to bad input.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ksdesigner/DesignerWindow.h"
#include "ksdesigner/FormCanvas.h"
#include "ksdesigner/PageLook.h"
#include "ksdesigner/Preview.h"
#include "ksdesigner/PropertyGrid.h"
#include "platform/designer/Packages.h"
#include "platform/designer/Registry.h"
#include "platform/desktop/ModalDriver.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// Drives a designer window with made-up mouse, key and menu events and with direct calls, then
// checks the outcome in the live components, in the text the document writes and in the saved
// files. Tests work on copies in one temporary folder, which the set-up creates after loading the
// package that registers the component classes. A dialog or menu holds up the call that opens it,
// so its answer is armed before the action. Edits made straight on a component count as an undo
// step once Modified is called. Undo may replace the components, so tests look them up by name
// again afterwards.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A component editor with one verb that works and one that raises.
class TButtonEditor : public dsgn::TComponentEditor {
 public:
  using TComponentEditor::TComponentEditor;
  // The order matters to the tests: index 0 is picked from the context menu as "verb:0", and index
  // 1 is passed to RunEditor for the failing case.
  int GetVerbCount() override { return 2; }
  std::string GetVerb(int i) override { return i == 0 ? "Make Bold" : "Break"; }
  void ExecuteVerb(int i) override {
    // The exception is meant to leave this method: the test expects the designer to catch it and
    // show exactly this text.
    if (i == 1) throw cmp::Exception("You must specify a SecurityManager.");
    // The Font property holds an object, so Bold is set on that object in place and nothing is
    // written back to the button.
    auto* font = dynamic_cast<cmp::TObject*>(
        std::get<cmp::TObject*>(cmp::GetPropValue(*Component(), "Font")));
    cmp::SetPropValue(*font, "Bold", cmp::TValue(true));
    // SetPropValue bypasses the inspector, so the designer has to be told of the change here.
    Designer()->Modified();
  }
};

// A component only this program registers: a preview server does not know it.
class TTestGauge : public cmp::TComponent {
  CMP_CLASS(TTestGauge, cmp::TComponent)
 public:
  explicit TTestGauge(cmp::TComponent* AOwner) : TComponent(AOwner) {}
};
CMP_REGISTER_CLASS(TTestGauge, b) {}

// Picks an entry of the next context menu by its object name once the menu is up.
void ChooseFromNextMenu(const QString& name, bool* chosen) {
  // Waiting by timer is needed because the caller is stuck inside the menu's own event loop, and
  // the timer still fires there.
  auto timer = new QTimer(qApp);
  // The captures are copies because this function returns before the menu opens. The bool behind
  // the chosen pointer belongs to the caller and must outlive the menu.
  QObject::connect(timer, &QTimer::timeout, [=] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // With no popup open yet the timer is left running and looks again at the next tick, 20 ms
    // later.
    if (!menu) return;
    // Stopped before the action is triggered, since an action that runs an event loop of its own
    // would let the timer fire again. The timer is inside its own signal here, hence deleteLater
    // instead of delete.
    timer->stop();
    timer->deleteLater();
    for (QAction* a : menu->actions())
      if (a->objectName() == name) {
        *chosen = true;
        // The menu is closed before the action runs, so the verb does not start with a popup still
        // open.
        menu->close();
        a->trigger();
        return;
      }
    // No entry has that name: closing the menu lets the blocked caller go on, and chosen stays
    // false, so the caller's check fails instead of hanging.
    menu->close();
  });
  timer->start(20);
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase before the
// first and cleanupTestCase after the last. A QVERIFY or QCOMPARE that fails returns from the slot
// at once, so later steps may rely on earlier checks.
class DesignerTest : public QObject {
  Q_OBJECT

  fs::path dir;
  // Copies a file of the source tree into the test folder and returns the new path. Without a
  // second argument the file keeps its name: "demo/Unit2.json" becomes Unit2.json, while passing
  // "undo.json" renames it. A name with a subfolder, such as "preview/Unit2.json", needs that
  // folder to exist already.
  std::string Copy(const std::string& rel, const std::string& as = {}) {
    fs::path to = dir / (as.empty() ? fs::path(rel).filename().string() : as);
    // Overwriting is needed because more than one test copies demo/Unit2.json to the same name.
    fs::copy_file(fs::path(KS_SOURCE_DIR) / rel, to, fs::copy_options::overwrite_existing);
    // The copy can take over the mode of a read-only source file, and then the tests could not
    // save into it.
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    return to.string();
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string p = (dir / name).string();
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // Gives null when the form has no component of that name, which the tests use to check that one
  // is gone.
  static cmp::TComponent* Comp(ksd::TDesignerWindow& w, const char* name) {
    return w.GetRoot()->FindComponent(name);
  }
  // The point is in canvas coordinates, as the mouse events need. It goes stale once the component
  // moves, so it is asked for again before each new gesture.
  static QPoint Center(ksd::TDesignerWindow& w, const char* name) {
    return w.Canvas()->RectOf(Comp(w, name)).center();
  }
  // std::get throws if the property is not an integer. QCOMPARE wants both sides of one type,
  // which is why expected values are written as int64_t(75) and the like.
  static int64_t Int(cmp::TComponent* c, const char* prop) {
    return std::get<int64_t>(cmp::GetPropValue(*c, prop));
  }
  // Handling one event can post further ones, so a single pass might leave the inspector or canvas
  // half updated. Three passes pick up such follow-up work.
  static void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

 private slots:
  void initTestCase() {
    auto r = dsgn::LoadPackage(KS_STD_PACKAGE);
    QVERIFY2(r.Loaded, r.Error.c_str());
    // FindClass returns a pointer that is dereferenced here, so the package must have been loaded
    // first. If the check above fails, this line is not reached.
    dsgn::RegisterComponentEditor(*cmp::FindClass("TIWButton"), dsgn::EditorOf<TButtonEditor>());
    // The process id keeps two runs at the same time out of each other's folder.
    dir = fs::temp_directory_path() / ("ksdesigner-ui-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void cleanupTestCase() {
    // Setting KS_KEEP to any value, even an empty one, leaves the copies and pictures in place for
    // inspection.
    if (!qEnvironmentVariableIsSet("KS_KEEP")) fs::remove_all(dir);
  }

  // The steps build on one another in one window, and the last check compares the saved file with
  // the original plus just the edits that were not undone. An edit added here must also be added
  // to the expected JSON at the end.
  void EditsThroughEditorsVerbsAndCanvasAreSavedIntoTheFile() {
    std::string path = Copy("demo/Unit2.json");
    std::string original = ReadFile(path);
    ksd::TDesignerWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.OpenFile(path));
    QVERIFY(w.ComponentTree()->topLevelItemCount() == 1);
    QCOMPARE(w.ComponentTree()->topLevelItem(0)->text(0), QString("IWForm2: TIWForm2"));

    // Select by clicking on the canvas; the inspector shows the control.
    QTest::mouseClick(w.Canvas(), Qt::LeftButton, {}, Center(w, "btLogin"));
    QCOMPARE(w.GetSelections().size(), size_t(1));
    QCOMPARE(w.GetSelections()[0], static_cast<cmp::TPersistent*>(Comp(w, "btLogin")));
    auto* name = qobject_cast<QLineEdit*>(w.Inspector()->ValueWidget("Name"));
    QVERIFY(name);
    QCOMPARE(name->text(), QString("btLogin"));

    // Typed text through SetValue.
    auto* caption = qobject_cast<QLineEdit*>(w.Inspector()->ValueWidget("Caption"));
    QVERIFY(caption);
    // Selecting the old caption first makes the typed text replace it instead of adding to it, and
    // Return then commits the value.
    caption->selectAll();
    QTest::keyClicks(caption, "Sign in");
    QTest::keyClick(caption, Qt::Key_Return);
    Settle();
    QCOMPARE(std::get<std::string>(cmp::GetPropValue(*Comp(w, "btLogin"), "Caption")),
             std::string("Sign in"));
    // The star in front of the title marks unsaved changes. It must be gone again after Save.
    QVERIFY(w.windowTitle().startsWith("*"));

    // A sub-property from its drop-down.
    auto* bold = qobject_cast<QComboBox*>(w.Inspector()->ValueWidget("Font.Italic"));
    QVERIFY(bold);
    QCOMPARE(bold->currentText(), QString("False"));
    // One press of Down steps from False to True, and that alone writes the property, with no
    // Return as in the caption's line edit.
    QTest::keyClick(bold, Qt::Key_Down);
    Settle();
    auto* font = std::get<cmp::TObject*>(cmp::GetPropValue(*Comp(w, "btLogin"), "Font"));
    QCOMPARE(std::get<bool>(cmp::GetPropValue(*font, "Italic")), true);

    // A verb from the context menu.
    bool chosen = false;
    ChooseFromNextMenu("verb:0", &chosen);
    // QTest's mouse calls on a widget send plain mouse events and no context menu event, so one is
    // built by hand, with the position in both canvas and screen coordinates.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, Center(w, "btLogin"),
                                w.Canvas()->mapToGlobal(Center(w, "btLogin")));
    // sendEvent is synchronous: it returns after the menu has closed, so chosen can be checked on
    // the next line.
    QApplication::sendEvent(w.Canvas(), &menuEvent);
    QVERIFY(chosen);
    QCOMPARE(std::get<bool>(cmp::GetPropValue(*font, "Bold")), true);

    // A verb that raises: its message is shown and the designer lives on.
    dsk::TModalAnswer answer;
    dsk::AnswerNextModal(&answer);
    // Returns once the message box has been answered, so the answer can be checked straight away.
    w.RunEditor(Comp(w, "btLogin"), 1);
    QVERIFY(answer.Seen);
    QCOMPARE(answer.Text, QString("You must specify a SecurityManager."));
    QVERIFY(w.Document());

    // Move by mouse, then resize by the lower right corner.
    cmp::TComponent* login = Comp(w, "btLogin");
    int64_t left = Int(login, "Left"), top = Int(login, "Top"), width = Int(login, "Width");
    QPoint from = Center(w, "btLogin");
    QTest::mousePress(w.Canvas(), Qt::LeftButton, {}, from);
    QTest::mouseMove(w.Canvas(), from + QPoint(10, 5));
    // The distance counts from where the button was pressed and does not add up over the moves:
    // offsets of 10 and then 24 leave Left 24 higher, not 34.
    QTest::mouseMove(w.Canvas(), from + QPoint(24, 12));
    QTest::mouseRelease(w.Canvas(), Qt::LeftButton, {}, from + QPoint(24, 12));
    QCOMPARE(Int(login, "Left"), left + 24);
    QCOMPARE(Int(login, "Top"), top + 12);
    // Read again after the move, because the resize has to start on the corner where the button is
    // now.
    QRect r = w.Canvas()->RectOf(login);
    QTest::mousePress(w.Canvas(), Qt::LeftButton, {}, r.bottomRight());
    QTest::mouseMove(w.Canvas(), r.bottomRight() + QPoint(15, 0));
    QTest::mouseRelease(w.Canvas(), Qt::LeftButton, {}, r.bottomRight() + QPoint(15, 0));
    QCOMPARE(Int(login, "Width"), width + 15);
    QCOMPARE(Int(login, "Left"), left + 24);
    // Undo takes back the last change.
    w.Undo();
    // The pointer from before the undo must not be used again, so the button is looked up anew.
    // Width is back while Left keeps its 24 pixels, which shows that the move and the resize are
    // separate undo steps.
    login = Comp(w, "btLogin");
    QCOMPARE(Int(login, "Width"), width);
    QCOMPARE(Int(login, "Left"), left + 24);

    // Save and compare the file with the original and the edits.
    QVERIFY(w.Save());
    QVERIFY(!w.windowTitle().startsWith("*"));
    // json is the ordered variant here, so comparing the dumps also checks the order of keys.
    // Caption, Left and Top are overwritten in their old places, and Width is not touched because
    // its change was undone.
    json expect = json::parse(original);
    for (auto& c : expect["components"])
      if (c["name"] == "btLogin") {
        auto& p = c["properties"];
        p["Caption"] = "Sign in";
        p["Left"] = left + 24;
        p["Top"] = top + 12;
        p["Font"]["Bold"] = true;  // new keys follow in declared order
        p["Font"]["Italic"] = true;
      }
    json saved = json::parse(ReadFile(path));
    QCOMPARE(QString::fromStdString(saved.dump(1)), QString::fromStdString(expect.dump(1)));
  }

  void PaletteStringsEditorAndDeleteWork() {
    std::string path = Copy("webui/forms/TIWSecDlgForm.json");
    ksd::TDesignerWindow w;
    w.show();
    QVERIFY(w.OpenFile(path));
    // Arm a class in the palette, then click on the form inside a region.
    auto* list = w.Palette()->findChild<QListWidget*>("palette:IW Standard");
    QVERIFY(list);
    // value(0) gives null when nothing matches, so a missing palette entry fails the check below
    // instead of crashing.
    QListWidgetItem* text = list->findItems("TIWText", Qt::MatchExactly).value(0);
    QVERIFY(text);
    // The click goes to the viewport because visualItemRect gives viewport coordinates and that is
    // the widget which takes the list's mouse events.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(text).center());
    QVERIFY(w.ArmedClass());
    // Takes the first region that has an area on the canvas; one with an empty rectangle offers
    // nothing to click on.
    cmp::TComponent* region = nullptr;
    for (int i = 0; i < w.GetRoot()->ComponentCount() && !region; ++i)
      if (w.GetRoot()->Components(i)->ClassName() == "TIWRegion" &&
          !w.Canvas()->RectOf(w.GetRoot()->Components(i)).isEmpty())
        region = w.GetRoot()->Components(i);
    QVERIFY(region);
    QRect rr = w.Canvas()->RectOf(region);
    // Asked before the click, since afterwards the new component itself may lie under this point.
    cmp::TComponent* hit = w.Canvas()->ComponentAt(rr.topLeft() + QPoint(3, 3));
    QTest::mouseClick(w.Canvas(), Qt::LeftButton, {}, rr.topLeft() + QPoint(3, 3));
    // The name shows the naming rule: the class name without its leading T, plus a number, so
    // TIWText gives IWText1.
    cmp::TComponent* placed = Comp(w, "IWText1");
    QVERIFY(placed);
    // The two comparisons must agree: the new component sits directly on the form exactly when the
    // click hit the form itself, and otherwise in something within it.
    QCOMPARE(dsgn::DesignParent(placed, w.GetRoot()) == w.GetRoot(), hit == w.GetRoot());
    QCOMPARE(w.GetSelections()[0], static_cast<cmp::TPersistent*>(placed));
    // Placing a component uses up the armed class, so a second click would select instead of
    // placing another.
    QVERIFY(!w.ArmedClass());

    // Lines through the "..." button and the lines editor.
    auto* dots = w.Inspector()->findChild<QToolButton*>("edit:Lines");
    QVERIFY(dots);
    dsk::TModalAnswer answer;
    // The callback runs while the click below is still waiting for the dialog. Accepting commits
    // the text, and its two lines become the two strings of the Lines array.
    dsk::OnNextModal(&answer, [](QWidget* win) {
      win->findChild<QPlainTextEdit*>("lines")->setPlainText("first\nsecond");
      static_cast<QDialog*>(win)->accept();
    });
    QTest::mouseClick(dots, Qt::LeftButton);
    QVERIFY(answer.Seen);
    QCOMPARE(answer.Title, QString("Edit Lines"));
    // Write gives the form as it stands in memory, so the edit can be checked without saving.
    json j = json::parse(w.Document()->Write());
    // Searches depth first, as the new component may be nested in a region. A lambda held in auto
    // could not call itself by name, hence std::function. The result points into j, which must
    // stay alive and unchanged while it is used.
    std::function<const json*(const json&)> find = [&](const json& n) -> const json* {
      if (n.value("name", "") == "IWText1") return &n;
      if (n.contains("components"))
        for (const json& k : n.at("components"))
          if (const json* f = find(k)) return f;
      return nullptr;
    };
    QVERIFY(find(j));
    QCOMPARE(QString::fromStdString(find(j)->at("properties").at("Lines").dump()),
             QString(R"(["first","second"])"));

    // Delete from the keyboard; undo brings it back.
    w.Canvas()->setFocus();
    QTest::keyClick(w.Canvas(), Qt::Key_Delete);
    QVERIFY(!Comp(w, "IWText1"));
    w.Undo();
    QVERIFY(Comp(w, "IWText1"));
  }

  void UndoAndRedoWalkEveryStepBackAndForth() {
    std::string path = Copy("demo/Unit2.json", "undo.json");
    ksd::TDesignerWindow w;
    QVERIFY(w.OpenFile(path));
    // states[0] is the form as opened and states[i] the text after step i, so undo and redo can be
    // checked against exact texts.
    std::vector<std::string> states{w.Document()->Write()};
    auto step = [&] { states.push_back(w.Document()->Write()); };
    auto setName = [&](cmp::TComponent* c, const std::string& n) {
      // The name editor gets the window as its designer and reports the change itself, so no call
      // to Modified follows as it does after SetPropValue.
      dsgn::GetPropertyEditor({c}, dsgn::TComponentNameProperty::Info(), &w)->SetValue(n);
    };
    cmp::SetPropValue(*Comp(w, "btLogin"), "Caption", cmp::TValue(std::string("Sign in")));
    w.Modified();
    step();
    cmp::TComponent* label = w.PlaceComponent(*cmp::FindClass("TIWLabel"), Comp(w, "IWRegion1"),
                                              QPoint(5, 5));
    QVERIFY(label);
    step();
    setName(label, "lbNotice");
    step();
    // A component that others refer to: undo puts it back and the references with it.
    w.SelectComponent(Comp(w, "DataSource1"));
    w.DeleteSelection();
    QVERIFY(!Comp(w, "DataSource1"));
    step();
    QPoint from = Center(w, "edCompany");
    QTest::mousePress(w.Canvas(), Qt::LeftButton, {}, from);
    QTest::mouseMove(w.Canvas(), from + QPoint(8, 4));
    QTest::mouseRelease(w.Canvas(), Qt::LeftButton, {}, from + QPoint(8, 4));
    step();
    // The five steps are the caption, the placed label, its rename, the deletion and the drag.
    // Press, move and release together count as one.
    QCOMPARE(w.History()->Levels(), size_t(5));
    // Goes from the newest step down: with i = 5 the first undo must give states[4], and with i =
    // 1 the last must give states[0], the form as opened.
    for (size_t i = states.size() - 1; i > 0; --i) {
      QVERIFY(w.CanUndo());
      w.Undo();
      QVERIFY2(w.Document()->Write() == states[i - 1], std::to_string(i).c_str());
    }
    QVERIFY(!w.CanUndo());
    // Undoing back to the opened state also clears the modified mark, although nothing was saved.
    QVERIFY(!w.Document()->IsModified());
    for (size_t i = 1; i < states.size(); ++i) {
      w.Redo();
      QVERIFY2(w.Document()->Write() == states[i], std::to_string(i).c_str());
    }
    QVERIFY(!w.CanRedo());
    // A new change after undo drops what could be redone.
    w.Undo();
    cmp::SetPropValue(*Comp(w, "btLogin"), "Caption", cmp::TValue(std::string("Enter")));
    w.Modified();
    QVERIFY(!w.CanRedo());
  }

  void FieldsTheFormsCodeUsesAreRenamedAndDeletedOnlyAfterAWarning() {
    std::string path = Copy("demo/Unit2.json", "Unit2.json");
    // The code goes beside the form because the warnings expected below come from its use of
    // ADOQuery1.
    Copy("demo/Unit2.cpp", "Unit2.cpp");
    ksd::TDesignerWindow w;
    QVERIFY(w.OpenFile(path));
    cmp::TComponent* query = Comp(w, "ADOQuery1");
    auto name = dsgn::GetPropertyEditor({query}, dsgn::TComponentNameProperty::Info(), &w);
    dsk::TModalAnswer no;
    // The button is named by its full label, including the ampersand that marks its shortcut key.
    dsk::AnswerNextModal(&no, "&No");
    name->SetValue("qrCustomers");
    QVERIFY(no.Seen);
    QVERIFY2(no.Text.contains("published field ADOQuery1"), qPrintable(no.Text));
    QCOMPARE(query->GetName(), std::string("ADOQuery1"));
    // A refused rename must leave no undo step behind.
    QVERIFY(!w.CanUndo());

    w.SelectComponent(query);
    dsk::TModalAnswer keep;
    dsk::AnswerNextModal(&keep, "&No");
    w.DeleteSelection();
    QVERIFY(keep.Text.startsWith("The form's code uses ADOQuery1"));
    QVERIFY(Comp(w, "ADOQuery1"));

    // Yes renames; a component the code does not use is renamed without a question.
    dsk::TModalAnswer yes;
    dsk::AnswerNextModal(&yes, "&Yes");
    name->SetValue("qrCustomers");
    QVERIFY(yes.Seen);
    QCOMPARE(query->GetName(), std::string("qrCustomers"));
    cmp::TComponent* label = w.PlaceComponent(*cmp::FindClass("TIWLabel"), nullptr, QPoint(1, 1));
    dsgn::GetPropertyEditor({label}, dsgn::TComponentNameProperty::Info(), &w)->SetValue("lbX");
    QCOMPARE(label->GetName(), std::string("lbX"));
  }

  void EditingAidsActOnTheSelectionEachAsOneUndoStep() {
    std::string path = Copy("demo/Unit2.json", "aids.json");
    ksd::TDesignerWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.OpenFile(path));
    cmp::TComponent *name = Comp(w, "edName"), *pass = Comp(w, "edPass"), *login = Comp(w, "btLogin");
    // SetSelection takes persistent objects, so the component pointers are converted one by one
    // through the iterator pair.
    auto sel = [&](std::vector<cmp::TComponent*> cs) {
      w.SetSelection(std::vector<cmp::TPersistent*>(cs.begin(), cs.end()));
    };
    // Each aid on a selection, checked and then undone as one step.
    struct Case {
      const char* what;
      std::function<void()> act;
      std::function<bool()> holds;
    };
    // Read once for all the cases, which works because each case is undone to the same text before
    // the next one starts.
    int64_t nameLeft = Int(name, "Left"), nameWidth = Int(name, "Width");
    std::vector<Case> cases = {
        {"arrow moves by a pixel",
         [&] {
           sel({name});
           w.Canvas()->setFocus();
           QTest::keyClick(w.Canvas(), Qt::Key_Right);
         },
         [&] { return Int(name, "Left") == nameLeft + 1; }},
        {"shift+arrow resizes",
         [&] {
           sel({name});
           QTest::keyClick(w.Canvas(), Qt::Key_Right, Qt::ShiftModifier);
         },
         [&] { return Int(name, "Width") == nameWidth + 1 && Int(name, "Left") == nameLeft; }},
        {"grid step",
         [&] {
           w.SetSnapToGrid(true);
           sel({name});
           // With snapping on, a nudge of 1 means one grid step, not one pixel. Snapping is
           // switched off again so that it does not affect the cases that follow.
           w.Nudge(1, 0, false);
           w.SetSnapToGrid(false);
         },
         [&] { return Int(name, "Left") == nameLeft + w.GridSize(); }},
        {"align lefts", [&] { sel({login, name, pass}); w.Align(ksd::TDesignerWindow::alLefts); },
         [&] { return Int(name, "Left") == Int(login, "Left") && Int(pass, "Left") == Int(login, "Left"); }},
        {"same size", [&] { sel({login, name}); w.SameSize(true, true); },
         [&] { return Int(name, "Width") == Int(login, "Width") && Int(name, "Height") == Int(login, "Height"); }},
        {"distribute", [&] {
           sel({name, pass, login});
           w.Distribute(false);
         },
         [&] {
           // Sorts by Top and compares the two gaps between neighbours, each being the next top
           // minus this top and height. A difference of one pixel is allowed because whole pixels
           // may not divide evenly: 41 spare pixels give gaps of 20 and 21.
           std::vector<std::pair<int64_t, int64_t>> v;
           for (auto* c : {name, pass, login}) v.push_back({Int(c, "Top"), Int(c, "Height")});
           std::sort(v.begin(), v.end());
           int64_t g1 = v[1].first - v[0].first - v[0].second, g2 = v[2].first - v[1].first - v[1].second;
           return std::abs(g1 - g2) <= 1;
         }},
        {"tab order by clicks",
         [&] {
           // In this mode each click hands out the next number from 0, so clicking edPass and then
           // edName gives them 0 and 1.
           w.SetTabOrderMode(true);
           QTest::mouseClick(w.Canvas(), Qt::LeftButton, {}, Center(w, "edPass"));
           QTest::mouseClick(w.Canvas(), Qt::LeftButton, {}, Center(w, "edName"));
           w.SetTabOrderMode(false);
         },
         [&] { return Int(pass, "TabOrder") == 0 && Int(name, "TabOrder") == 1; }},
    };
    for (const Case& c : cases) {
      // The whole form is compared after the undo, so a stray change to another component would
      // show up as well.
      std::string before = w.Document()->Write();
      c.act();
      QVERIFY2(c.holds(), c.what);
      w.Undo();
      if (std::string(c.what) == "tab order by clicks") w.Undo();  // a step per click
      QVERIFY2(w.Document()->Write() == before, c.what);
      // The undo may have replaced these components, and both the next case and the code after the
      // loop use the pointers.
      name = Comp(w, "edName"), pass = Comp(w, "edPass"), login = Comp(w, "btLogin");
    }

    // Placed from the palette with the class's size.
    cmp::TComponent* button = w.PlaceComponent(*cmp::FindClass("TIWButton"), nullptr, QPoint(9, 9));
    QCOMPARE(Int(button, "Width"), int64_t(75));
    QCOMPARE(Int(button, "Height"), int64_t(25));

    // Reset to default, and the filter keeps only matching rows.
    sel({login});
    Settle();
    QVERIFY(w.Inspector()->ResetToDefault("Caption"));
    Settle();
    QCOMPARE(std::get<std::string>(cmp::GetPropValue(*Comp(w, "btLogin"), "Caption")), std::string());
    // The filter ignores case: "cap" finds Caption. The rows stay in the tree and are merely
    // hidden, which is what rowShown looks at.
    w.Inspector()->SetFilter("cap");
    auto rowShown = [&](const QString& p) {
      for (QTreeWidgetItemIterator it(w.Inspector()); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == p) return !(*it)->isHidden();
      return false;
    };
    QVERIFY(rowShown("Caption"));
    QVERIFY(!rowShown("Left"));
    w.Inspector()->SetFilter("");
    QVERIFY(rowShown("Left"));

    // Copy and paste: within the form under a free name, and into another form as text.
    sel({Comp(w, "btLogin"), Comp(w, "IWRegion1")});
    w.CopySelection();
    QVERIFY(QApplication::clipboard()->text().contains("\"components\""));
    sel({});
    w.Paste();
    QVERIFY(Comp(w, "btLogin1"));
    // The pasted region gets a number that is still free, and either of these two is accepted.
    QVERIFY(Comp(w, "IWRegion4") || Comp(w, "IWRegion5"));
    // The two copied components are selected after the paste, not the controls inside the region.
    QCOMPARE(w.GetSelections().size(), size_t(2));
    // A single undo must take back the whole paste.
    w.Undo();
    QVERIFY(!Comp(w, "btLogin1"));
    w.NewForm();
    QCOMPARE(w.GetRoot()->ComponentCount(), 0);
    w.Paste();
    // Nothing in the new form has this name yet, so the pasted button keeps it without a number.
    QVERIFY(Comp(w, "btLogin"));
    QVERIFY(w.GetRoot()->ComponentCount() > 2);  // the region with what it holds
    dsk::TModalAnswer bad;
    dsk::AnswerNextModal(&bad);
    QApplication::clipboard()->setText("plain words");
    w.Paste();
    QVERIFY(bad.Text.contains("not form-file text"));
  }

  void PreviewServesTheFormAsItIsNowOnALocalPort() {
    qputenv("KS_SECDEMO", KS_SECDEMO);
    fs::create_directories(dir / "preview");
    std::string path = Copy("demo/Unit2.json", "preview/Unit2.json");
    ksd::TDesignerWindow w;
    QVERIFY(w.OpenFile(path));
    // The change stays in memory, so finding this title on the page proves that the preview serves
    // the edited form and not the file on disk.
    cmp::SetPropValue(*Comp(w, "lbTitle"), "Caption", cmp::TValue(std::string("Not saved yet")));
    w.Modified();
    QString url;
    // Takes the place of the browser: it records the address when the preview is ready to be
    // opened. It holds url by reference, so url must outlive the preview calls.
    w.SetBrowserOpener([&](const QString& u) { url = u; });
    w.Preview();
    // The server starts in the background. This macro keeps processing events while it waits, up
    // to 30 seconds, where a plain check would fail at once.
    QTRY_VERIFY_WITH_TIMEOUT(!url.isEmpty(), 30000);
    QVERIFY(url.startsWith("http://127.0.0.1:"));
    QProcess curl;
    curl.start("curl", {"-s", url});
    QVERIFY(curl.waitForFinished(10000));
    QVERIFY(QString::fromUtf8(curl.readAllStandardOutput()).contains("Not saved yet"));
    w.PreviewServer()->Stop();
    QVERIFY(!w.PreviewServer()->Running());
    // A host's own form file (its class lives in the host's program) is served as its layout.
    qputenv("KS_PREVIEW", KS_PREVIEW);
    QVERIFY(w.OpenFile(Copy("examples/hostapp/HostForm.json", "preview/HostForm.json")));
    cmp::SetPropValue(*Comp(w, "btLogin"), "Caption", cmp::TValue(std::string("Sign me in")));
    w.Modified();
    // Cleared so that the wait below cannot succeed on the address of the first preview.
    url.clear();
    w.Preview();
    QTRY_VERIFY_WITH_TIMEOUT(!url.isEmpty(), 30000);
    curl.start("curl", {"-s", url});
    QVERIFY(curl.waitForFinished(10000));
    const QString page = QString::fromUtf8(curl.readAllStandardOutput());
    QVERIFY2(page.contains("Sign me in") && page.contains("<title>Example host</title>"),
             qPrintable(page.left(300)));
    // A class the preview server's packages do not register: a message naming it, no page.
    w.PlaceComponent(TTestGauge::StaticClass(), nullptr, QPoint(300, 200));
    dsk::TModalAnswer answer;
    // The longer wait allows for the preview program having to start and read the form before it
    // refuses the class.
    dsk::AnswerNextModal(&answer, "OK", 30000);
    url.clear();
    w.Preview();
    QTRY_VERIFY_WITH_TIMEOUT(answer.Seen, 30000);
    // The text comes from the preview program's own error, which lists each unknown class with its
    // component's name, here TTestGauge (component TestGauge1).
    QVERIFY2(answer.Text.contains("no package it loaded registers TTestGauge (component TestGauge1)"),
             qPrintable(answer.Text));
    QVERIFY(url.isEmpty());
    QVERIFY(!w.PreviewServer()->Running());
  }

  void EveryProjectFormSavedUnchangedThroughTheWindowIsByteForByteTheSame() {
    std::vector<std::string> forms{"demo/Unit2.json"};
    // Each entry of these folders is taken as a form file, so a form added there is covered
    // without a change here.
    for (const char* d : {"webui/forms", "platform/web/tests/forms"})
      for (const auto& e : fs::directory_iterator(fs::path(KS_SOURCE_DIR) / d))
        forms.push_back(fs::relative(e.path(), KS_SOURCE_DIR).string());
    for (const std::string& rel : forms) {
      std::string path = Copy(rel, "same-" + fs::path(rel).filename().string());
      ksd::TDesignerWindow w;
      QVERIFY2(w.OpenFile(path), rel.c_str());
      QVERIFY(w.ComponentTree()->topLevelItem(0)->childCount() > 0);
      // Selecting every component in turn changes nothing.
      for (int i = 0; i < w.GetRoot()->ComponentCount(); ++i)
        w.SelectComponent(w.GetRoot()->Components(i));
      QVERIFY(w.Save());
      // Compares raw bytes, so a change in spacing, key order or the final line break fails as
      // well.
      QVERIFY2(ReadFile(path) == ReadFile((fs::path(KS_SOURCE_DIR) / rel).string()), rel.c_str());
    }
  }

  // Qt Test pairs this with the slot of the same name without _data and runs that slot once per
  // row. The column names must match those given to QFETCH.
  void BadInputSaysWhereAndOpensNothing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("says");
    // The text breaks off inside the components array, so it fails while being parsed, before any
    // class is looked up.
    QTest::newRow("not JSON") << R"({"class": "TIWForm9", "components": [)"
                              << "not a form file";
    QTest::newRow("unknown class")
        << R"({"class": "TIWForm9", "name": "F9", "components": [{"class": "TIWLabel", "name": "l1"}, {"class": "TIWGauge", "name": "g1"}]})"
        << "component g1: class TIWGauge is not registered";
    QTest::newRow("unknown property")
        << R"({"class": "TIWForm9", "name": "F9", "components": [{"class": "TIWLabel", "name": "l1", "properties": {"Capton": "x"}}]})"
        << "component l1, property Capton: no such property";
  }
  void BadInputSaysWhereAndOpensNothing() {
    QFETCH(QString, text);
    QFETCH(QString, says);
    std::string good = Copy("platform/web/tests/forms/SecondForm.json");
    std::string bad = Write("bad.json", text.toStdString());
    ksd::TDesignerWindow w;
    QVERIFY(w.OpenFile(good));
    dsgn::TFormDocument* before = w.Document();
    dsk::TModalAnswer answer;
    dsk::AnswerNextModal(&answer);
    QVERIFY(!w.OpenFile(bad));
    QVERIFY(answer.Seen);
    // The message must begin with the path of the file that failed, and the row's text then gives
    // the place inside it.
    QVERIFY2(answer.Text.startsWith(QString::fromStdString(bad)), qPrintable(answer.Text));
    QVERIFY2(answer.Text.contains(says), qPrintable(answer.Text));
    // The same document object must still be there, not merely one with equal content.
    QCOMPARE(w.Document(), before);  // the form that was open stays open
  }

  void ReadOnlyFileSavingSaysSoAndKeepsTheEdits() {
    std::string path = Copy("webui/forms/TIWEditGroupForm.json", "readonly.json");
    std::string original = ReadFile(path);
    ksd::TDesignerWindow w;
    QVERIFY(w.OpenFile(path));
    cmp::SetPropValue(*w.GetRoot(), "Title", cmp::TValue(std::string("Group")));
    w.Modified();
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    dsk::TModalAnswer answer;
    dsk::AnswerNextModal(&answer);
    QVERIFY(!w.Save());
    QVERIFY(answer.Text.contains("read-only"));
    // The failed save must leave the modified mark set; the question on closing further down
    // depends on it.
    QVERIFY(w.Document()->IsModified());
    QCOMPARE(ReadFile(path), original);
    QCOMPARE(std::get<std::string>(cmp::GetPropValue(*w.GetRoot(), "Title")), std::string("Group"));
    // Closing asks; Cancel keeps the window and the edits, No closes without saving.
    w.show();
    dsk::TModalAnswer ask;
    dsk::AnswerNextModal(&ask, "Cancel");
    // close returns false when the window refuses to close, which is how Cancel shows up here.
    QVERIFY(!w.close());
    QVERIFY(ask.Text.startsWith("Save changes to"));
    QVERIFY(w.isVisible());
    dsk::TModalAnswer ask2;
    dsk::AnswerNextModal(&ask2, "&No");
    QVERIFY(w.close());
    QCOMPARE(ReadFile(path), original);
  }

  void PackageThatIsNotAPackageIsNamedAndSkipped() {
    std::string fake = Write("libfake.so", "not a library");
    // The failure comes back in the result and not as an exception, so a caller can report it and
    // go on to the next package.
    dsgn::TPackageResult r = dsgn::LoadPackage(fake);
    QVERIFY(!r.Loaded);
    ksd::TDesignerWindow w;
    dsk::TModalAnswer answer;
    dsk::AnswerNextModal(&answer);
    w.SetPackageReport({r.Error});
    QVERIFY(answer.Text.contains(QString::fromStdString(fake)));
    QVERIFY(w.Palette()->count() > 0);  // what did load is still offered
  }

  // The canvas draws a tab control's tabs and a navigator's buttons as the page does: the
  // shown page's tab in the active colour (following the selection), the others inactive,
  // and each navigator button with its picture.
  void CanvasDrawsTabsAndTheNavigatorAsThePage() {
    // Without KS_PICTURES_DIR the pictures go into the test folder and are removed with it at the
    // end.
    QString out = qEnvironmentVariable("KS_PICTURES_DIR",
                                       QString::fromStdString((dir / "pictures").string()));
    QDir().mkpath(out);
    ksd::TDesignerWindow w;
    w.resize(1200, 800);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.OpenFile(Copy("webui/forms/TIWSecDlgForm.json", "tabs.json")));
    const QColor active(0x5E, 0x77, 0x9B), inactive(0xBB, 0xD3, 0xF5);  // the file's colours
    // The screen's depth may round a channel by one.
    auto near = [](QColor a, QColor b) {
      return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
             std::abs(a.blue() - b.blue()) <= 2;
    };
    // The columns of the strip in the active colour, as [first, last].
    auto activeSpan = [&](const QImage& img) {
      // Scans one row of pixels through the middle of the strip. Just the first and last match
      // count, so the white letters of the title in between do no harm. If no pixel matches, both
      // ends stay at -1 and the check on g0 fails.
      QRect r = w.Canvas()->RectOf(Comp(w, "tabPermissions"));
      int first = -1, last = -1;
      for (int x = r.left(); x <= r.right(); ++x)
        if (near(img.pixelColor(x, r.top() + ksd::kTabStripHeight / 2), active)) {
          if (first < 0) first = x;
          last = x;
        }
      return std::pair{first, last};
    };
    auto whiteIn = [&](const QImage& img, QRect r) {
      int n = 0;
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += near(img.pixelColor(x, y), Qt::white);
      // A comparison that holds adds 1 to the count and one that fails adds 0.
      return n;
    };
    Settle();
    QImage groups = w.Canvas()->grab().toImage();
    groups.save(QDir(out).filePath("canvas-tabs.png"));
    auto [g0, g1] = activeSpan(groups);
    QVERIFY2(g0 > 0 && g1 - g0 > 30, "the shown page's tab in the active colour");
    QRect tabs = w.Canvas()->RectOf(Comp(w, "tabPermissions"));
    // Three pixels in from the left is the first tab. It must be inactive, as the form opens on a
    // page further right.
    QVERIFY(near(groups.pixelColor(tabs.left() + 3, tabs.top() + ksd::kTabStripHeight / 2), inactive));
    QVERIFY2(whiteIn(groups, QRect(g0, tabs.top() + 2, g1 - g0, 18)) > 10, "its white title");
    // Selecting a control on the first page shows that page and its tab.
    w.SetSelection({Comp(w, "tvUsers")});
    Settle();
    QImage users = w.Canvas()->grab().toImage();
    auto [u0, u1] = activeSpan(users);
    // The active span must now lie wholly to the left of where it was before, since the first
    // page's tab comes first in the strip.
    QVERIFY(u0 >= tabs.left() && u1 < g0);
    QVERIFY(!w.Canvas()->RectOf(Comp(w, "tvUsers")).isEmpty());
    QVERIFY(w.Canvas()->RectOf(Comp(w, "tvUsers")).top() >= tabs.top() + ksd::kTabStripHeight);

    QVERIFY(w.OpenFile(Copy("demo/Unit2.json", "navigator.json")));
    Settle();
    QImage main = w.Canvas()->grab().toImage();
    main.save(QDir(out).filePath("canvas-main.png"));
    QRect nav = w.Canvas()->RectOf(Comp(w, "IWDBNavigator1"));
    QVERIFY(!nav.isEmpty());
    // Cuts the navigator into four equal columns. Multiplying before dividing leaves no gap or
    // overlap: a width of 102 gives the bounds 0, 25, 51, 76 and 102.
    for (int i = 0; i < 4; ++i) {
      int ink = 0;
      for (int y = nav.top(); y <= nav.bottom(); ++y)
        for (int x = nav.left() + nav.width() * i / 4; x < nav.left() + nav.width() * (i + 1) / 4; ++x)
          ink += near(main.pixelColor(x, y), QColor(0x2A, 0x4D, 0x7F));
      // More than 20 pixels near the picture's colour must be found in each column, so one missing
      // picture fails with its button's number.
      QVERIFY2(ink > 20, qPrintable(QString("button %1 has its picture").arg(i)));
    }
  }

  void PicturesOfTheWindows() {
    QString out = qEnvironmentVariable("KS_PICTURES_DIR",
                                       QString::fromStdString((dir / "pictures").string()));
    std::string path = Copy("demo/Unit2.json", "picture.json");
    ksd::TDesignerWindow w;
    w.resize(1500, 900);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.OpenFile(path));
    QTest::mouseClick(w.Canvas(), Qt::LeftButton, {}, Center(w, "btLogin"));
    Settle();
    QString shot = w.Screenshot(out, "designer");
    // A QImage whose file is missing or unreadable has width 0, so this also checks that the
    // picture was written.
    QVERIFY(QImage(shot).width() >= 1000);
    // The lines editor, the one window of the designer's own besides the main one.
    std::string second = Copy("platform/web/tests/forms/WidgetsForm.json", "picture2.json");
    QVERIFY(w.OpenFile(second));
    cmp::TComponent* text = w.PlaceComponent(*cmp::FindClass("TIWText"), nullptr, QPoint(400, 300));
    QVERIFY(text);
    // Placing the component has also selected it, so the inspector already shows the button for
    // its Lines.
    auto* dots = w.Inspector()->findChild<QToolButton*>("edit:Lines");
    QVERIFY(dots);
    dsk::TModalAnswer answer;
    QString linesShot;
    dsk::OnNextModal(&answer, [&](QWidget* win) {
      win->findChild<QPlainTextEdit*>("lines")->setPlainText("Line one\nLine two");
      QDir().mkpath(out);
      linesShot = QDir(out).filePath("lines-editor.png");
      win->grab().save(linesShot);
      // Rejecting closes the editor without taking over the sample text, which was there for the
      // picture.
      static_cast<QDialog*>(win)->reject();
    });
    QTest::mouseClick(dots, Qt::LeftButton);
    QVERIFY(QImage(linesShot).width() > 100);
  }
};

// Supplies main with a QApplication, which the widgets need. The .moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(DesignerTest)
#include "DesignerTest.moc"
