// SPDX-License-Identifier: MIT
// The names shared with the browser runtime: the script mirrors the header, and what the
// controls render uses only declared names.
#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <typeindex>

#include "platform/components/Resources.h"
#include "platform/data/DB.h"
#include "platform/data/sqlite/SqliteDriver.h"
#include "platform/web/AppForm.h"
#include "platform/web/Application.h"
#include "platform/web/DBCtrls.h"
#include "platform/web/EventProtocol.h"
#include "platform/web/Post.h"
#include "platform/web/RadioGroup.h"
#include "platform/web/TabControl.h"
#include "platform/web/TreeView.h"

using namespace web;
namespace fs = std::filesystem;

namespace {

// Holds the declared names in wire::kAll, the table W in ks.js and the HTML the server writes
// against one another, so that a name changed on one side alone fails. The first test works on the
// script as text, cut in two by ScriptTable, and the second sends events through EncodePost and
// DecodePost. The fixture then fills one form with controls made from the class registry, and its
// two tests walk the rendered tree, one for the names used and one for whether the marked events
// have handlers. A missing ks.js is recorded as a failure and read as an empty script.
std::string Script() {
  auto js = cmp::FindResource("ks.js");
  EXPECT_TRUE(js.has_value());
  return js ? std::string(*js) : std::string();
}

// The script's table W: its entries, and the script without it.
std::map<std::string, std::string> ScriptTable(const std::string& js, std::string& rest) {
  const std::string open = "var W = {";
  size_t begin = js.find(open);
  // A missing opening passes npos on to end, so the single test below covers both a missing table
  // and an unclosed one.
  size_t end = begin == std::string::npos ? begin : js.find("};", begin);
  if (end == std::string::npos) {
    ADD_FAILURE() << "ks.js has no table W";
    return {};
  }
  std::string body = js.substr(begin + open.size(), end - begin - open.size());
  // The table is cut out because the search for spelled-out names would otherwise find each of
  // them in it. On the early return above, rest is left as the caller passed it.
  rest = js.substr(0, begin) + js.substr(end);
  std::map<std::string, std::string> out;
  // One entry to a line, with a value that holds no quote or backslash: "  Abc: 'x-y'," gives the
  // key Abc and the value x-y. A line with anything after the comma does not match and is
  // reported.
  std::regex entry(R"(^\s*(\w+): '([^'\\]*)',?\s*$)");
  std::smatch m;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t nl = body.find('\n', pos);
    std::string line = body.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    // A last line without a newline moves pos to the end of the body, which ends the loop.
    pos = nl == std::string::npos ? body.size() : nl + 1;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (!std::regex_match(line, m, entry)) {
      ADD_FAILURE() << "not an entry of W: " << line;
      continue;
    }
    // emplace keeps the first value of a repeated key and returns false, so the repeat is reported
    // and not silently merged.
    EXPECT_TRUE(out.emplace(m[1], m[2]).second) << "twice in W: " << m[1];
  }
  return out;
}

// Both tables become maps and are compared in both directions, since a key only the script has is
// as much an error as one it lacks.
TEST(EventProtocolTest, ScriptMirrorsEveryNameUnderTheSameKey) {
  std::string rest;
  std::map<std::string, std::string> script = ScriptTable(Script(), rest);
  std::map<std::string, std::string> header;
  for (const wire::TWireName& n : wire::kAll)
    EXPECT_TRUE(header.emplace(n.Key, n.Value).second) << "declared twice: " << n.Key;
  for (const auto& [key, value] : header) {
    auto it = script.find(key);
    if (it == script.end())
      ADD_FAILURE() << "W lacks " << key;
    else
      EXPECT_EQ(it->second, value) << "W." << key;
  }
  for (const auto& [key, value] : script) EXPECT_TRUE(header.count(key)) << "W." << key << " is not declared";
  // The rest of the script spells none of them itself. Bare words ("click") are also the
  // browser's own event names, so only the names that cannot be are looked for.
  for (const wire::TWireName& n : wire::kAll) {
    std::string_view v = n.Value;
    if (v.find('-') == std::string_view::npos && !v.starts_with("$")) continue;
    // This is a plain substring search, so a name inside a longer word or in a comment of the
    // script fails too.
    EXPECT_EQ(rest.find(v), std::string::npos) << n.Key << " spelled out in ks.js: " << v;
  }
}

TEST(EventProtocolTest, AnEncodedPostDecodesToTheSameEvent) {
  // The values hold what a form encoding must escape: &, =, %, +, spaces, quotes, a line break and
  // a letter outside ASCII. There is also an empty value, two parameters with the same prefix, and
  // 2^64 - 1, the largest uint64_t, which a signed or narrower type would not carry through.
  const TPostedEvent cases[] = {
      {.Token = "ab12", .Control = "btLogin", .Kind = wire::kKindClick, .Params = {}, .Values = {}},
      {.Token = "ab12",
       .Control = "edName",
       .Kind = wire::kKindKeyUp,
       .Async = true,
       .Params = {},
       .Values = {{"edName", "J\u00fcrgen & Co = 100% +1"}, {"edPass", ""}}},
      {.Token = "",
       .Control = "tvItems",
       .Kind = wire::kKindItem,
       .Params = {"item=tvItems3", "item=a&b"},
       .Values = {{"tvItems", "one\ntwo"}},
       .Version = 18446744073709551615u,
       .Edited = true,
       .Confirmed = "Delete user \"J\u00fcrgen & Co\"?"},
  };
  for (const TPostedEvent& e : cases) {
    std::string body = EncodePost(e), error;
    // A new object for each case, so a field the decoder leaves unset cannot pass with the value
    // of the case before.
    TPostedEvent back;
    ASSERT_TRUE(DecodePost(body, back, error)) << body << ": " << error;
    EXPECT_EQ(back.Token, e.Token) << body;
    EXPECT_EQ(back.Control, e.Control) << body;
    EXPECT_EQ(back.Kind, e.Kind) << body;
    EXPECT_EQ(back.Async, e.Async) << body;
    EXPECT_EQ(back.Params, e.Params) << body;
    EXPECT_EQ(back.Values, e.Values) << body;
    EXPECT_EQ(back.Version, e.Version) << body;
    EXPECT_EQ(back.Edited, e.Edited) << body;
    EXPECT_EQ(back.Confirmed, e.Confirmed) << body;
  }
}

// A form with one control of every kind, each with every event assigned and whatever it needs
// to render all it can (items, pages, a data set that is neither at its start nor its end).
class EveryControlTest : public testing::Test {
 protected:
  void SetUp() override {
    db::RegisterSqliteDriver();
    // The process id and the test's name keep tests that run side by side out of each other's
    // database.
    dir = fs::temp_directory_path() /
          ("ksweb-wire-" + std::to_string(getpid()) + "-" +
           testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    form = new TIWAppForm(nullptr);
    auto* conn = new db::TConnection(form);
    conn->SetConnectionString("sqlite:" + (dir / "t.db").string() + "?mode=rwc");
    conn->ExecSQL("CREATE TABLE T (id INTEGER PRIMARY KEY, name TEXT)");
    conn->ExecSQL("INSERT INTO T (name) VALUES ('a'), ('b'), ('c')");
    auto* table = new db::TTable(form);
    table->SetConnection(conn);
    table->SetTableName("T");
    // Must be set before the loop below, because Prepare hands it to the data-bound controls.
    source = new db::TDataSource(form);
    source->SetDataSet(table);
    table->Open();
    table->Next();

    for (const cmp::TClassInfo* info : cmp::RegisteredClasses()) {
      // Only TIWTabPanel itself is left out, as the comparison is by the address of its class
      // info; a registered class derived from it would still be created.
      if (!info->CreateComponent || !info->InheritsFrom(TIWControl::StaticClass()) ||
          info == &TIWTabPanel::StaticClass())  // a tab page's own part
        continue;
      cmp::TComponent* c = info->CreateComponent(form);
      // Class names differ, so the control names do too: TIWButton becomes cTIWButton.
      c->SetName("c" + info->Name);
      AssignEvents(*c, *info);
      Prepare(*c);
    }
    // Makes this the session's active form, the one RenderActivePage renders.
    form->Show();
  }
  void TearDown() override {
    // The form goes before the directory, as the connection made on it has its database file
    // there. The session and its scope are members of the fixture and outlive both.
    delete form;
    fs::remove_all(dir);
  }

  // Assigns a handler that does nothing to every event the class publishes.
  static void AssignEvents(cmp::TComponent& c, const cmp::TClassInfo& info) {
    // Each lambda is converted to its event type first, since std::any would otherwise hold it
    // under the lambda's own type and not the one it is keyed by.
    static const std::map<std::type_index, std::any> handlers = {
        {typeid(cmp::TNotifyEvent), cmp::TNotifyEvent([](cmp::TObject*) {})},
        {typeid(TIWAsyncEvent), TIWAsyncEvent([](cmp::TObject*, cmp::TStringList*) {})},
        {typeid(TIWTreeItemClickEvent), TIWTreeItemClickEvent([](cmp::TObject*, TIWTreeViewItem*) {})},
        {typeid(TIWDBCheckReadEvent), TIWDBCheckReadEvent([](cmp::TObject*, db::TField*, bool&) {})},
        {typeid(TIWDBCheckWriteEvent), TIWDBCheckWriteEvent([](cmp::TObject*, db::TField*, bool) {})},
    };
    for (const cmp::TPropInfo& p : info.Properties) {
      if (p.Kind != cmp::TPropKind::Event) continue;
      auto h = handlers.find(p.EventType);
      // A new type of event needs an entry in the map above; without one the test fails here, and
      // the event does not stay unassigned unnoticed.
      if (h == handlers.end()) {
        ADD_FAILURE() << "no sample handler for " << info.Name << "." << p.Name;
        continue;
      }
      p.SetEvent(c, h->second);
    }
  }

  // Brings out the markup a bare control would not show, since a declared attribute that never
  // appears fails the first test. The casts also match derived classes. The data-bound controls at
  // the end are tested apart from the chain, so a control can match there as well.
  void Prepare(cmp::TComponent& c) {
    if (auto* b = dynamic_cast<TIWButton*>(&c)) {
      b->SetConfirmation("Sure?");
      b->SetDoSubmitValidation(false);
      b->SetDefault(true);
      b->SetCancel(true);
    } else if (auto* t = dynamic_cast<TIWTreeView*>(&c)) {
      TIWTreeViewItem* folder = t->Items().Add();
      folder->SetCaption("folder");
      folder->SetImageOpenFolder("/open.png");
      folder->SetImageClosedFolder("/closed.png");
      t->Items().Add(folder)->SetCaption("leaf");
      t->SetCollapsed(folder, true);
      t->SetScrollToName(folder->GetName());
      t->SetOnFetch([](cmp::TObject*, TTreeFetch) {});  // set in code, not published
    } else if (auto* r = dynamic_cast<TIWRadioGroup*>(&c)) {
      r->GetItems()->Add("one");
      r->GetItems()->Add("two");
    } else if (auto* tc = dynamic_cast<TIWTabControl*>(&c)) {
      for (const char* name : {"pgOne", "pgTwo"}) {
        auto* page = new TIWTabPage(form);
        page->SetName(name);
        page->SetTitle(name);
        page->SetTabControl(tc);
      }
      // One of the two pages is disabled, so tabs in both states are rendered.
      tc->Pages(1)->SetEnabled(false);
    } else if (auto* n = dynamic_cast<TIWDBNavigator*>(&c)) {
      n->SetDataSource(source);
    }
    // The comma makes both calls one statement under the if; with a semicolon the second would
    // also run when e is null.
    if (auto* e = dynamic_cast<TIWDBEdit*>(&c)) e->SetDataSource(source), e->SetDataField("name");
    if (auto* l = dynamic_cast<TIWDBLabel*>(&c)) l->SetDataSource(source), l->SetDataField("name");
    if (auto* k = dynamic_cast<TIWDBCheckBox*>(&c)) k->SetDataSource(source), k->SetDataField("name");
  }

  TIWApplication app{"0123456789abcdef0123456789abcdef"};
  // Declared after app, whose address it takes. Members are destroyed in reverse order, so the
  // scope ends before the session.
  TSessionScope scope{&app};
  fs::path dir;
  TIWAppForm* form = nullptr;
  db::TDataSource* source = nullptr;
};

// Visits a node before its children, in document order.
void Walk(const THtmlNode& n, const std::function<void(const THtmlNode&)>& f) {
  f(n);
  for (const THtmlNode& c : n.Children()) Walk(c, f);
}

// Looks at the output twice: in the node tree, where an attribute can be judged together with its
// value, and in the page's text, which also has what surrounds the controls. Both passes add to
// rendered before the declared attributes are looked up in it.
TEST_F(EveryControlTest, RendersOnlyDeclaredAttributesAndEveryDeclaredOne) {
  std::set<std::string_view> attrs, kinds, prefixes;
  for (const wire::TWireName& n : wire::kAll) {
    // The start of a key tells its group. Names in other groups, such as Class and Id, are checked
    // further down.
    if (n.Key.starts_with("Attr")) attrs.insert(n.Value);
    if (n.Key.starts_with("Kind")) kinds.insert(n.Value);
    if (n.Key.starts_with("Param")) prefixes.insert(n.Value);
  }
  const std::set<std::string_view> modeAttrs = {wire::kAttrClick, wire::kAttrKeyUp,
                                                wire::kAttrChange};
  std::set<std::string> rendered, classes;
  Walk(form->RenderBody(), [&](const THtmlNode& n) {
    if (n.Control()) classes.insert(n.Control()->ClassName());
    for (const auto& [name, value] : n.Attrs()) {
      if (!name.starts_with("data-")) continue;
      rendered.insert(name);
      EXPECT_TRUE(attrs.count(name)) << "undeclared attribute " << name;
      if (modeAttrs.count(name)) {
        EXPECT_TRUE(value == wire::kModeAsync || value == wire::kModeFull) << name << "=" << value;
      }
      if (name == wire::kAttrKind) {
        EXPECT_TRUE(kinds.count(value)) << "undeclared kind " << value;
      }
      if (name == wire::kAttrParam) {
        // A parameter is a declared prefix followed by data, so "x=3" passes when "x=" is
        // declared, whereas a kind has to match whole.
        EXPECT_TRUE(std::any_of(prefixes.begin(), prefixes.end(),
                                [&v = value](std::string_view p) { return v.starts_with(p); }))
            << "undeclared parameter " << value;
      }
    }
  });
  // The page around the controls, with the form's focus marks.
  app.ShowMessage("Hello");
  // Message and notice are set before the page is rendered so that their markup is in the text
  // searched below.
  app.ShowNotice("Hello");
  if (!form->TopControls().empty()) {
    form->SetActiveControl(form->TopControls().front());
    form->FocusNext(form->TopControls().back());
  }
  std::string page = app.RenderActivePage();
  // The name may be followed by =, a space or >, so an attribute without a value is found as well.
  std::regex attr(R"( (data-[a-z-]+)[= >])");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), attr); it != std::sregex_iterator();
       ++it) {
    rendered.insert((*it)[1]);
    EXPECT_TRUE(attrs.count((*it)[1].str())) << "undeclared attribute " << (*it)[1];
  }
  // The other direction: whoever declares a new attribute must also have SetUp, Prepare or the
  // page around them produce it.
  for (std::string_view a : attrs) EXPECT_TRUE(rendered.count(std::string(a))) << a << " never rendered";
  // The classes and ids the script looks for are the ones the server writes.
  std::set<std::string> classNames, ids;
  // The raw strings need the delimiter re because the patterns contain )" themselves, which would
  // end a plain one early.
  std::regex classAttr(R"re( class="([^"]*)")re"), id(R"re( id="([^"]*)")re");
  const std::sregex_iterator end;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), classAttr); it != end; ++it) {
    // One class attribute can hold several names: "a b" gives a and b. An id is taken whole.
    std::istringstream words((*it)[1].str());
    for (std::string w; words >> w;) classNames.insert(w);
  }
  for (auto it = std::sregex_iterator(page.begin(), page.end(), id); it != end; ++it)
    ids.insert((*it)[1]);
  // Checked one way only: a class or id the server writes without declaring it passes, unlike a
  // data- attribute.
  for (const wire::TWireName& n : wire::kAll) {
    if (n.Key.starts_with("Class")) {
      EXPECT_TRUE(classNames.count(std::string(n.Value))) << n.Value << " never rendered";
    }
    if (n.Key.starts_with("Id")) {
      EXPECT_TRUE(ids.count(std::string(n.Value))) << n.Value << " never rendered";
    }
  }

  // Every kind of control took part.
  for (const cmp::TClassInfo* info : cmp::RegisteredClasses()) {
    // TIWTabPanel gets no exemption here although SetUp does not create it: if it is registered as
    // creatable, it has to come in through the tab control.
    if (info->CreateComponent && info->InheritsFrom(TIWControl::StaticClass())) {
      EXPECT_TRUE(classes.count(info->Name)) << info->Name << " rendered nothing";
    }
  }
}

// The script posts what an element is marked with (its mode, its kind, its control); the
// server must take exactly that.
TEST_F(EveryControlTest, EveryMarkedEventIsOneTheServerTakes) {
  const std::pair<std::string_view, std::string_view> marks[] = {
      {wire::kAttrClick, wire::kKindClick},
      {wire::kAttrKeyUp, wire::kKindKeyUp},
      {wire::kAttrChange, wire::kKindChange}};
  int marked = 0, items = 0;
  // A tree carries the mode of its items' clicks: the script posts the tree's item event.
  std::function<void(const THtmlNode&, const TIWControl*)> walk = [&](const THtmlNode& n,
                                                                      const TIWControl* in) {
    // From here down, in is the nearest control at or above the node. It starts as null, but is
    // read only for a node that has a control of its own.
    if (n.Control()) in = n.Control();
    for (auto [attr, kind] : marks) {
      const std::string* mode = n.FindAttr(attr);
      if (!mode) continue;
      ++marked;
      const bool item = n.Control() && dynamic_cast<const TIWTreeView*>(n.Control());
      items += item;
      const std::string* posted = n.FindAttr(wire::kAttrKind);
      // A tree posts the item kind whatever its mark. Elsewhere a kind on the element replaces
      // only that of a click, so a keyup mark stays keyup.
      std::string k(item                                  ? std::string_view(wire::kKindItem)
                    : attr == wire::kAttrClick && posted ? std::string_view(*posted)
                                                         : kind);
      // The posted name is the first found of the element's for mark, its name and its id; a tree
      // overrides them all with its own HTML name.
      const std::string* name = n.FindAttr(wire::kAttrFor);
      if (!name) name = n.FindAttr("name");
      if (!name) name = n.FindAttr("id");
      const std::string tree = item ? in->HTMLName() : std::string();
      if (item) name = &tree;
      // A failed ASSERT leaves only this call of the lambda: the node's children are skipped, but
      // the walk goes on with its siblings.
      ASSERT_NE(name, nullptr) << attr;
      TIWControl* c = form->FindControl(*name);
      ASSERT_NE(c, nullptr) << *name;
      // The mode counts as well as the kind: a click marked async needs an async handler, and a
      // full one does not stand in for it.
      EXPECT_TRUE(c->HasEvent(k, *mode == wire::kModeAsync)) << *name << " " << k << " " << *mode;
    }
    for (const THtmlNode& c : n.Children()) walk(c, in);
  };
  walk(form->RenderBody(), nullptr);
  // Without these lower bounds a tree with no marks would pass, as none of the checks in the walk
  // would run.
  EXPECT_GT(marked, 10);
  EXPECT_GE(items, 1);
}

}  // namespace
