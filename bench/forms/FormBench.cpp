// SPDX-License-Identifier: MIT
// Form files of 2,000 and 20,000 sibling labels: reading, writing and freeing them at run time,
// and opening and writing them in the designer. Ten times the components should cost about
// ten times as much; bench/forms/run prints the ratios.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/components/FormFile.h"
#include "platform/designer/FormDocument.h"
#include "platform/designer/Registry.h"

namespace bench {

class TBenchLabel : public cmp::TComponent {
  CMP_CLASS(TBenchLabel, cmp::TComponent)
  using TComponent::TComponent;
  const std::string& GetCaption() const { return FCaption; }
  void SetCaption(const std::string& v) { FCaption = v; }
  int64_t GetLeft() const { return FLeft; }
  void SetLeft(int64_t v) { FLeft = v; }
  cmp::TComponent* GetParentComponent() const override { return FParent; }
  void SetParentComponent(cmp::TComponent* p) override { FParent = p; }

 private:
  std::string FCaption;
  int64_t FLeft = 0;
  cmp::TComponent* FParent = nullptr;
};

class TBenchForm : public cmp::TComponent {
  CMP_CLASS(TBenchForm, cmp::TComponent)
  using TComponent::TComponent;
};

CMP_REGISTER_CLASS(TBenchLabel, b) {
  b.Text("Caption", &TBenchLabel::GetCaption, &TBenchLabel::SetCaption, "");
  b.Integer("Left", &TBenchLabel::GetLeft, &TBenchLabel::SetLeft, 0);
}
CMP_REGISTER_CLASS(TBenchForm, b) {}

std::string FormText(int labels) {
  std::string text = R"({"class": "TBenchForm", "name": "BenchForm", "components": [)";
  for (int i = 0; i < labels; ++i) {
    if (i) text += ",";
    text += "\n  {\"class\": \"TBenchLabel\", \"name\": \"Label" + std::to_string(i) +
            R"(", "properties": {"Caption": "Label )" + std::to_string(i) +
            R"(", "Left": )" + std::to_string(8 + i % 400) + "}}";
  }
  return text + "]}\n";
}

const std::string& Text(int labels) {
  static std::map<int, std::string> texts;
  auto& text = texts[labels];
  if (text.empty()) text = FormText(labels);
  return text;
}

void BM_Read(benchmark::State& state) {
  const std::string& text = Text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto form = std::make_unique<TBenchForm>(nullptr);
    cmp::ReadComponent(*form, text);
    state.PauseTiming();
    form.reset();
    state.ResumeTiming();
  }
}

void BM_Write(benchmark::State& state) {
  TBenchForm form(nullptr);
  cmp::ReadComponent(form, Text(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(cmp::WriteComponent(form));
}

// Larger than the caches: freeing right after reading would find a small form still in them
// and a large one not, which measures the caches rather than the freeing.
void EvictCaches() {
  static std::vector<char> junk(64 << 20);
  for (size_t i = 0; i < junk.size(); i += 64) junk[i] = static_cast<char>(junk[i] + 1);
  benchmark::ClobberMemory();
}

void BM_Free(benchmark::State& state) {
  const std::string& text = Text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto* form = new TBenchForm(nullptr);
    cmp::ReadComponent(*form, text);
    EvictCaches();
    state.ResumeTiming();
    delete form;
  }
}

void BM_DesignerOpen(benchmark::State& state) {
  dsgn::RegisterFormClass(TBenchForm::StaticClass());
  const std::string& text = Text(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(dsgn::TFormDocument::FromText(text, "bench.json"));
}

void BM_DesignerWrite(benchmark::State& state) {
  dsgn::RegisterFormClass(TBenchForm::StaticClass());
  auto doc = dsgn::TFormDocument::FromText(Text(static_cast<int>(state.range(0))), "bench.json");
  // One label moved: the document is written out, not handed back as the saved text.
  cmp::SetPropValue(*doc->Root()->FindComponent("Label7"), "Left", cmp::TValue(int64_t{1}));
  for (auto _ : state) benchmark::DoNotOptimize(doc->Write());
}

#define FORM_BENCH(fn) BENCHMARK(fn)->ArgName("components")->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)
FORM_BENCH(BM_Read);
FORM_BENCH(BM_Write);
FORM_BENCH(BM_Free);
FORM_BENCH(BM_DesignerOpen);
FORM_BENCH(BM_DesignerWrite);

}  // namespace bench

BENCHMARK_MAIN();
