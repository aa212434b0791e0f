// SPDX-License-Identifier: MIT
// Every form file of the project opens through the standard package and, saved unchanged,
// gives back its very bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/components/Collections.h"
#include "platform/components/FormFile.h"
#include "platform/components/FormWriter.h"
#include "platform/components/Resources.h"
#include "platform/components/TextUtils.h"
#include "platform/designer/FormDocument.h"
#include "platform/designer/Packages.h"

namespace {

namespace fs = std::filesystem;

// Gives full paths and takes only files ending in .json from the two directories, so other files
// may lie beside the forms.
std::vector<std::string> ProjectForms() {
  fs::path src = KS_SOURCE_DIR;
  std::vector<std::string> forms{(src / "demo/Unit2.json").string()};
  for (const char* dir : {"webui/forms", "platform/web/tests/forms"})
    for (const auto& e : fs::directory_iterator(src / dir))
      if (e.path().extension() == ".json") forms.push_back(e.path().string());
  return forms;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ProjectFormsTest, EveryFormOpensAndSavesUnchangedByteForByte) {
  auto r = dsgn::LoadPackage(KS_STD_PACKAGE);
  ASSERT_TRUE(r.Loaded) << r.Error;
  auto forms = ProjectForms();
  // Guards against passing on a nearly empty list, for example when a directory has been moved.
  ASSERT_GE(forms.size(), 9u);
  fs::path out = fs::temp_directory_path() / ("ksdesigner-forms-" + std::to_string(::getpid()));
  fs::create_directories(out);
  int moved = 0;
  for (const std::string& path : forms) {
    SCOPED_TRACE(path);
    std::unique_ptr<dsgn::TFormDocument> doc;
    // A form that does not open is recorded as a failure and the loop goes on, so one run reports
    // on all of them.
    try {
      doc = dsgn::TFormDocument::Open(path);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_GT(doc->Root()->ComponentCount(), 0);
    EXPECT_FALSE(doc->IsModified());
    std::string copy = (out / fs::path(path).filename()).string();
    doc->SaveToFile(copy);
    EXPECT_EQ(ReadFile(copy), ReadFile(path));

    // One control moved: the file differs from the original in that one value only.
    nlohmann::ordered_json expect = nlohmann::ordered_json::parse(ReadFile(path));
    // Finds the first component below the root that stores a Left value, parents before their
    // children. The result points into the parsed tree, so changing it changes expect.
    std::function<nlohmann::ordered_json*(nlohmann::ordered_json&)> placed =
        [&](nlohmann::ordered_json& n) -> nlohmann::ordered_json* {
      if (!n.contains("components")) return nullptr;
      for (auto& child : n["components"]) {
        if (child.contains("properties") && child["properties"].contains("Left")) return &child;
        if (auto* found = placed(child)) return found;
      }
      return nullptr;
    };
    nlohmann::ordered_json* node = placed(expect);
    ASSERT_NE(node, nullptr);
    std::string name = (*node)["name"].get<std::string>();
    // The same value goes into the expected JSON and into the live component: a stored 40 becomes
    // 45 in both.
    int64_t left = (*node)["properties"]["Left"].get<int64_t>() + 5;
    (*node)["properties"]["Left"] = left;
    // The control may be nested in the JSON, yet it is looked up on the root, which therefore has
    // to own it.
    cmp::TComponent* c = doc->Root()->FindComponent(name);
    ASSERT_NE(c, nullptr) << name;
    cmp::SetPropValue(*c, "Left", cmp::TValue(left));
    // Nothing was told of the change, so the document has to notice it by itself.
    EXPECT_TRUE(doc->IsModified());
    doc->SaveToFile(copy);
    EXPECT_EQ(nlohmann::ordered_json::parse(ReadFile(copy)), expect) << name;
    // What was saved must open again and write the very same bytes.
    EXPECT_EQ(dsgn::TFormDocument::Open(copy)->Write(), ReadFile(copy));
    ++moved;
  }
  EXPECT_EQ(moved, static_cast<int>(forms.size()));
  // Not reached when an ASSERT ends the test early; the copies then stay behind.
  fs::remove_all(out);
}

// The one writer over the designer's components, events by the handler names they keep.
class TDesignedForm : public cmp::TFormWriter {
 public:
  using TFormWriter::TFormWriter;

 protected:
  std::string EventName(const cmp::TObject& Obj, const cmp::TPropInfo& Prop) const override {
    auto* p = dynamic_cast<const cmp::TPersistent*>(&Obj);
    return p ? p->EventHandlerName(Prop.Name) : std::string();
  }
};

TEST(ProjectFormsTest, WhatTheDesignerReadsTheRunTimeReadsToTheSameTree) {
  auto r = dsgn::LoadPackage(KS_STD_PACKAGE);
  ASSERT_TRUE(r.Loaded) << r.Error;
  int compared = 0;
  for (const std::string& path : ProjectForms()) {
    SCOPED_TRACE(path);
    const std::string original = ReadFile(path);
    auto doc = dsgn::TFormDocument::FromText(original, path);
    // Forms whose classes live in a program of their own are read at run time by its tests.
    const cmp::TClassInfo* cls = cmp::FindClass(doc->FormClassName());
    if (!cls || !cls->CreateComponent) continue;
    const std::string stem = fs::path(path).stem().string();
    const std::string resource = cmp::FindResource(stem) ? stem : stem + ".json";
    ASSERT_TRUE(cmp::FindResource(resource)) << resource;

    // The form as the run time builds it from its own file, then from the designer's tree
    // written out whole (no layout of the file kept).
    std::unique_ptr<cmp::TComponent> fromFile(cls->CreateComponent(nullptr));
    nlohmann::ordered_json designed = TDesignedForm(*doc->Root()).Write();
    designed["class"] = doc->FormClassName();
    const std::string text = designed.dump(2);
    cmp::RegisterResource(resource, text);
    std::unique_ptr<cmp::TComponent> fromDesigner;
    try {
      fromDesigner.reset(cls->CreateComponent(nullptr));
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    cmp::RegisterResource(resource, original);
    if (!fromDesigner) continue;
    EXPECT_EQ(cmp::WriteComponent(*fromDesigner), cmp::WriteComponent(*fromFile));
    // Every component the designer shows is one the run time built; a form class may add
    // controls of its own in code (the security dialog's search boxes), in both trees alike.
    EXPECT_EQ(fromDesigner->ComponentCount(), fromFile->ComponentCount());
    for (int i = 0; i < doc->Root()->ComponentCount(); ++i) {
      const std::string name = doc->Root()->Components(i)->GetName();
      EXPECT_NE(fromDesigner->FindComponent(name), nullptr) << name;
    }
    ++compared;
  }
  EXPECT_GE(compared, 5);
}

// Editing one policy of a collection changes that policy's text only: the other policies keep
// the file's key order (which is not the declared one), and added or deleted items leave the
// others as they stand.
TEST(ProjectFormsTest, ChangedPolicyCollectionKeepsTheOtherItemsAsTheFileHasThem) {
  auto r = dsgn::LoadPackage(KS_STD_PACKAGE);
  ASSERT_TRUE(r.Loaded) << r.Error;
  const std::string path = std::string(KS_SOURCE_DIR) + "/demo/Unit2.json";
  const std::string original = ReadFile(path);
  auto doc = dsgn::TFormDocument::Open(path);
  cmp::TComponent* policy = doc->Root()->FindComponent("vixFormPolicy1");
  ASSERT_NE(policy, nullptr);
  auto* policies =
      dynamic_cast<cmp::TCollection*>(std::get<cmp::TObject*>(cmp::GetPropValue(*policy, "Policies")));
  ASSERT_NE(policies, nullptr);
  ASSERT_GE(policies->Count(), 3);

  using json = nlohmann::ordered_json;
  auto policiesOf = [](json& form) -> json& {
    for (auto& c : form["components"])
      if (c["name"] == "vixFormPolicy1") return c["properties"]["Policies"];
    throw std::runtime_error("no policy component");
  };
  cmp::SetPropValue(*policies->Items(1), "PolicyAction", cmp::TValue(int64_t{1}));  // paHide
  json expect = json::parse(original);
  policiesOf(expect)[1]["PolicyAction"] = "paHide";
  const std::string changed = doc->Write();
  EXPECT_EQ(json::parse(changed).dump(1), expect.dump(1));  // key order included

  // In the designer's own layout the text differs in that one value only.
  doc = dsgn::TFormDocument::FromText(changed, path);
  policy = doc->Root()->FindComponent("vixFormPolicy1");
  policies =
      dynamic_cast<cmp::TCollection*>(std::get<cmp::TObject*>(cmp::GetPropValue(*policy, "Policies")));
  cmp::SetPropValue(*policies->Items(1), "PolicyAction", cmp::TValue(int64_t{2}));  // paCustom
  std::string back = changed;
  const std::string was = "\"PolicyName\": \"Custom\",\n      \"PolicyAction\": \"paHide\"";
  const size_t at = back.find(was);
  ASSERT_NE(at, std::string::npos);
  back.replace(at, was.size(), "\"PolicyName\": \"Custom\",\n      \"PolicyAction\": \"paCustom\"");
  EXPECT_EQ(doc->Write(), back);
  expect = json::parse(back);

  // A new last item is written after the file's own, which stay byte for byte.
  cmp::SetPropValue(*policies->Add(), "PolicyName", cmp::TValue(std::string("Extra")));
  json now = json::parse(doc->Write());
  auto& before = policiesOf(expect);
  auto& after = policiesOf(now);
  ASSERT_EQ(after.size(), before.size() + 1);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i].dump(), before[i].dump()) << i;
  EXPECT_EQ(after.back(), json::parse(R"({"PolicyName": "Extra"})"));

  // Deleting the first item leaves the rest in the file's spelling.
  policies->Delete(policies->Count() - 1);
  policies->Delete(0);
  now = json::parse(doc->Write());
  auto& left = policiesOf(now);
  ASSERT_EQ(left.size(), before.size() - 1);
  for (size_t i = 0; i < left.size(); ++i) EXPECT_EQ(left[i].dump(), before[i + 1].dump()) << i;
}

}  // namespace
