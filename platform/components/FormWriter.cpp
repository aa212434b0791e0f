// SPDX-License-Identifier: MIT
#include "platform/components/FormWriter.h"

#include <nlohmann/json.hpp>

#include "platform/components/Collections.h"
#include "platform/components/StringList.h"
#include "platform/components/TextUtils.h"

namespace cmp {

namespace {
// Components inside components, so that with their properties (a collection of items holding
// string lists) what is written reads back within kMaxFormNesting.
constexpr int kMaxPlacedDepth = (kMaxFormNesting - 8) / 2;
// Lets Placed return a reference when a parent has no entry; a local empty vector would dangle.
const std::vector<TComponent*> kNone;
}  // namespace

// A parent that the root does not own is not among the components being written, so what is placed
// in it moves up to the root instead of being lost.
const TComponent* PlacedIn(const TComponent& Comp, const TComponent& Root) {
  const TComponent* p = Comp.GetParentComponent();
  if (!p || p == &Root || p->Owner() != &Root) return &Root;
  return p;
}

// One pass groups the owned components by the parent PlacedIn gives, keeping the root's order
// within a group. The root's own address is the key for the top level.
TFormWriter::TFormWriter(const TComponent& Root) : FRoot(Root) {
  for (int i = 0; i < Root.ComponentCount(); ++i) {
    TComponent* c = Root.Components(i);
    FPlaced[PlacedIn(*c, Root)].push_back(c);
  }
}

TFormWriter::~TFormWriter() = default;

const std::vector<TComponent*>& TFormWriter::Placed(const TComponent* Parent) const {
  auto it = FPlaced.find(Parent);
  return it == FPlaced.end() ? kNone : it->second;
}

// Returns a copy, so an override can reorder or filter it without touching the index.
std::vector<TComponent*> TFormWriter::Children(const TComponent& Parent) const {
  return Placed(&Parent);
}

// A node is completed after the nodes inside it. For a root holding A, which holds B, B goes into
// A's Done, A into the root's Done, and the root's node is returned when the stack runs empty.
TFormNode TFormWriter::Write() {
  // Depth first with a stack of our own; a chain of controls placed in each other as deep as
  // a file may hold is refused before it is built.
  struct TFrame {
    const TComponent* Comp;
    TFormNode Node;
    std::vector<TComponent*> Kids;
    size_t Next = 0;
    TFormNode Done = TFormNode::array();
  };
  std::vector<TFrame> stack;
  auto open = [&](const TComponent& c) {
    // The stack size is the number of ancestors. The limit is (200 - 8) / 2 = 96, so a component
    // with 96 ancestors is written and one with 97 is refused.
    if (static_cast<int>(stack.size()) > kMaxPlacedDepth)
      throw EWriteError("Cannot write " + (c.GetName().empty() ? c.ClassName() : c.GetName()) +
                        ": components placed in each other deeper than " +
                        IntToStr(kMaxPlacedDepth) + " levels");
    stack.push_back({&c, Node(c), Children(c)});
    stack.back().Done.get_ref<TFormNode::array_t&>().reserve(stack.back().Kids.size());
  };
  open(FRoot);
  for (;;) {
    TFrame& top = stack.back();
    if (top.Next < top.Kids.size()) {
      // Next is advanced before open pushes a frame, which may move the stack and leave top
      // dangling.
      open(*top.Kids[top.Next++]);
      continue;
    }
    PutChildren(top.Node, *top.Comp, std::move(top.Done));
    // Moved out before the pop destroys the frame, then handed to the parent that is on top
    // afterwards.
    TFormNode node = std::move(top.Node);
    stack.pop_back();
    if (stack.empty()) return node;
    stack.back().Done.push_back(std::move(node));
  }
}

// The lambda node recurses by receiving itself as self. It builds one component's members, dumps
// the plain ones and, on reaching "components", writes the children straight to the output.
std::string TFormWriter::WriteText(unsigned Indent) {
  std::string out;
  // The library's own serializer for each value, so the text is the whole tree's dump.
  nlohmann::detail::serializer<TFormNode> values(
      nlohmann::detail::output_adapter<char, std::string>(out), ' ');
  auto spaces = [&](unsigned n) { out.append(n, ' '); };
  auto key = [&](const std::string& k, unsigned at) {
    spaces(at);
    // Dumped as a JSON text so that quotes and control characters in a key are escaped.
    values.dump(TFormNode(k), false, false, 0);
    out += ": ";
  };
  // Nesting is bounded by kMaxPlacedDepth, checked on the way down as Write checks it.
  auto node = [&](auto& self, const TComponent& c, unsigned at, int depth) -> void {
    // Here depth is the number of ancestors, the same count Write takes from its stack size.
    if (depth > kMaxPlacedDepth)
      throw EWriteError("Cannot write " + (c.GetName().empty() ? c.ClassName() : c.GetName()) +
                        ": components placed in each other deeper than " +
                        IntToStr(kMaxPlacedDepth) + " levels");
    TFormNode j = Node(c);
    const std::vector<TComponent*> kids = Children(c);
    // PutChildren places them (as "components"); its Kids hold a gap for each, written here.
    TFormNode gaps = TFormNode::array();
    // The gaps are nulls: three children give three nulls, which tell PutChildren how many there
    // are and do not reach the text when left under "components".
    gaps.get_ref<TFormNode::array_t&>().resize(kids.size());
    PutChildren(j, c, std::move(gaps));
    auto components = [&] {
      out += "[\n";
      for (size_t i = 0; i < kids.size(); ++i) {
        if (i) out += ",\n";
        // With Indent 2 and the component at column 0, the "components" key stands at column 2,
        // its children at 4 and the closing bracket at 2 again.
        spaces(at + 2 * Indent);
        self(self, *kids[i], at + 2 * Indent, depth + 1);
      }
      out += '\n';
      spaces(at + Indent);
      out += ']';
    };
    // Without children, placed starts out true, so a "components" member an override put in is
    // dumped as an ordinary value.
    bool first = true, placed = kids.empty();
    auto member = [&](const std::string& k) {
      // The brace waits for the first member, so a node without members comes out as "{}", as the
      // library writes it.
      out += first ? "{\n" : ",\n";
      first = false;
      key(k, at + Indent);
    };
    for (auto it = j.begin(); it != j.end(); ++it) {
      member(it.key());
      if (it.key() == "components" && !placed) {
        components();
        placed = true;
      } else {
        values.dump(*it, true, false, Indent, at + Indent);
      }
    }
    if (first) {
      out += "{}";
      return;
    }
    out += '\n';
    spaces(at);
    out += '}';
  };
  node(node, FRoot, 0, 0);
  return out;
}

// The tree keeps insertion order, so the order of these assignments is the order in the file.
// Empty parts are left out, which the reader accepts.
TFormNode TFormWriter::Node(const TComponent& Comp) const {
  TFormNode j = TFormNode::object();
  j["class"] = Comp.ClassName();
  if (!Comp.GetName().empty()) j["name"] = Comp.GetName();
  TFormNode props = Properties(Comp);
  if (!props.empty()) j["properties"] = std::move(props);
  return j;
}

void TFormWriter::PutChildren(TFormNode& Node, const TComponent&, TFormNode Kids) const {
  if (!Kids.empty()) Node["components"] = std::move(Kids);
}

// An event that was cleared after reading is not written, even if its handler name is still
// recorded.
std::string TFormWriter::EventName(const TObject& Obj, const TPropInfo& Prop) const {
  auto* pers = dynamic_cast<const TPersistent*>(&Obj);
  if (!pers || !Prop.EventAssigned(Obj)) return {};
  return pers->EventHandlerName(Prop.Name);
}

TFormNode TFormWriter::Properties(const TObject& Obj) const {
  TFormNode j = TFormNode::object();
  for (const TPropInfo& p : Obj.ClassInfo().Properties) {
    TFormNode v;
    if (Value(Obj, p, v)) j[p.Name] = std::move(v);
  }
  return j;
}

// False means the property is left out of the file and Out is not to be used.
bool TFormWriter::Value(const TObject& Obj, const TPropInfo& P, TFormNode& Out) const {
  if (!P.IsStored(Obj)) return false;
  switch (P.Kind) {
    case TPropKind::Text:
    case TPropKind::Integer:
    case TPropKind::Boolean:
    case TPropKind::Float:
    case TPropKind::Enumeration: {
      // A property without a setter is skipped because the reader would refuse it.
      if (!P.Set || P.IsDefault(Obj)) return false;
      TValue v = P.Get(Obj);
      if (auto* s = std::get_if<std::string>(&v)) {
        Out = *s;
      } else if (auto* b = std::get_if<bool>(&v)) {
        Out = *b;
      } else if (auto* d = std::get_if<double>(&v)) {
        Out = *d;
      } else {
        const int64_t i = std::get<int64_t>(v);
        // With two names, value 1 is written as the second name and value 7 as the number 7; the
        // reader takes both forms.
        if (P.Kind == TPropKind::Enumeration && i >= 0 &&
            i < static_cast<int64_t>(P.EnumNames.size()))
          Out = P.EnumNames[static_cast<size_t>(i)];
        else
          Out = i;
      }
      return true;
    }
    case TPropKind::Nested: {
      TObject* nested = std::get<TObject*>(P.Get(Obj));
      if (!nested) return false;
      Out = Properties(*nested);
      // Left out when nothing inside it needs writing.
      return !Out.empty();
    }
    case TPropKind::ComponentRef: {
      auto* c = dynamic_cast<TComponent*>(std::get<TObject*>(P.Get(Obj)));
      // A target without a name could not be found again on reading, so the reference is dropped.
      // A null reference is not written either.
      if (!P.Set || !c || c->GetName().empty()) return false;
      Out = c->GetName();
      return true;
    }
    case TPropKind::Collection: {
      auto* coll = dynamic_cast<TCollection*>(std::get<TObject*>(P.Get(Obj)));
      if (!coll || coll->Count() == 0) return false;
      Out = TFormNode::array();
      // Items with nothing to store still count: two of them are written as two empty objects and
      // read back as two items.
      for (int i = 0; i < coll->Count(); ++i) Out.push_back(Properties(*coll->Items(i)));
      return true;
    }
    case TPropKind::Strings: {
      auto* list = dynamic_cast<TStringList*>(std::get<TObject*>(P.Get(Obj)));
      if (!list || list->Count() == 0) return false;
      Out = list->Items();
      return true;
    }
    case TPropKind::Event: {
      std::string h = EventName(Obj, P);
      if (h.empty()) return false;
      Out = std::move(h);
      return true;
    }
  }
  return false;
}

}  // namespace cmp
