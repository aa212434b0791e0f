// SPDX-License-Identifier: MIT
#include "secreport/ReportSource.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "platform/components/FormFile.h"
#include "platform/components/Resources.h"
#include "platform/components/TextUtils.h"
#include "platform/components/TypeInfo.h"
#include "platform/data/DB.h"

namespace secreport {

namespace {

using nlohmann::json;

// The root the kept components are read into: any host form's class would be unknown here.
class TReportHost : public cmp::TComponent {
  CMP_CLASS(TReportHost, cmp::TComponent)
  using TComponent::TComponent;
  // The components go while this object is still a complete TReportHost; once the base destructor
  // starts, the derived part is already gone.
  ~TReportHost() override { DestroyComponents(); }
};
// The root object built in the TReportSource constructor names this class by its string, so
// renaming the class means changing that string too.
CMP_REGISTER_CLASS(TReportHost, b) {}

// Bad syntax and a wrong shape end alike in a cmp::Exception that starts with the file name. The
// text `{"class": ` fails in the parser, while `[]` and `{"class": 5}` parse and are refused by
// the check after it.
json Parse(const std::string& File, const std::string& Text) {
  json root;
  try {
    root = json::parse(Text);
  } catch (const json::exception& e) {
    throw cmp::Exception(File + " is not a form file: " + e.what());
  }
  if (!root.is_object() || !root.contains("class") || !root["class"].is_string())
    throw cmp::Exception(File + " is not a form file: it has no root component class");
  return root;
}

// A missing key and a value that is not a string both give an empty string, so callers test for
// empty and need no type checks of their own.
std::string Text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The plain name is compared first, so the base class is recognised even if it is not registered
// here. A descendant is recognised through the registry alone.
bool IsFormPolicy(const std::string& cls) {
  if (cls == "TvixFormPolicy") return true;
  const cmp::TClassInfo* info = cmp::FindClass(cls);
  return info && info->InheritsFrom("TvixFormPolicy");
}

int ActionOf(const json& v) {
  static const std::vector<std::string> names{"paDisable", "paHide", "paCustom", "paReadOnly"};
  // Just the low byte of a number is kept: 3 stays 3, and 258 becomes 2. A name gives its position
  // in the list, so "paCustom" also gives 2; the match is case-sensitive.
  if (v.is_number_integer()) return static_cast<int>(v.get<int64_t>() & 0xFF);
  if (v.is_string())
    for (size_t i = 0; i < names.size(); ++i)
      if (v.get<std::string>() == names[i]) return static_cast<int>(i);
  return 0;  // the item's default, paDisable
}

// Props that hold no "Policies" array give an empty list, and entries that are not objects are
// skipped. A policy without "PolicyAction" keeps the default of TReportPolicy.
std::vector<sec::TReportPolicy> PoliciesOf(const json& props, const std::string& form) {
  std::vector<sec::TReportPolicy> out;
  auto it = props.find("Policies");
  if (it == props.end() || !it->is_array()) return out;
  for (const json& item : *it) {
    if (!item.is_object()) continue;
    sec::TReportPolicy p;
    p.FormName = form;
    p.PolicyName = Text(item, "PolicyName");
    if (auto a = item.find("PolicyAction"); a != item.end()) p.Action = ActionOf(*a);
    if (auto names = item.find("Items"); names != item.end()) {
      // The control names may be stored as an array of strings or as one comma text; both end up
      // as the same list.
      if (names->is_array()) {
        for (const json& n : *names)
          if (n.is_string()) p.Items.push_back(n.get<std::string>());
      } else if (names->is_string()) {
        cmp::TStringList list;
        list.SetCommaText(names->get<std::string>());
        p.Items = list.Items();
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

// Visits every component below the root, depth first, in file order.
template <class F>
void ForEachComponent(const json& node, F visit) {
  auto it = node.find("components");
  if (it == node.end() || !it->is_array()) return;
  for (const json& c : *it) {
    if (!c.is_object()) continue;
    visit(c);
    // The visitor is passed by value, so each level works on a copy. Lambdas that capture by
    // reference share their results across the copies; a visitor with state of its own would lose
    // it.
    ForEachComponent(c, visit);
  }
}

// Drops handler names, which only the host's own form class could bind; notes them.
void DropHandlers(json& props, const std::string& path, std::vector<std::string>& skipped) {
  if (!props.is_object()) return;
  for (auto it = props.begin(); it != props.end();) {
    const std::string& key = it.key();
    // "OnFailedLogin" with a string value is dropped. "On" is too short, "Online" has a small
    // letter in third place, and a value that is not a string is no handler name, so these stay.
    if (key.size() > 2 && key.compare(0, 2, "On") == 0 &&
        std::isupper(static_cast<unsigned char>(key[2])) && it->is_string()) {
      // The note is built before the erase, because the erase invalidates both the key reference
      // and the iterator.
      skipped.push_back(path + key + " = " + it->get<std::string>());
      it = props.erase(it);
      // The erase has already returned the next entry; advancing again would skip one.
      continue;
    }
    if (it->is_object()) DropHandlers(*it, path + key + ".", skipped);
    ++it;
  }
}

}  // namespace

// Works on the JSON alone and creates no component, so a form full of classes unknown here can
// still be outlined. Unnamed components are left out of the list.
TFormOutline ReadOutline(const std::string& File, const std::string& Text) {
  const json root = Parse(File, Text);
  TFormOutline outline;
  outline.File = File;
  // The name is set before the walk because the policies found there are stamped with it. The
  // parameter Text hides the function of that name, hence the qualified call.
  outline.Name = secreport::Text(root, "name");
  ForEachComponent(root, [&](const json& c) {
    const std::string name = secreport::Text(c, "name");
    if (!name.empty()) outline.Components.push_back(name);
    if (IsFormPolicy(secreport::Text(c, "class")) && c.contains("properties"))
      for (sec::TReportPolicy& p : PoliciesOf(c["properties"], outline.Name))
        outline.StoredPolicies.push_back(std::move(p));
  });
  return outline;
}

TReportSource::TReportSource(const std::string& File, const std::string& Text,
                             const std::map<std::string, std::string>& Connections)
    : FOutline(ReadOutline(File, Text)) {
  // The outline keeps none of the JSON, so the text is parsed a second time here.
  const json root = Parse(File, Text);
  // Keep the components whose classes this program has, flattened under one root; the form
  // policies are left out (their lists are in the outline, and loading them would apply them).
  json kept = json::array();
  std::map<std::string, std::string> pending;  // folded connection name -> as given
  for (const auto& [name, uri] : Connections) pending[cmp::FoldCase(name)] = name;
  ForEachComponent(root, [&](const json& c) {
    const std::string cls = secreport::Text(c, "class");
    const cmp::TClassInfo* info = cmp::FindClass(cls);
    // Skipping a component does not skip its children: the walk goes on below it, so a data set
    // inside an unknown region is still kept.
    if (!info || !info->CreateComponent || IsFormPolicy(cls)) return;
    // The copy gets no "components" entry. Its children are visited by themselves and would
    // otherwise be read twice.
    json copy = {{"class", cls}, {"name", c.value("name", "")}};
    json props = c.contains("properties") ? c["properties"] : json::object();
    DropHandlers(props, copy["name"].get<std::string>() + ".", FSkipped);
    if (info->InheritsFrom("TConnection")) {
      const std::string key = cmp::FoldCase(copy["name"].get<std::string>());
      for (const auto& [name, uri] : Connections)
        if (cmp::FoldCase(name) == key) {
          // Replaces any string the form file stores. The name is then struck from pending, so
          // whatever is left there after the walk matched no connection.
          props["ConnectionString"] = uri;
          pending.erase(key);
        }
    }
    copy["properties"] = props;
    kept.push_back(std::move(copy));
  });
  if (!pending.empty())
    throw cmp::Exception(File + " has no connection named \"" + pending.begin()->second + "\"");

  const json host = {{"class", "TReportHost"},
                     {"name", FOutline.Name},
                     {"properties", json::object()},
                     {"components", kept}};
  FHost = std::make_unique<TReportHost>(nullptr);
  try {
    cmp::ReadComponent(*FHost, host.dump());
  } catch (const cmp::Exception& e) {
    throw cmp::Exception(File + ": " + e.what());
  }
  // The list is flat, so looking at the root's direct components is enough. The first manager
  // found is the one used.
  for (int i = 0; i < FHost->ComponentCount(); ++i)
    if (auto* m = dynamic_cast<sec::TvixSecurityManager*>(FHost->Components(i))) {
      FManager = m;
      break;
    }
  if (!FManager) throw cmp::Exception(File + " holds no security manager");
  // The host's own password transform cannot run here: stand in for it, so that stored values
  // are not taken for plain text.
  for (const std::string& s : FSkipped)
    if (s.find("OnEncrypt") != std::string::npos)
      FManager->SetOnEncrypt([](cmp::TObject*, const std::string&, std::string&) {});
}

TReportSource::~TReportSource() = default;

// Follows the six bindings to their data sets and connections, so a connection no binding uses is
// not named. Six tables sharing one empty connection give its name once.
std::vector<std::string> TReportSource::EmptyConnections() const {
  sec::TvixSecurityManager& m = *FManager;
  sec::TvixGroupBindary& g = *m.GetGroupBindary();
  std::vector<std::string> out;
  for (sec::TvixBindary* b : std::initializer_list<sec::TvixBindary*>{
           m.GetUserBindary(), m.GetUserBindary()->GetUserPermissions(), &g,
           g.GetGroupPermissions(), g.GetGroupMembershipBindary(), m.GetPermissionBindary()}) {
    db::TDataSet* ds = b->DataSet();
    db::TConnection* c = ds ? ds->GetConnection() : nullptr;
    if (c && c->GetConnectionString().empty() &&
        std::find(out.begin(), out.end(), c->GetName()) == out.end())
      out.push_back(c->GetName());
  }
  return out;
}

std::string DemoFormText() {
  auto text = cmp::FindResource("DemoForm.json");
  if (!text) throw cmp::Exception("The demo's form is not built into this program");
  return std::string(*text);
}

}  // namespace secreport
