// SPDX-License-Identifier: MIT
#include "ksdesigner/Preview.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include "platform/designer/Packages.h"

namespace ksd {

namespace {
// The forms the demo server is built with, by file name.
const char* const kServedForms[] = {"Unit2.json",           "TIWSecDlgForm.json",
                                    "TIWEditUserForm.json", "TIWEditGroupForm.json",
                                    "TIWChangePasswordForm.json", "TIWFormPolicyDesigner.json"};
}  // namespace

TPreview::TPreview(QObject* Parent) : QObject(Parent) {}

// Shuts the server down while the members it depends on, its folder among them, still exist.
TPreview::~TPreview() { Stop(); }

QString TPreview::Program() {
  QString env = qEnvironmentVariable("KS_SECDEMO");
  if (!env.isEmpty()) return env;
  return QDir(QCoreApplication::applicationDirPath()).filePath("secdemo");
}

QString TPreview::PreviewProgram() {
  QString env = qEnvironmentVariable("KS_PREVIEW");
  if (!env.isEmpty()) return env;
  return QDir(QCoreApplication::applicationDirPath()).filePath("ksdpreview");
}

// Blocks the caller while the server ends: up to 5 seconds after the polite request, then up to 2
// more after the kill. The temporary folder goes last, since the server reads its form from there.
void TPreview::Stop() {
  if (!FProcess) return;
  // Cut off first, or the exit caused here would reach the finished handler and be reported
  // through Failed as a broken start.
  FProcess->disconnect();
  if (FProcess->state() != QProcess::NotRunning) {
    FProcess->terminate();  // the server shuts down in order on SIGTERM
    if (!FProcess->waitForFinished(5000)) {
      FProcess->kill();
      FProcess->waitForFinished(2000);
    }
  }
  FProcess.reset();
  FDir.reset();
}

// Failed can be called before this returns, when the form file cannot be written. After that the
// outcome arrives through the process signals, so the event loop must run. A document without a
// file name is served as Form.json by the preview server.
void TPreview::Start(const QString& FileName, const std::string& Text,
                     std::function<void(QString)> Ready, std::function<void(QString)> Failed) {
  Stop();
  QString name = QFileInfo(FileName).fileName();
  bool served = false;
  for (const char* f : kServedForms) served = served || name.compare(f, Qt::CaseInsensitive) == 0;
  if (name.isEmpty()) name = "Form.json";
  FDir = std::make_unique<QTemporaryDir>();
  QDir dir(FDir->path());
  dir.mkdir("forms");
  QFile out(dir.filePath("forms/" + name));
  if (!out.open(QIODevice::WriteOnly) || out.write(Text.data(), qint64(Text.size())) != qint64(Text.size())) {
    Failed("Cannot write the preview's form file in " + dir.path());
    return;
  }
  out.close();
  FOutput.clear();
  FProcess = std::make_unique<QProcess>();
  FProcess->setProcessChannelMode(QProcess::MergedChannels);
  // Shared by the three handlers so that only the first outcome is reported. It belongs to this
  // start alone and outlives the function because the handlers hold it.
  auto done = std::make_shared<bool>(false);
  connect(FProcess.get(), &QProcess::readyRead, this, [this, Ready, done] {
    // Output can arrive in pieces, so the match runs over all of it so far. The pattern's closing
    // slash keeps a port cut short, 80 of 8080, from being taken.
    FOutput += QString::fromUtf8(FProcess->readAll());
    static const QRegularExpression serving("serving on (http://127\\.0\\.0\\.1:[0-9]+/)");
    auto m = serving.match(FOutput);
    if (m.hasMatch() && !*done) {
      *done = true;
      Ready(m.captured(1));
    }
  });
  const QString program = served ? Program() : PreviewProgram();
  connect(FProcess.get(), &QProcess::finished, this, [this, Failed, done](int code) {
    if (*done) return;
    *done = true;
    // The server's own refusal ("Error: ...") says what is wrong; say only that.
    static const QRegularExpression error("(?:^|\\n)Error: ([^\\n]*)");
    auto m = error.match(FOutput);
    Failed(m.hasMatch() ? m.captured(1)
                        : QString("The preview server stopped (exit code %1): %2")
                              .arg(code)
                              .arg(FOutput.trimmed()));
  });
  // A program that fails to start never emits finished, so that failure has to be reported here.
  connect(FProcess.get(), &QProcess::errorOccurred, this,
          [this, Failed, done, program](QProcess::ProcessError) {
            if (*done) return;
            *done = true;
            Failed("Cannot start the preview server " + program + ": " + FProcess->errorString());
          });
  if (served) {
    FProcess->start(program, {"--port", "0", "--bind", "127.0.0.1", "--forms",
                              dir.filePath("forms"), "--data", dir.filePath("data")});
    return;
  }
  QStringList args{dir.filePath("forms/" + name), "--port", "0", "--bind", "127.0.0.1"};
  for (const std::string& p : dsgn::LoadedPackagePaths())
    args << "--package" << QString::fromStdString(p);
  // Pictures under /files/ come from the wwwroot folder beside the form, as on the canvas.
  QString files = QFileInfo(FileName).dir().filePath("wwwroot");
  // An empty FileName would resolve to the working directory, whose wwwroot has nothing to do with
  // the form.
  if (!FileName.isEmpty() && QFileInfo(files).isDir()) args << "--files" << files;
  FProcess->start(program, args);
}

}  // namespace ksd
