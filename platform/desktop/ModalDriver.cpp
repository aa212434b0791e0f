// SPDX-License-Identifier: MIT
#include "platform/desktop/ModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <memory>

namespace dsk {

// Answers a modal window from a timer, since the code that opens the window is blocked until it
// closes. The call must therefore come before the window is opened; the timer then fires inside
// the window's event loop. AnswerNextModal supplies the action that presses a button.
void OnNextModal(TModalAnswer* Answer, std::function<void(QWidget*)> Act, int TimeoutMs) {
  auto timer = new QTimer(qApp);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [=] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) {
      if (clock->elapsed() > TimeoutMs) timer->deleteLater();
      return;
    }
    // Stopped before Act, which may run an event loop of its own where another tick would answer
    // twice.
    timer->stop();
    timer->deleteLater();
    Answer->Seen = true;
    Answer->Title = w->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(w)) Answer->Text = box->text();
    Act(w);
  });
  timer->start(20);
}

void AnswerNextModal(TModalAnswer* Answer, const QString& Button, int TimeoutMs) {
  OnNextModal(
      Answer,
      [Button](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
          for (QAbstractButton* b : box->buttons())
            if (b->text() == Button || b->text().remove('&') == QString(Button).remove('&')) {
              b->click();
              return;
            }
        }
        // Also reached when no button matches, so a message box does not stay open and block the
        // test.
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
      },
      TimeoutMs);
}

}  // namespace dsk
