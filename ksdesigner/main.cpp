// SPDX-License-Identifier: MIT
// ksdesigner FORM.json [--package LIB]... [--screenshot DIR]
// Opens a form file for designing with the components of the packages named on the command
// line and in the settings (by default the standard package beside the program).
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QSettings>
#include <QTimer>
#include <cstdio>

#include "ksdesigner/DesignerWindow.h"
#include "platform/components/Version.h"
#include "platform/designer/Packages.h"

namespace {

QStringList SettingsPackages() {
  QSettings settings("Korvel", "ksdesigner");
  // In the build the packages are in lib beside bin; installed, in the folder of its own.
  QDir lib(QCoreApplication::applicationDirPath() + "/../lib");
  if (!lib.exists("ksstdpkg.so"))
    lib.setPath(QCoreApplication::applicationDirPath() + "/" + KS_PLUGIN_DIR_FROM_BIN);
  QStringList defaults{QDir::cleanPath(lib.filePath("ksstdpkg.so")),
                       QDir::cleanPath(lib.filePath("secdesign.so"))};
  return settings.value("packages", defaults).toStringList();
}

}  // namespace

// Packages are loaded before the window is made and the form opened, so that the classes and
// editors they register are there by then. One that fails to load is reported and skipped; the
// rest still load.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("ksdesigner");
  QApplication::setApplicationVersion(cmp::kPackageVersion);
  QCommandLineParser cl;
  cl.setApplicationDescription("Form designer: opens a form file, edits its components, saves it.");
  cl.addHelpOption();
  cl.addVersionOption();
  cl.addPositionalArgument("form", "The form file (.json) to open.");
  QCommandLineOption package("package", "Load a design-time package (repeatable).", "lib");
  QCommandLineOption noSettings("no-settings-packages",
                                "Load only the packages named on the command line.");
  QCommandLineOption shot("screenshot", "Write a picture of the window into dir and quit.", "dir");
  cl.addOptions({package, noSettings, shot});
  // Ends the program here for --help, --version or an unknown option, before any package is
  // loaded.
  cl.process(app);

  QStringList packages;
  if (!cl.isSet(noSettings)) packages = SettingsPackages();
  // Packages from the command line load after those from the settings.
  packages += cl.values(package);
  std::vector<std::string> errors;
  for (const QString& p : packages) {
    dsgn::TPackageResult r = dsgn::LoadPackage(p.toStdString());
    if (!r.Loaded) {
      std::fprintf(stderr, "%s\n", r.Error.c_str());
      errors.push_back(r.Error);
    }
  }

  ksd::TDesignerWindow window;
  window.show();
  // In a screenshot run the window gets an empty report; the errors have already gone to stderr.
  if (!cl.isSet(shot))
    window.SetPackageReport(errors);
  else
    window.SetPackageReport({});
  const QStringList args = cl.positionalArguments();
  // A form that cannot be opened ends the program with code 1; with no form named, the window
  // opens without one.
  if (!args.isEmpty() && !window.OpenFile(args.front().toStdString())) return 1;
  if (cl.isSet(shot)) {
    QString dir = cl.value(shot);
    QTimer::singleShot(200, &window, [&] {
      std::printf("%s\n", window.Screenshot(dir).toStdString().c_str());
      app.quit();
    });
  }
  return app.exec();
}
