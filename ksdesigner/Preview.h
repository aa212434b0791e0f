// SPDX-License-Identifier: MIT
#pragma once
// TPreview: the form being edited, served by the demo server on a free loopback port. The
// document's text goes into a folder of its own that the server reads its forms from
// (secdemo --forms), so the page is the form as it is now, saved or not. One server at a time;
// it stops when the preview is started again or freed.
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace ksd {

// A preview server for the designer window, which owns it.
class TPreview : public QObject {
 public:
  explicit TPreview(QObject* Parent = nullptr);
  ~TPreview() override;

  // Serves Text as the form file FileName (its name: "Unit2.json"). Ready gets the page's
  // address once the server serves, Failed what went wrong. The demo server serves the forms
  // it is built with; another name fails at once.
  void Start(const QString& FileName, const std::string& Text, std::function<void(QString)> Ready,
             std::function<void(QString)> Failed);
  void Stop();
  bool Running() const { return FProcess && FProcess->state() != QProcess::NotRunning; }
  // The server program: KS_SECDEMO, else secdemo beside the designer.
  static QString Program();

 private:
  std::unique_ptr<QProcess> FProcess;
  std::unique_ptr<QTemporaryDir> FDir;
  QString FOutput;
};

}  // namespace ksd
