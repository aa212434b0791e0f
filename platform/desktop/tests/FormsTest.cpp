// SPDX-License-Identifier: MIT
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <stdexcept>

#include "platform/data/Errors.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/ModalDriver.h"

// Drives real dialogs through the functions of Forms.h and checks the results they return. Each
// test that expects a window first arms the modal driver, then makes the blocking call, and reads
// the recorded answer afterwards.
class FormsTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this first, then runs the function of the same name without _data once for each
  // row.
  void ShowModalReturnsTheResultOfTheButtonPressed_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result");
    QTest::newRow("OK button") << "ok" << int(dsk::mrOk);
    QTest::newRow("Cancel button") << "cancel" << int(dsk::mrCancel);
    QTest::newRow("Escape") << "escape" << int(dsk::mrCancel);
    // Qt itself knows only accepted and rejected, so this row proves that mrRetry (4) comes back
    // and is not flattened to mrCancel (2).
    QTest::newRow("Retry result") << "retry" << int(dsk::mrRetry);
  }
  void ShowModalReturnsTheResultOfTheButtonPressed() {
    QFETCH(QString, action);
    QFETCH(int, result);
    dsk::TDesktopForm form;
    auto* layout = new QVBoxLayout(&form);
    auto* ok = new QPushButton("OK", &form);
    auto* cancel = new QPushButton("Cancel", &form);
    layout->addWidget(ok);
    layout->addWidget(cancel);
    connect(ok, &QPushButton::clicked, [&] { form.SetModalResult(dsk::mrOk); });
    connect(cancel, &QPushButton::clicked, [&] { form.SetModalResult(dsk::mrCancel); });
    dsk::TModalAnswer answer;
    // Armed before ShowModal, which does not return until the form closes. The lambda may capture
    // locals by reference because it runs during that call.
    dsk::OnNextModal(&answer, [&](QWidget*) {
      if (action == "ok") QTest::mouseClick(ok, Qt::LeftButton);
      if (action == "cancel") QTest::mouseClick(cancel, Qt::LeftButton);
      if (action == "escape") QTest::keyClick(&form, Qt::Key_Escape);
      if (action == "retry") form.SetModalResult(dsk::mrRetry);
    });
    QCOMPARE(int(form.ShowModal()), result);
    QVERIFY(answer.Seen);
    // The result stays readable on the form after it has closed.
    QCOMPARE(int(form.ModalResult()), result);
  }

  void MessageDlgAnswersWithTheClickedButton() {
    struct Case {
      dsk::TMsgDlgButtons buttons;
      const char* click;
      dsk::TModalResult result;
    } cases[] = {{dsk::mbYesNoCancel, "&No", dsk::mrNo},
                 {dsk::mbYesNo, "&Yes", dsk::mrYes},
                 {dsk::mbOKCancel, "Cancel", dsk::mrCancel},
                 {dsk::mbOK, "OK", dsk::mrOk}};
    for (const Case& c : cases) {
      // A fresh record for each case, so text left by the previous box cannot satisfy the check
      // below.
      dsk::TModalAnswer answer;
      dsk::AnswerNextModal(&answer, c.click);
      QCOMPARE(int(dsk::MessageDlg("Save changes?", dsk::mtConfirmation, c.buttons)),
               int(c.result));
      QCOMPARE(answer.Text, QString("Save changes?"));
    }
  }

  void AnErrorRaisedByAnActionIsShownAndTheCallerLivesOn() {
    dsk::TModalAnswer answer;
    dsk::AnswerNextModal(&answer);
    bool ok = dsk::RunShowingErrors([] { throw std::runtime_error("You must specify a thing."); });
    QVERIFY(!ok);
    QCOMPARE(answer.Title, QString("Error"));
    QCOMPARE(answer.Text, QString("You must specify a thing."));
    // No driver is armed here: the earlier one was used up by the error box. An action that
    // succeeds must give true without opening a window, which would wait for an answer.
    QVERIFY(dsk::RunShowingErrors([] {}));

    // A refused write says what is wrong in words, never the database's own text.
    dsk::TModalAnswer refused;
    dsk::AnswerNextModal(&refused);
    QVERIFY(!dsk::RunShowingErrors([] {
      throw db::EUniqueViolation("UNIQUE constraint failed: Users.LoginName (/srv/sec.db)",
                                 "Users", "LoginName");
    }));
    QCOMPARE(refused.Text, QString("Another entry already has this login name."));
  }
};

// Supplies main with an application object, which DesktopApplication then finds and uses instead
// of making its own.
QTEST_MAIN(FormsTest)
#include "FormsTest.moc"
