// SPDX-License-Identifier: MIT
// ksdpreview: the designer's preview of a form file that no server program is built with (a
// host's own form). Serves the form as the page of every new session:
//   ksdpreview FORM.json [--package LIB]... [--port N] [--bind ADDR] [--files DIR]
// The classes come from the packages the designer loaded. The form's own class lives in the
// host's program, so a plain form stands in for it: handlers are not bound, the form's code
// does not run, no data set opens; the layout, captions and pictures are the page's. A form
// that uses a class no package registers is refused before serving, naming each one.
#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/components/FormReader.h"
#include "platform/designer/Packages.h"
#include "platform/web/AppForm.h"
#include "platform/web/Control.h"
#include "platform/web/ServerController.h"
#include "platform/web/Start.h"

namespace ksd {

namespace {

cmp::TFormNode& FormDoc() {
  static cmp::TFormNode doc;
  return doc;
}

// The run time's reader with the form's code left out: any root class, events kept unbound,
// no published fields, and only the page's controls run their own Loaded.
class TPreviewReader : public cmp::TFormReader {
 public:
  using TFormReader::TFormReader;

 protected:
  void CheckRootClass(const std::string&) override {}
  void ReadEvent(cmp::TObject&, const cmp::TPropInfo&, const std::string&,
                 const cmp::TFormPlace&) override {}
  void BindFields() override {}
  std::string UnknownClassHint() const override { return " (is its package loaded?)"; }
  void Loaded(cmp::TComponent& Comp) override {
    if (dynamic_cast<web::TIWControl*>(&Comp) || &Comp == &Root())
      Comp.Loaded();
    else
      Comp.cmp::TComponent::Loaded();
  }
};

// The form's classes no package registers, as "TClass (component Name)", in file order.
void MissingClasses(const cmp::TFormNode& node, std::vector<std::string>& out, int depth = 0) {
  auto kids = node.find("components");
  if (kids == node.end() || !kids->is_array() || depth > cmp::kMaxFormNesting) return;
  for (const cmp::TFormNode& k : *kids) {
    if (!k.is_object()) continue;
    const std::string cls = k.value("class", std::string());
    const cmp::TClassInfo* info = cmp::FindClass(cls);
    if (!cls.empty() && (!info || !info->CreateComponent))
      out.push_back(cls + " (component " + k.value("name", std::string("without a name")) + ")");
    MissingClasses(k, out, depth + 1);
  }
}

}  // namespace

// The stand-in for the form's own class.
class TPreviewForm : public web::TIWAppForm {
  CMP_CLASS(TPreviewForm, web::TIWAppForm)
 public:
  explicit TPreviewForm(cmp::TComponent* AOwner) : TIWAppForm(AOwner) {
    TPreviewReader(*this).Read(FormDoc());
    DoCreate();
  }
};

CMP_REGISTER_CLASS(TPreviewForm, b) {}

}  // namespace ksd

int main(int argc, char** argv) {
  CLI::App app("Serves one form file for the designer's preview.", "ksdpreview");
  std::string form, bind = "127.0.0.1", files;
  std::vector<std::string> packages;
  int port = 0;
  app.add_option("form", form, "The form file")->required()->check(CLI::ExistingFile);
  app.add_option("--package", packages, "A design-time package whose classes the form uses");
  app.add_option("--port", port, "Port (0: a free one)")->check(CLI::Range(0, 65535));
  app.add_option("--bind", bind, "Address to serve on");
  app.add_option("--files", files, "Folder served under /files/ (the form's wwwroot)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  for (const std::string& p : packages) {
    dsgn::TPackageResult r = dsgn::LoadPackage(p);
    if (!r.Loaded) std::cerr << "Warning: " << r.Error << std::endl;
  }
  try {
    std::ifstream in(form, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    cmp::TFormNode doc = cmp::ParseFormText(text.str());
    std::vector<std::string> missing;
    ksd::MissingClasses(doc, missing);
    if (!missing.empty()) {
      std::string list;
      for (size_t i = 0; i < missing.size(); ++i)
        list += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
      std::cerr << "Error: The preview cannot show " << form << ": no package it loaded registers "
                << list << ". Load the package that registers "
                << (missing.size() == 1 ? "it" : "them") << " in the designer." << std::endl;
      return 2;
    }
    // Properties of the form's own class (not the stand-in's) are left out.
    if (auto props = doc.find("properties"); props != doc.end() && props->is_object()) {
      const cmp::TClassInfo& stand = ksd::TPreviewForm::StaticClass();
      for (auto it = props->begin(); it != props->end();)
        it = stand.FindProperty(it.key()) ? std::next(it) : props->erase(it);
    }
    ksd::FormDoc() = std::move(doc);
    // Read once before serving: a fault in the file is said here, not on a blank page.
    ksd::TPreviewForm trial(nullptr);
  } catch (const std::exception& e) {
    std::cerr << "Error: The preview cannot show " << form << ": " << e.what() << std::endl;
    return 2;
  }
  web::SetAsMainForm<ksd::TPreviewForm>();
  return web::TIWStart::Execute(true, std::cout, [&](web::TIWServerControllerBase& c) {
    c.SetPort(port);
    c.SetBindAddress(bind);
    c.SetDisplayName("Preview");
    if (!files.empty()) c.SetContentPath(files);
  });
}
