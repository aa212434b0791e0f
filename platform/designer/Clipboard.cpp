// SPDX-License-Identifier: MIT
#include "platform/designer/Clipboard.h"

#include <nlohmann/json.hpp>
#include <unordered_set>

#include "platform/components/FormReader.h"
#include "platform/components/TextUtils.h"

namespace dsgn {

using json = nlohmann::ordered_json;

namespace {

// Turns components into form-file JSON and back. Copying keeps the outermost of the chosen
// components, fetches the states of their whole subtrees in one call, and nests them by recursion,
// looking each state up by id. Pasting first plans a state with an id and a final name for each
// node, then adjusts the references, and hands everything to the document in one last step, so
// text refused during planning makes no component.
json NodeOf(const TFormDocument& Doc, cmp::TComponent* c,
            const std::unordered_map<int, const TFormDocument::TState*>& states) {
  const TFormDocument::TState& st = *states.at(Doc.IdOf(c));
  json node;
  node["class"] = st.Class;
  if (!st.Name.empty()) node["name"] = st.Name;
  json props = json::parse(st.Props);
  if (!props.empty()) node["properties"] = std::move(props);
  json kids = json::array();
  for (cmp::TComponent* k : Doc.ChildrenOf(c)) kids.push_back(NodeOf(Doc, k, states));
  if (!kids.empty()) node["components"] = std::move(kids);
  return node;
}

// Gathers c and everything below it, parents first. NodeOf walks the same tree, and its lookup
// throws for a component whose state was not fetched.
void Collect(const TFormDocument& Doc, cmp::TComponent* c, std::vector<cmp::TComponent*>& out) {
  out.push_back(c);
  for (cmp::TComponent* k : Doc.ChildrenOf(c)) Collect(Doc, k, out);
}

}  // namespace

std::string CopyAsText(const TFormDocument& Doc, const std::vector<cmp::TComponent*>& Components) {
  std::unordered_set<const cmp::TComponent*> chosen(Components.begin(), Components.end());
  std::vector<cmp::TComponent*> tops, all;
  for (cmp::TComponent* c : Components) {
    // Climbs the design parents up to the form. With a panel and a button on it both chosen, only
    // the panel becomes a top; the button is written inside it. The form itself is skipped.
    bool inside = false;
    for (cmp::TComponent* p = DesignParent(c, Doc.Root()); p && p != Doc.Root();
         p = DesignParent(p, Doc.Root()))
      inside = inside || chosen.count(p);
    if (!inside && c != Doc.Root()) tops.push_back(c);
  }
  for (cmp::TComponent* c : tops) Collect(Doc, c, all);
  std::vector<TFormDocument::TState> states = Doc.StatesOf(all);
  std::unordered_map<int, const TFormDocument::TState*> byId;
  // The map points into states, which must stay unchanged while it is in use.
  for (const auto& s : states) byId[s.Id] = &s;
  json doc;
  doc["components"] = json::array();
  for (cmp::TComponent* c : tops) doc["components"].push_back(NodeOf(Doc, c, byId));
  return doc.dump(1) + "\n";
}

std::vector<cmp::TComponent*> PasteText(TFormDocument& Doc, const std::string& Text,
                                        cmp::TComponent* Parent) {
  json j;
  try {
    j = cmp::ParseFormText(Text);
  } catch (const std::exception& e) {
    throw EDesignError("clipboard", "", "", std::string("not form-file text: ") + e.what());
  }
  if (!j.is_object() || !j.contains("components") || !j["components"].is_array())
    throw EDesignError("clipboard", "", "", "not form-file text: no components");
  // Names first: every pasted component has its final name before any reference is read.
  std::unordered_set<std::string> taken;
  // The document does not know the names planned in this paste yet, so they are kept in taken, in
  // lower case, and checked along with the form's components and the form's own name.
  auto isTaken = [&](const std::string& n) {
    return Doc.Root()->FindComponent(n) || cmp::SameText(Doc.Root()->GetName(), n) ||
           taken.count(cmp::LowerCaseAscii(n));
  };
  std::unordered_map<std::string, std::string> renamed;  // old name, folded -> new name
  std::vector<TFormDocument::TState> put;
  std::vector<int> topIds;
  std::function<void(const json&, int)> plan = [&](const json& node, int parentId) {
    if (!node.is_object() || !node.contains("class") || !node["class"].is_string())
      throw EDesignError("clipboard", "", "", "not form-file text: a component without a class");
    TFormDocument::TState st;
    // Reserved before the component exists, so that its children can already name it as their
    // parent.
    st.Id = Doc.ReserveId();
    st.Class = node["class"].get<std::string>();
    if (!cmp::FindClass(st.Class))
      throw EDesignError("clipboard", node.value("name", ""), "",
                         "class " + st.Class + " is not registered");
    std::string name = node.value("name", std::string());
    // An unnamed component takes its class name without the leading T: TButton gives Button.
    std::string base = name.empty() ? st.Class.substr(st.Class[0] == 'T' ? 1 : 0) : name;
    std::string fresh = name;
    // A taken Button12 loses its digits, then Button1, Button2 and so on are tried. The loop
    // condition assigns fresh, so it ends holding the free name.
    if (fresh.empty() || isTaken(fresh)) {
      while (!base.empty() && std::isdigit(static_cast<unsigned char>(base.back()))) base.pop_back();
      for (int n = 1; isTaken(fresh = base + std::to_string(n)); ++n) {
      }
    }
    taken.insert(cmp::LowerCaseAscii(fresh));
    if (!name.empty()) renamed[cmp::LowerCaseAscii(name)] = fresh;
    st.Name = fresh;
    st.Parent = parentId;
    st.Props = node.contains("properties") ? node["properties"].dump() : "{}";
    put.push_back(st);
    // Nested nodes carry a newly reserved parent id, so only the outermost match the paste target;
    // 0 stands for the form.
    if (parentId == (Parent ? Doc.IdOf(Parent) : 0)) topIds.push_back(st.Id);
    if (node.contains("components") && node["components"].is_array())
      for (const json& k : node["components"]) plan(k, st.Id);
  };
  for (const json& node : j["components"]) plan(node, Parent ? Doc.IdOf(Parent) : 0);
  // References follow the pasted names; those to components the form lacks are dropped.
  for (TFormDocument::TState& st : put) {
    json props = json::parse(st.Props);
    const cmp::TClassInfo* cls = cmp::FindClass(st.Class);
    for (const cmp::TPropInfo& p : cls->Properties) {
      if (p.Kind != cmp::TPropKind::ComponentRef) continue;
      for (auto it = props.begin(); it != props.end(); ++it)
        if (cmp::SameText(it.key(), p.Name) && it->is_string()) {
          // If Edit1 was pasted as Edit2, a pasted reference to Edit1 becomes Edit2. If Edit1 was
          // not in the text, the reference stays when the form has an Edit1 and otherwise becomes
          // null.
          auto r = renamed.find(cmp::LowerCaseAscii(it->get<std::string>()));
          if (r != renamed.end())
            *it = r->second;
          else if (!Doc.Root()->FindComponent(it->get<std::string>()))
            *it = nullptr;
          break;
        }
    }
    st.Props = props.dump();
  }
  Doc.ApplyStates(put, {});
  std::vector<cmp::TComponent*> out;
  for (int id : topIds) out.push_back(Doc.ById(id));
  return out;
}

}  // namespace dsgn
