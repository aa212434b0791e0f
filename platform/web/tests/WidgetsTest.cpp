// SPDX-License-Identifier: MIT
// Tree view, tab control, radio group and text, in-process.
#include <gtest/gtest.h>

#include "TestForms.h"
#include "platform/web/SessionDriver.h"

#include <functional>
#include <random>
#include <regex>

using namespace web;
using namespace webtest;

namespace {

// Drives a web form's tree view, tab control, radio group and text in-process, with a session
// driver standing in for the browser. Each test starts with a freshly shown form. It changes
// controls directly or posts events through the session, then checks the returned status, the
// calls the form's handlers recorded in clicked, and the HTML or item changes produced.
// Asynchronous answers describe differences from what the page last showed, so the order of posts
// within a test matters. The two search tests compare the tree's own results with a slow, plain
// walk of its items.
class WidgetsTest : public testing::Test {
 protected:
  WidgetsTest() {
    form = new TWidgetsForm(nullptr);
    form->Show();
  }
  // Renders one control by itself with the form's current context, so a test can look at its
  // markup without posting an event.
  std::string Html(const TIWControl* c) { return ToHtml(c->Render(form->RenderContext())); }

  // The declaration order matters: app is bound to a result of session, so session must be
  // constructed first. The constructor body that creates and shows the form runs after both.
  TSessionDriver session;
  TIWApplication& app = session.App();
  TWidgetsForm* form;
};

// Reads the first user data entry rather than the caption, because a caption is HTML. Items
// without user data can't be passed here. The result follows the list's flat order, a parent
// directly before its children.
std::vector<std::string> Names(const TIWTreeViewItems& items) {
  std::vector<std::string> out;
  for (int i = 0; i < items.Count(); ++i) out.push_back(items[i]->GetUserData()->Get(0));
  return out;
}

// Items live in one flat list, so deleting index 0 also removes the two children after it, and bob
// moves from index 3 to 0. His child's Index() must then be 1.
TEST_F(WidgetsTest, TreeDeletesItemsWithTheirChildrenAndKeepsTheFlatOrder) {
  TIWTreeViewItems& items = form->tvItems->Items();
  ASSERT_EQ(Names(items), (std::vector<std::string>{"admin", "FullAccess", "Config",
                                                    "bob <the> builder", "Access"}));
  EXPECT_EQ(items[4]->GetParentItem(), items[3]);
  EXPECT_EQ(items[3]->Index(), 3);
  // Config is a child of admin, so it disappears through its parent's deletion. That is the harder
  // case for clearing the selection, since Delete is not given the selected item itself.
  form->tvItems->SetSelected(items[2]);
  items.Delete(0);  // admin and both of his permissions
  EXPECT_EQ(Names(items), (std::vector<std::string>{"bob <the> builder", "Access"}));
  EXPECT_EQ(items[1]->Index(), 1);
  EXPECT_EQ(form->tvItems->GetSelected(), nullptr);  // the selected item went with them
  items.Delete(1);
  EXPECT_FALSE(items[0]->HasChildren());
  EXPECT_THROW(items.Delete(5), cmp::EListError);
  items.Clear();
  EXPECT_EQ(items.Count(), 0);
}

// Guards against default names derived from the item count. Three additions and one deletion leave
// two items, the second of them added third; a number taken from the count would then be 2 and
// could repeat that item's name. Four items remain at the end, so four distinct names are
// expected.
TEST_F(WidgetsTest, TreeDefaultNamesStayUniqueAfterAddDeleteAdd) {
  TIWTreeView tree(nullptr);
  tree.SetName("tv");
  TIWTreeViewItems& items = tree.Items();
  TIWTreeViewItem* a = items.Add();
  items.Add(a);
  items.Add();
  items.Delete(1);
  items.Add();
  items.Add(items[0]);
  std::set<std::string> names;
  for (int i = 0; i < items.Count(); ++i) names.insert(items[i]->GetName());
  EXPECT_EQ(names.size(), 4u);
  EXPECT_EQ(items.FindByName(items[2]->GetName()), items[2]);
}

// The name index against a plain search of the list, over random additions, renames (to names
// that others have too) and deletions.
TEST_F(WidgetsTest, TreeFindsItemsByNameAsAPlainSearchDoes) {
  TIWTreeView tree(nullptr);
  tree.SetName("tv");
  TIWTreeViewItems& items = tree.Items();
  // The fixed seed repeats the same sequence on each run, so a failure reported at some step can
  // be reproduced.
  std::mt19937 random(7);
  auto name = [&] { return "n" + std::to_string(random() % 40); };
  // Defines the right answer when several items share a name: the first one in flat order. The
  // index must agree even after that first holder is renamed or deleted and a later one takes its
  // place.
  auto plain = [&](const std::string& n) -> TIWTreeViewItem* {
    for (int i = 0; i < items.Count(); ++i)
      if (items[i]->GetName() == n) return items[i];
    return nullptr;
  };
  for (int step = 0; step < 3000; ++step) {
    const unsigned what = random() % 10;
    // Of the ten values, 0 to 4 add, 5 to 7 rename and 8 deletes, so the list tends to grow. An
    // empty list forces an addition whatever was drawn, because the other branches take a
    // remainder by Count(), which must not be zero.
    if (what < 5 || items.Count() == 0) {
      TIWTreeViewItem* parent = items.Count() && random() % 2 ? items[static_cast<int>(random() % items.Count())] : nullptr;
      // Odd draws give the new item one of the forty shared names; even draws keep the tree's
      // default name. About half of the additions to a filled list go under a random existing
      // item, so insertions also happen in the middle of the flat order.
      what % 2 ? items.Add(parent, name()) : items.Add(parent);
    } else if (what < 8) {
      items[static_cast<int>(random() % items.Count())]->SetName(name());
    } else if (what < 9) {
      // Deleting an item with children drops several names from the index at once.
      items.Delete(static_cast<int>(random() % items.Count()));
    } else if (step % 500 == 0) {
      items.Clear();
    }
    // Looks up all forty keys, including those no item holds at the moment, where both searches
    // must return null.
    if (step % 50 == 0)
      for (int n = 0; n < 40; ++n) {
        const std::string key = "n" + std::to_string(n);
        ASSERT_EQ(items.FindByName(key), plain(key)) << key << " at step " << step;
      }
  }
  // The periodic check asks only for the forty shared names; this last pass also covers the
  // default names of the items that are left.
  for (int i = 0; i < items.Count(); ++i) EXPECT_EQ(items.FindByName(items[i]->GetName()), plain(items[i]->GetName()));
}

TEST_F(WidgetsTest, TreeClickReachesItsHandlerWithTheItem) {
  // The event's parameter names the item, and the handler must receive that same item: tvItems3 is
  // bob, the fourth in flat order.
  TEventResult r = session.Submit("tvItems", "item", {}, {"item=tvItems3"});
  EXPECT_EQ(r.Status, TEventResult::Done);
  EXPECT_EQ(form->clicked, std::vector<std::string>{"tvItems3"});
  std::string html = Html(form->tvItems);
  // The caption is HTML by contract; the name inside it was escaped by whoever built it.
  EXPECT_NE(html.find("<span style=\"background-color:blue\">bob &lt;the&gt; builder</span>"),
            std::string::npos);
  EXPECT_NE(html.find("data-ks-scroll=\"tvItems3\""), std::string::npos);
  EXPECT_NE(html.find("color:#ffffff"), std::string::npos);
  // An item that is gone is not clicked; a hidden tree is not clicked at all.
  session.Submit("tvItems", "item", {}, {"item=nothing"});
  EXPECT_EQ(form->clicked.size(), 1u);
  form->tvItems->SetVisible(false);
  // Visibility is checked when the event arrives, so a page rendered before the tree was hidden
  // can't still click it. The unchanged count below shows that the handler did not run.
  EXPECT_EQ(session.Submit("tvItems", "item", {}, {"item=tvItems0"}).Status, TEventResult::Refused);
  EXPECT_EQ(form->clicked.size(), 1u);
}

TEST_F(WidgetsTest, TreeKeepsTheExpansionThePagePosted) {
  EXPECT_EQ(Html(form->tvItems).find("ks-collapsed"), std::string::npos);  // all expanded
  // The tree's posted value lists the collapsed items by name, one to a line. The name unknown
  // matches no item and is dropped: the rendered field below holds tvItems0 alone.
  session.Submit("tvItems", "item", {{"tvItems", "tvItems0\nunknown"}}, {"item=tvItems4"});
  std::string html = Html(form->tvItems);
  EXPECT_NE(html.find("data-ks-item=\"tvItems0\" role=\"none\" class=\"ks-folder ks-collapsed\""),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("aria-expanded=\"false\" class=\"ks-caption\">admin<"), std::string::npos) << html;
  EXPECT_NE(html.find("name=\"tvItems\" value=\"tvItems0\""), std::string::npos);
}

// "set:name" / "add:parent" / "del:name" per item change of the tree's answer, "scroll:name",
// or "whole" when the tree travelled as HTML.
std::vector<std::string> TreeChanges(const TEventResult& r, const std::string& tree) {
  std::vector<std::string> out;
  for (const auto& [id, html] : r.Updates)
    if (id == tree) out.push_back("whole");
  for (const TItemUpdate& u : r.ItemUpdates) {
    if (u.Id != tree) continue;
    for (const TItemOp& op : u.Ops)
      out.push_back(op.Kind == TItemOp::Set   ? "set:" + op.Item
                    : op.Kind == TItemOp::Del ? "del:" + op.Item
                                              : "add:" + op.Parent.value_or("") + ">" + op.Item);
    if (u.Scroll) out.push_back("scroll:" + *u.Scroll);
  }
  return out;
}

// The answers are also checked against a whole rendering (KS_CHECK_PAGE_DIFF): item changes
// applied to what the browser showed must give the tree's fresh HTML.
TEST_F(WidgetsTest, AsyncItemClickAnswersWithTheItemsThatChanged) {
  form->tvItems->SetAsyncItemClick(true);
  // Rendering the page first gives the session a state to compare with, so the answer below can
  // consist of item changes.
  EXPECT_NE(app.RenderActivePage().find("data-ks-tree=\"1\" data-ks-click=\"a\""), std::string::npos);
  TEventResult r = session.Async("tvItems", "item", {}, {"item=tvItems3"});
  ASSERT_EQ(r.Status, TEventResult::Done) << r.Error;
  EXPECT_EQ(form->clicked, std::vector<std::string>{"tvItems3"});
  // The clicked item, and the first one, which carried the tab stop until now.
  EXPECT_EQ(TreeChanges(r, "tvItems"),
            (std::vector<std::string>{"set:tvItems3", "set:tvItems0", "scroll:tvItems3"}));
  ASSERT_EQ(r.ItemUpdates.size(), 1u);
  const std::string& bob = r.ItemUpdates[0].Ops[0].Html;
  EXPECT_NE(bob.find("ks-selected"), std::string::npos) << bob;
  EXPECT_NE(bob.find("background-color:blue\">bob &lt;the&gt; builder"), std::string::npos) << bob;
  EXPECT_NE(bob.find("tabindex"), std::string::npos) << bob;
  EXPECT_EQ(bob.find("<ul"), std::string::npos) << "its children stay in the browser: " << bob;
  // The earlier selection loses its highlight and the tab stop, and the new one gains both, so
  // exactly these two items travel. tvItems0 gave up the tab stop in the previous answer and is no
  // longer involved.
  r = session.Async("tvItems", "item", {}, {"item=tvItems1"});
  EXPECT_EQ(TreeChanges(r, "tvItems"),
            (std::vector<std::string>{"set:tvItems3", "set:tvItems1", "scroll:tvItems1"}));
  // The same click again: the handler asked for the item's font, so the item travels again.
  EXPECT_EQ(TreeChanges(session.Async("tvItems", "item", {}, {"item=tvItems1"}), "tvItems"),
            std::vector<std::string>{"set:tvItems1"});
  form->tvItems->SetAsyncItemClick(false);
  // With the option off, an asynchronous item click counts as a malformed request, not as a
  // refused one.
  EXPECT_EQ(session.Async("tvItems", "item", {}, {"item=tvItems0"}).Status, TEventResult::BadRequest);
}

// A large tree's window: the filter and the limit against a plain walk of the items, as they
// change between asynchronous answers (which the page diff checks against whole renderings).
TEST_F(WidgetsTest, FilteredTreeShowsTheMatchesUpToItsLimitAsAPlainWalkDoes) {
  TIWTreeView* tree = form->tvItems;
  tree->SetAsyncItemClick(true);
  TIWTreeViewItems& items = tree->Items();
  items.Clear();
  std::mt19937 random(7);
  // Every seventh user has a caption with an entity and a tag, so its HTML differs from its text.
  // A filter run over the markup would give other matches than one run over the user data.
  for (int i = 0; i < 300; ++i) {
    // The caption is HTML; the user data holds its text.
    TIWTreeViewItem* user = items.Add();
    const std::string n = std::to_string(i);
    user->SetCaption(i % 7 == 0 ? "Dora &amp; <b>Co</b> " + n : "user" + n);
    user->SetUserData(new cmp::TStringList({i % 7 == 0 ? "Dora & Co " + n : "user" + n}));
    // The bound is drawn anew at each check. The draw is at most 2, so k = 2 ends the loop and a
    // user gets no, one or two children.
    for (int k = 0; k < static_cast<int>(random() % 3); ++k) {
      TIWTreeViewItem* perm = items.Add(user);
      perm->SetCaption("perm");
      perm->SetUserData(new cmp::TStringList({"perm"}));
    }
  }
  // What should show: the matching top items in order, each with its children, up to the limit.
  auto expected = [&](const std::string& filter, int64_t limit, bool& more) {
    std::vector<std::string> names;
    more = false;
    for (int i = 0; i < items.Count(); ++i) {
      // A child is judged by its topmost ancestor, so "perm" shows whenever its user matches and
      // is never matched by its own text.
      const TIWTreeViewItem* root = items[i];
      while (root->GetParentItem()) root = root->GetParentItem();
      std::string lower;
      for (char c : root->GetUserData()->Get(0)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string f;
      for (char c : filter) f += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.find(f) == std::string::npos) continue;
      // The limit counts children as well as users, so it may cut between a user and a child. The
      // flag is set only when a further match turns up: exactly fifty matches with a limit of 50
      // leave it false. A limit of 0 means none.
      if (limit > 0 && static_cast<int64_t>(names.size()) == limit) {
        more = true;
        break;
      }
      names.push_back(items[i]->GetName());
    }
    return names;
  };
  auto shown = [&]() {
    std::string html = Html(tree);
    std::vector<std::string> names;
    // The expression needs a name because the iterators keep a pointer to it; a temporary would be
    // gone before the loop reads from it.
    std::regex item("data-ks-item=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), item); it != std::sregex_iterator(); ++it)
      names.push_back((*it)[1]);
    return std::pair{names, html.find("ks-more") != std::string::npos};
  };
  struct TCase {
    std::string Filter;
    int64_t Limit;
  };
  // The cases mix letter case, text that is an entity in the caption ("& co"), and markup that is
  // not text ("b>", which must match nothing). "dora & co 7" matches users 7, 70 and 77, at most
  // nine items with their children, so the limit of 10 is not reached.
  for (const TCase& c : std::vector<TCase>{{"", 50}, {"USER1", 50}, {"user1", 0}, {"& co", 20},
                                           {"dora & co 7", 10}, {"b>", 0}, {"nobody", 5}, {"", 0}}) {
    tree->SetFilter(c.Filter);
    tree->SetShownLimit(c.Limit);
    // Each answer takes the page from the previous window to this one, which is what the page diff
    // checks. The clicked item may lie outside the window: item 0 is a Dora entry, which "USER1"
    // filters out.
    ASSERT_EQ(session.Async("tvItems", "item", {}, {"item=" + items[0]->GetName()}).Status,
              TEventResult::Done);
    bool more = false;
    std::vector<std::string> want = expected(c.Filter, c.Limit, more);
    auto [names, saidMore] = shown();
    EXPECT_EQ(names, want) << c.Filter << " / " << c.Limit;
    EXPECT_EQ(saidMore, more) << c.Filter << " / " << c.Limit;
  }
  tree->SetFilter("Dora");
  // MatchCount counts top items only: the children that would show with them are left out, and the
  // shown limit plays no part.
  EXPECT_EQ(tree->MatchCount(), 43);  // 0, 7, ..., 294
  tree->SetFilter("");
  EXPECT_EQ(tree->MatchCount(), 300);
}

TEST_F(WidgetsTest, ItemChangesTravelOneByOneUntilTooManyChanged) {
  struct TCase {
    const char* What;
    std::function<void(TIWTreeView&)> Change;
    std::vector<std::string> Expected;
  };
  // The name is set after Add but before any answer is built, so the browser first meets the item
  // under its final name. Renaming an item it already shows costs a whole tree, as a case below
  // expects.
  auto add = [](TIWTreeView& t, TIWTreeViewItem* parent, const std::string& name) {
    TIWTreeViewItem* it = t.Items().Add(parent);
    it->SetName(name);
    it->SetCaption(name);
    it->SetImageDocument("/files/permission.gif");
    return it;
  };
  const TCase cases[] = {
      {"a caption", [](TIWTreeView& t) { t.Items()[2]->SetCaption("Conf<i>ig</i>"); }, {"set:tvItems2"}},
      {"a picture", [](TIWTreeView& t) { t.Items()[4]->SetImageDocument("/x.gif"); }, {"set:tvItems4"}},
      {"a colour", [](TIWTreeView& t) { t.Items()[1]->GetFont()->SetColor(clRed); }, {"set:tvItems1"}},
      {"a child under a leaf, which becomes a folder",
       [&](TIWTreeView& t) { add(t, t.Items()[4], "new"); },
       {"set:tvItems4", "add:tvItems4>new"}},
      {"a new item at the top with a child",
       [&](TIWTreeView& t) { add(t, add(t, nullptr, "top"), "under"); },
       {"add:>top", "add:top>under"}},
      {"the last child, whose parent becomes a leaf", [](TIWTreeView& t) { t.Items().Delete(4); },
       {"del:tvItems4", "set:tvItems3"}},
      {"an item with its children", [](TIWTreeView& t) { t.Items().Delete(0); },
       {"del:tvItems0", "set:tvItems3"}},  // the first item, then the tab stop's
      {"an item added and deleted again",
       [&](TIWTreeView& t) { t.Items().Delete(add(t, nullptr, "brief")); }, {}},
      {"a refill", [&](TIWTreeView& t) { t.Items().Clear(); add(t, nullptr, "one"); }, {"whole"}},
      {"a renamed item", [](TIWTreeView& t) { t.Items()[1]->SetName("renamed"); }, {"whole"}},
      {"many changes",
       [](TIWTreeView& t) {
         // A hundred caption changes touch only five distinct items; the hundred new top items
         // that follow bring the total to 105 changed ones.
         for (int i = 0; i < 100; ++i) t.Items()[i % 5]->SetCaption("c" + std::to_string(i));
         for (int i = 0; i < 100; ++i) t.Items().Add(nullptr)->SetCaption("n" + std::to_string(i));
       },
       {"whole"}},
  };
  for (const TCase& c : cases) {
    // A new form for each case, so that the names tvItems0 to tvItems4 and the expected changes
    // don't depend on the cases before it.
    auto* f = new TWidgetsForm(nullptr);
    f->Show();
    f->tvItems->SetAsyncItemClick(true);
    // Without this first answer there would be no shown state, and the change made next could not
    // be told apart from the page's first appearance.
    ASSERT_EQ(session.Async("btFirst").Status, TEventResult::Done);  // the browser shows the page
    c.Change(*f->tvItems);
    TEventResult r = session.Async("btFirst");
    ASSERT_EQ(r.Status, TEventResult::Done) << c.What;
    EXPECT_FALSE(r.Reload) << c.What;
    EXPECT_EQ(TreeChanges(r, "tvItems"), c.Expected) << c.What;
    // A second answer with nothing changed in between must be empty, which shows that recorded
    // changes are dropped once they have been sent.
    EXPECT_TRUE(TreeChanges(session.Async("btFirst"), "tvItems").empty()) << c.What << ": told once";
  }
}

// Folders opened and closed in the browser are posted, not sent back; a click then still
// travels as item changes.
TEST_F(WidgetsTest, PostedExpansionIsNotSentBack) {
  form->tvItems->SetAsyncItemClick(true);
  session.Async("btFirst");
  // The post carries both the closed folder and the click. tvItems0 appears in the answer because
  // it gives up the tab stop, not because it was closed.
  TEventResult r = session.Async("tvItems", "item", {{"tvItems", "tvItems0"}}, {"item=tvItems1"});
  EXPECT_TRUE(form->tvItems->IsCollapsed(form->tvItems->Items()[0]));
  EXPECT_EQ(TreeChanges(r, "tvItems"),
            (std::vector<std::string>{"set:tvItems1", "set:tvItems0", "scroll:tvItems1"}));
  // The replacement markup must carry the posted state, or the folder would spring open again in
  // the browser.
  EXPECT_NE(r.ItemUpdates[0].Ops[1].Html.find("ks-collapsed"), std::string::npos);
}

TEST_F(WidgetsTest, TabPagesComeFromTheFormFileAndAHiddenPageTakesNothing) {
  ASSERT_EQ(form->tabMain->PageCount(), 2);
  EXPECT_EQ(form->tabMain->Pages(0), form->pgFirst);
  EXPECT_EQ(form->pgFirst->TabControl(), form->tabMain);
  EXPECT_EQ(form->edFirst->GetParent(), form->pgFirst->Panel());
  EXPECT_TRUE(form->pgFirst->InheritsFrom("TTabSheet"));
  // The inactive page's controls are in the page and take their values.
  EXPECT_EQ(form->tabMain->ShownPage(), 1);
  // Posted values are applied before the button's handler runs: it already sees "typed". edSecond
  // sits on the other page and takes its value too.
  session.Async("btFirst", "click", {{"edFirst", "typed"}, {"edSecond", "too"}, {"tabMain", "0"}});
  EXPECT_EQ(form->clicked, std::vector<std::string>{"first typed"});
  EXPECT_EQ(form->edSecond->GetText(), "too");
  EXPECT_EQ(form->tabMain->GetActivePage(), 0);  // switched in the browser
  std::string html = Html(form->tabMain);
  EXPECT_NE(html.find(">First</span>"), std::string::npos);
  EXPECT_NE(html.find("background-color:#7798c4"), std::string::npos);
  // A form policy hides a page through the property registry.
  cmp::SetPropValue(*form->pgFirst, "TabVisible", int64_t{0});
  // The first page was the active one, so hiding it makes the control show the next visible page,
  // index 1.
  EXPECT_EQ(form->tabMain->ShownPage(), 1);
  html = Html(form->tabMain);
  EXPECT_EQ(html.find(">First</span>"), std::string::npos);
  EXPECT_EQ(html.find("edFirst\" class"), std::string::npos);
  EXPECT_EQ(session.Async("btFirst", "click", {{"edFirst", "sneaky"}}).Status,
            TEventResult::Refused);
  // The click goes to the visible tree, so the event itself is acceptable; only the values posted
  // along with it for the hidden page must be ignored.
  session.Submit("tvItems", "item", {{"edFirst", "sneaky"}, {"tabMain", "0"}}, {"item=tvItems0"});
  EXPECT_EQ(form->edFirst->GetText(), "typed");
  EXPECT_EQ(form->tabMain->ShownPage(), 1);  // a hidden page cannot be switched to
}

TEST_F(WidgetsTest, RadioGroupTakesThePostedChoiceUnlessReadOnly) {
  EXPECT_EQ(form->rgKind->GetItemIndex(), -1);
  std::string html = Html(form->rgKind);
  EXPECT_NE(html.find("<img src=\"/files/disable.gif\"> Disable"), std::string::npos);  // raw
  EXPECT_EQ(html.find("checked"), std::string::npos);
  session.Submit("rgKind", "click", {{"rgKind", "1"}});
  EXPECT_EQ(form->clicked, std::vector<std::string>{"radio 1"});
  EXPECT_NE(Html(form->rgKind).find("value=\"1\" checked"), std::string::npos);
  // A group that is not editable refuses the event as a whole, so the earlier choice of 1 stands.
  form->rgKind->SetEditable(false);
  EXPECT_EQ(session.Submit("rgKind", "click", {{"rgKind", "2"}}).Status, TEventResult::Refused);
  EXPECT_EQ(form->rgKind->GetItemIndex(), 1);
  form->rgKind->SetEditable(true);
  form->rgKind->SetRawText(false);
  EXPECT_NE(Html(form->rgKind).find("&lt;b&gt;Hide&lt;/b&gt;"), std::string::npos);
  // An index beyond the last item leaves the selection as it was; it is neither cleared nor moved
  // to the nearest item.
  session.Submit("rgKind", "click", {{"rgKind", "7"}});  // not an item
  EXPECT_EQ(form->rgKind->GetItemIndex(), 1);
}

TEST_F(WidgetsTest, TextShowsEachLineEscaped) {
  // FindControl returns a more general type, and the cast relies on txInfo being a TIWText in the
  // form. The expected markup shows that the text is escaped line by line, with the <br> put in
  // unescaped.
  auto* text = static_cast<TIWText*>(form->FindControl("txInfo"));
  EXPECT_NE(Html(text).find("Line &lt;1&gt;<br>Line 2"), std::string::npos);
}

}  // namespace
