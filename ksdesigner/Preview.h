// SPDX-License-Identifier: MIT
#pragma once
// TPreview: the form being edited, served on a free loopback port, as it is now (saved or not).
// The demo's own forms are served by the demo server, which reads the document's text from a
// folder of its own (secdemo --forms), so they work as in the demo; any other form file (a
// host's own) by the preview server (ksdpreview) with the packages the designer loaded: its
// layout without its code. One server at a time; it stops when the preview is started again
// or freed.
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

  // Serves Text as the form file FileName. Ready gets the page's address once the server
  // serves, Failed what went wrong (for a form using a class no loaded package registers, the
  // preview server's message naming each).
  void Start(const QString& FileName, const std::string& Text, std::function<void(QString)> Ready,
             std::function<void(QString)> Failed);
  void Stop();
  bool Running() const { return FProcess && FProcess->state() != QProcess::NotRunning; }
  // The demo server: KS_SECDEMO, else secdemo beside the designer.
  static QString Program();
  // The preview server for other forms: KS_PREVIEW, else ksdpreview beside the designer.
  static QString PreviewProgram();

 private:
  std::unique_ptr<QProcess> FProcess;
  std::unique_ptr<QTemporaryDir> FDir;
  QString FOutput;
};

}  // namespace ksd
