// SPDX-License-Identifier: MIT
// The designer window on forms of 500 and 5,000 web controls (labels, a tenth of them inside
// regions): opening, selecting, one step of a drag, undo and save, as a user does them, on
// the offscreen platform. bench/designer/run prints each at 5,000 as a ratio against 500.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QSettings>
#include <QMouseEvent>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ksdesigner/DesignerWindow.h"
#include "ksdesigner/FormCanvas.h"
#include "platform/designer/Packages.h"

namespace {

namespace fs = std::filesystem;

// Builds the JSON by plain concatenation with no escaping, which holds because the only values
// inserted are integers.
std::string Label(int i, int left, int top) {
  return R"({"class": "TIWLabel", "name": "Label)" + std::to_string(i) +
         R"(", "properties": {"Caption": "Label )" + std::to_string(i) + R"(", "Left": )" +
         std::to_string(left) + R"(, "Top": )" + std::to_string(top) +
         R"(, "Width": 60, "Height": 16}})";
}

// n components: regions of nine labels each for a tenth of them, the rest on the form.
std::string FormText(int n) {
  // The text ends with "components" still open; the final "]}" closes that list and the form.
  std::string text =
      R"({"class": "TIWAppForm", "name": "BenchForm", "properties": {"Width": 1600, "Height": 1200}, "components": [)";
  // made counts regions as well as labels, so the total comes to exactly n. For n = 500 there are
  // 5 regions of 1 + 9 components, 50 in all, and the second loop adds the other 450.
  int made = 0, regions = n / 100;
  for (int r = 0; r < regions && made < n; ++r) {
    text += std::string(made ? "," : "") + R"({"class": "TIWRegion", "name": "Region)" +
            std::to_string(r) + R"(", "properties": {"Left": )" + std::to_string(10 + r * 3) +
            R"(, "Top": )" + std::to_string(10 + r * 2) +
            R"(, "Width": 200, "Height": 150}, "components": [)";
    ++made;
    // Labels take their number from made, which the region has already advanced: Region0 holds
    // Label1 to Label9, Region1 holds Label11 to Label19, and no Label0 or Label10 exists. The
    // ninth label ends at 4 + 8 * 16 + 16 = 148, inside the region's height of 150.
    for (int k = 0; k < 9 && made < n; ++k, ++made)
      text += std::string(k ? "," : "") + Label(made, 4, 4 + k * 16);
    text += "]}";
  }
  // The remainders keep each label inside the 1600 by 1200 form: Left stays below 1500 and Top
  // below 1150. Label499 lands at 463, 737.
  for (; made < n; ++made)
    text += std::string(made ? "," : "") + Label(made, (made * 37) % 1500, (made * 13) % 1150);
  return text + "]}\n";
}

// Writes the form once per size and process; later calls for the same n reuse the file, so a
// benchmark must not save over it.
std::string FormFile(int n) {
  static fs::path dir = fs::temp_directory_path() / ("designer-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path p = dir / ("form-" + std::to_string(n) + ".json");
  if (!fs::exists(p)) std::ofstream(p, std::ios::binary) << FormText(n);
  return p.string();
}

// sendEvent runs the widget's handler before it returns, so the handler's work falls inside the
// timed step. buttons is the state after the event, hence NoButton on a release.
void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// The last label made; at both sizes it sits directly on the form, not in a region.
cmp::TComponent* Target(ksd::TDesignerWindow& w, int n) {
  return w.GetRoot()->FindComponent("Label" + std::to_string(n - 1));
}

void BM_Open(benchmark::State& state) {
  std::string path = FormFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto w = std::make_unique<ksd::TDesignerWindow>();
    if (!w->OpenFile(path)) state.SkipWithError("cannot open");
    // Destroying the window is kept out of the time for opening it.
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
}

void BM_Select(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  ksd::TDesignerWindow w;
  w.OpenFile(FormFile(n));
  cmp::TComponent* a = Target(w, n);
  cmp::TComponent* b = w.GetRoot()->FindComponent("Label" + std::to_string(n / 2));
  bool flip = false;
  for (auto _ : state) {
    // Alternating between two labels makes each pass a real change of selection.
    w.SelectComponent((flip = !flip) ? a : b);
    QCoreApplication::processEvents();  // the inspector's rows are built after the event
  }
}

void BM_DragStep(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  ksd::TDesignerWindow w;
  w.OpenFile(FormFile(n));
  cmp::TComponent* c = Target(w, n);
  w.SelectComponent(c);
  QPoint at = w.Canvas()->RectOf(c).center();
  Mouse(w.Canvas(), QEvent::MouseButtonPress, at, Qt::LeftButton);
  int step = 0;
  for (auto _ : state) {
    ++step;
    // The x offset runs through 4 to 23 (step 19 gives 23, step 20 gives 4), so no move repeats
    // the position before it. The press and release stay outside the loop: one drag covers all
    // passes.
    Mouse(w.Canvas(), QEvent::MouseMove, at + QPoint(4 + step % 20, 4), Qt::LeftButton);
  }
  Mouse(w.Canvas(), QEvent::MouseButtonRelease, at + QPoint(4, 4), Qt::NoButton);
}

void BM_Undo(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  ksd::TDesignerWindow w;
  w.OpenFile(FormFile(n));
  cmp::TComponent* c = Target(w, n);
  int64_t v = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The values run through 0 to 299, while the label starts at Left 463 at both sizes, so the
    // edit to undo is never empty.
    cmp::SetPropValue(*c, "Left", cmp::TValue(++v % 300));
    w.ChangedOnly({c}, "Move");
    state.ResumeTiming();
    w.Undo();
    state.PauseTiming();
    // Looked up by name again, so the next edit does not depend on a pointer taken before the
    // undo.
    c = Target(w, n);
    state.ResumeTiming();
  }
}

void BM_Save(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  // A name of its own leaves the shared form file unchanged for the other benchmarks.
  std::string out = FormFile(n) + ".saved.json";
  ksd::TDesignerWindow w;
  w.OpenFile(FormFile(n));
  cmp::TComponent* c = Target(w, n);
  int64_t v = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cmp::SetPropValue(*c, "Left", cmp::TValue(++v % 300));
    w.ChangedOnly({c}, "Move");
    state.ResumeTiming();
    if (!w.Save(out)) state.SkipWithError("cannot save");
  }
}

#define DESIGNER_BENCH(fn) \
  BENCHMARK(fn)->ArgName("components")->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)
DESIGNER_BENCH(BM_Open);
DESIGNER_BENCH(BM_Select);
DESIGNER_BENCH(BM_DragStep);
DESIGNER_BENCH(BM_Undo);
DESIGNER_BENCH(BM_Save);

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication is constructed, which is when Qt picks its platform plugin.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The designer's settings (recent files) stay out of the user's.
  const fs::path settings = fs::temp_directory_path() / ("designer-bench-" + std::to_string(::getpid()));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settings.string()));
  auto r = dsgn::LoadPackage(KS_STD_PACKAGE);
  if (!r.Loaded) {
    fprintf(stderr, "%s\n", r.Error.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // The same folder holds the forms, the saved copies and the settings. With the error code
  // passed, a failed removal does not throw.
  fs::remove_all(fs::temp_directory_path() / ("designer-bench-" + std::to_string(::getpid())), ec);
  return 0;
}
