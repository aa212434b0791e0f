// SPDX-License-Identifier: MIT
#include "platform/desktop/Forms.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <exception>
#include <memory>

#include "platform/data/Errors.h"

namespace dsk {

// Runs dialogs modally on top of Qt and turns their outcome into TModalResult values. For a form,
// FModalResult carries the answer: ShowModal clears it and blocks, SetModalResult fills it and
// ends the wait, and ShowModal then returns it. MessageDlg does the like for message boxes, and
// RunShowingErrors uses it to report exceptions.
TDesktopForm::TDesktopForm(QWidget* Parent) : QDialog(Parent) {}

TModalResult TDesktopForm::ShowModal() {
  // Without this, a form shown a second time and closed by its frame would return the answer of
  // the first showing.
  FModalResult = mrNone;
  int r = exec();
  // Closed by the frame or Escape: QDialog answers Rejected (0).
  if (FModalResult == mrNone) FModalResult = r == QDialog::Accepted ? mrOk : mrCancel;
  return FModalResult;
}

void TDesktopForm::SetModalResult(TModalResult Result) {
  FModalResult = Result;
  // done() ends exec() but can tell it only accepted or rejected. mrRetry leaves as Rejected, and
  // ShowModal still returns mrRetry because it reads FModalResult first.
  if (Result != mrNone) done(Result == mrOk ? QDialog::Accepted : QDialog::Rejected);
}

QApplication& DesktopApplication() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  // QApplication keeps referring to argc and argv for its whole life, so they are static.
  static int argc = 1;
  static char name[] = "ksdesktop";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);  // lives as long as the process
  return *app;
}

void ShowMessage(const std::string& Text) { MessageDlg(Text, mtInformation, mbOK); }

TModalResult MessageDlg(const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons,
                        QWidget* Parent) {
  DesktopApplication();
  QMessageBox box(Parent);
  static const QMessageBox::Icon kIcons[] = {QMessageBox::Information, QMessageBox::Warning,
                                             QMessageBox::Critical, QMessageBox::Question};
  static const char* const kTitles[] = {"Information", "Warning", "Error", "Confirm"};
  // Type indexes both arrays, so their order must follow TMsgDlgType: mtError is 2 and gives
  // Critical and "Error".
  box.setIcon(kIcons[Type]);
  box.setWindowTitle(kTitles[Type]);
  box.setText(QString::fromStdString(Text));
  struct Button {
    QMessageBox::StandardButton b;
    TModalResult r;
  };
  std::vector<Button> buttons;
  switch (Buttons) {
    case mbOK:
      buttons = {{QMessageBox::Ok, mrOk}};
      break;
    case mbOKCancel:
      buttons = {{QMessageBox::Ok, mrOk}, {QMessageBox::Cancel, mrCancel}};
      break;
    case mbYesNo:
      buttons = {{QMessageBox::Yes, mrYes}, {QMessageBox::No, mrNo}};
      break;
    case mbYesNoCancel:
      buttons = {
          {QMessageBox::Yes, mrYes}, {QMessageBox::No, mrNo}, {QMessageBox::Cancel, mrCancel}};
      break;
  }
  QMessageBox::StandardButtons set;
  for (const Button& b : buttons) set |= b.b;
  box.setStandardButtons(set);
  box.setDefaultButton(buttons.front().b);
  box.exec();
  // This can be null, in which case no button matches below and the answer is mrCancel.
  QAbstractButton* clicked = box.clickedButton();
  for (const Button& b : buttons)
    if (clicked && clicked == box.button(b.b)) return b.r;
  return mrCancel;
}

bool RunShowingErrors(const std::function<void()>& Action, QWidget* Parent) {
  std::string message;
  try {
    Action();
    return true;
  } catch (const cmp::EDatabaseError& e) {
    message = db::UserMessage(e);  // the database's own text (tables, SQL, files) is not for people
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown error";
  }
  // Shown after the handlers have ended; message is a copy, so it does not depend on the exception
  // object.
  MessageDlg(message, mtError, mbOK, Parent);
  return false;
}

}  // namespace dsk
