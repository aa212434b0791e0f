// SPDX-License-Identifier: MIT
// Forms driven in-process: a session, a form read from its form file, events posted to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <regex>

#include "TestForms.h"
#include "platform/components/FormFile.h"
#include "platform/web/Application.h"
#include "platform/web/PageWriter.h"
#include "platform/web/SessionDriver.h"

using namespace web;
using namespace webtest;

namespace {

// Fixture that gives each test its own session with a shown TTestForm as the active form. The
// constructor body runs after the members are initialised, so the form is created while the
// session already exists. Nothing here deletes the form.
class FormTest : public testing::Test {
 protected:
  FormTest() {
    form = new TTestForm(nullptr);
    form->Show();
  }

  // Keeps the order of the updates, so comparing against a literal list checks the order as well
  // as the names.
  static std::vector<std::string> Ids(const TEventResult& r) {
    std::vector<std::string> ids;
    for (auto& u : r.Updates) ids.push_back(u.first);
    return ids;
  }

  TSessionDriver session;
  // A reference into session, so session must stay declared above it.
  TIWApplication& app = session.App();
  TTestForm* form;
};

TEST_F(FormTest, FormFileBuildsControlsInTheirContainersAndRunsOnCreateOnce) {
  EXPECT_EQ(form->createCount, 1);
  EXPECT_EQ(app.ActiveForm(), form);
  ASSERT_NE(form->edInside, nullptr);
  EXPECT_EQ(form->edInside->GetParent(), form->rgPanel);
  EXPECT_EQ(form->rgPanel->Controls().size(), 2u);
  EXPECT_EQ(form->TopControls().size(), 12u);
  std::string html = app.RenderActivePage();
  EXPECT_EQ(form->renderCount, 1);
  EXPECT_NE(html.find("<title>Test &lt;form&gt;</title>"), std::string::npos);
  EXPECT_NE(html.find("background-color:#d5e4f8"), std::string::npos);  // B,G,R bytes
  EXPECT_NE(html.find("border:1px solid #000000"), std::string::npos);
  EXPECT_NE(html.find("font-family:Tahoma, KS Sans, sans-serif;font-size:10pt;font-weight:bold"), std::string::npos);
  EXPECT_NE(html.find("name=\"$token\" value=\"" + form->Token() + "\""), std::string::npos);
  EXPECT_FALSE(std::regex_search(html, std::regex("tabindex=\"[1-9]")));
  EXPECT_NE(html.find("required"), std::string::npos);
  EXPECT_NE(html.find("data-ks-confirm=\"Open &quot;another&quot; form?\""), std::string::npos);
}

TEST_F(FormTest, TabOrderNumbersEveryControlContainerByContainer) {
  // Those with a tab order first, then the rest as placed; a region's controls follow it, by
  // their own tab order.
  form->edInside->SetTabOrder(0);
  form->rgPanel->SetTabOrder(0);
  std::vector<std::string> order(14);
  for (auto [c, i] : TabSequence(form->TopControls())) order.at(i - 1) = c->GetName();
  EXPECT_EQ(order, (std::vector<std::string>{"rgPanel", "edInside", "imgLogo", "edName", "edPass",
                                             "lbStatus", "btLogin", "btLogout", "btFail",
                                             "btFailFull", "btOpen", "edCity", "btSave", "cbAgree"}));
  // The page holds the controls in that order, so the tab key follows it with no positive
  // tabindex taking them out of the reading order.
  std::string html = app.RenderActivePage();
  size_t at = 0;
  for (const std::string& name : order) {
    size_t found = html.find(" id=\"" + name + "\"");
    ASSERT_NE(found, std::string::npos) << name;
    EXPECT_GT(found, at) << name;
    at = found;
  }
  EXPECT_FALSE(std::regex_search(html, std::regex("tabindex=\"[1-9]")));
}

TEST_F(FormTest, PagesKeepTheTabNumbersCurrentAsTheFormChanges) {
  // The page's order of the controls' elements, against the sequence numbered afresh.
  auto check = [this](const char* step) {
    std::string html = app.RenderActivePage();
    TTabIndexes fresh = TabSequence(form->TopControls());
    std::regex id(" id=\"([^\"]+)\"");
    int seen = 0, last = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), id); it != std::sregex_iterator(); ++it) {
      const TIWControl* c = form->FindControl((*it)[1].str());
      if (!c || !fresh.count(c)) continue;
      EXPECT_GT(fresh.at(c), last) << step << ": " << c->GetName();
      last = fresh.at(c);
      ++seen;
    }
    EXPECT_GT(seen, 5) << step;
    EXPECT_FALSE(std::regex_search(html, std::regex("tabindex=\"[1-9]"))) << step;
  };
  check("first page");
  form->FindControl("btSave")->SetTabOrder(0);
  check("tab order set");
  auto* added = new TIWButton(form);
  added->SetName("btAdded");
  added->SetTabOrder(1);
  check("control added");
  form->edInside->SetParent(nullptr);
  check("control moved out of its region");
  form->edName->SetVisible(false);
  check("control hidden");
  delete form->btLogout;
  form->btLogout = nullptr;
  check("control removed");
}

// The page holds controls in tab order, so an event that changes a tab order re-sends the
// order: the container whose children moved, or the whole page for the form's own controls.
TEST_F(FormTest, AnAnswerCarriesTheNewOrderWhenAnEventChangesATabOrder) {
  const bool checking = TPageDiff::Checking();
  TPageDiff::SetChecking(true);  // every answer is also held to the page rendered afresh
  std::function<void()> change;
  form->cbAgree->SetOnAsyncClick([&](cmp::TObject*, cmp::TStringList*) { change(); });
  app.RenderActivePage();
  change = [] {};
  session.Async("cbAgree", "click", {});
  const std::vector<TIWControl*> inside = form->rgPanel->Controls();
  ASSERT_EQ(inside.size(), 2u);
  auto before = [](const std::string& html, TIWControl* a, TIWControl* b) {
    const size_t at = html.find("id=\"" + a->HTMLName() + "\""), bt = html.find("id=\"" + b->HTMLName() + "\"");
    return at != std::string::npos && bt != std::string::npos && at < bt;
  };

  change = [&] { inside[1]->SetTabOrder(0); inside[0]->SetTabOrder(1); };
  TEventResult r = session.Async("cbAgree", "click", {});
  ASSERT_FALSE(r.Reload);
  auto panel = std::find_if(r.Updates.begin(), r.Updates.end(), [&](auto& u) { return u.first == "rgPanel"; });
  ASSERT_NE(panel, r.Updates.end()) << "the region whose children changed places";
  EXPECT_TRUE(before(panel->second, inside[1], inside[0]));
  EXPECT_TRUE(before(app.RenderActivePage(), inside[1], inside[0]));

  // Back again, and a control of the form itself moved to the front.
  change = [&] {
    inside[0]->SetTabOrder(0);
    inside[1]->SetTabOrder(1);
    form->btLogout->SetTabOrder(0);
  };
  r = session.Async("cbAgree", "click", {});
  const std::string page = app.RenderActivePage();
  EXPECT_TRUE(r.Reload || std::any_of(r.Updates.begin(), r.Updates.end(),
                                      [](auto& u) { return u.first == "rgPanel"; }));
  EXPECT_TRUE(before(page, inside[0], inside[1]));
  EXPECT_TRUE(before(page, form->btLogout, form->edName));
  TPageDiff::SetChecking(checking);
}

TEST_F(FormTest, VisibleEnabledAndReadOnlyArePublishedStoredProperties) {
  for (const char* cls : {"TIWLabel", "TIWButton", "TIWEdit", "TIWCheckBox", "TIWRegion",
                          "TIWImageFile", "TIWText"}) {
    const cmp::TClassInfo* info = cmp::FindClass(cls);
    ASSERT_NE(info, nullptr) << cls;
    // Created without an owner, so the unique_ptr alone deletes it.
    std::unique_ptr<cmp::TComponent> c(info->CreateComponent(nullptr));
    EXPECT_TRUE(cmp::HasStoredProperty(*c, "Visible")) << cls;
    EXPECT_TRUE(cmp::HasStoredProperty(*c, "Enabled")) << cls;
    // A boolean property takes an integer here and a bool further down; both forms have to work.
    cmp::SetPropValue(*c, "Visible", int64_t{0});
    EXPECT_FALSE(static_cast<TIWControl*>(c.get())->GetVisible()) << cls;
  }
  EXPECT_TRUE(cmp::HasStoredProperty(*form->edName, "ReadOnly"));
  EXPECT_TRUE(cmp::HasStoredProperty(*form->cbAgree, "ReadOnly"));
  EXPECT_FALSE(cmp::HasStoredProperty(*form->btLogin, "ReadOnly"));
  cmp::SetPropValue(*form->edName, "ReadOnly", true);
  EXPECT_TRUE(form->edName->IsReadOnly());
}

TEST_F(FormTest, FullClickGetsPostedValuesBeforeItsHandler) {
  // The button starts out disabled until edName has text, and a disabled control refuses its
  // events.
  form->btLogin->SetEnabled(true);
  TEventResult r = session.Submit("btLogin", "click",
                                  {{"edName", "Jürgen"}, {"edPass", "s3cret"}, {"edInside", "x"}});
  EXPECT_EQ(r.Status, TEventResult::Done);
  EXPECT_EQ(form->loginClicks, 1);
  EXPECT_EQ(form->seenName, "Jürgen");
  EXPECT_EQ(form->seenPass, "s3cret");
  EXPECT_EQ(form->edInside->GetText(), "x");
  EXPECT_TRUE(r.Updates.empty());  // a full submit answers with the whole page
  std::string html = app.RenderActivePage();
  EXPECT_NE(html.find("logged in as Jürgen"), std::string::npos);
  EXPECT_EQ(html.find("s3cret"), std::string::npos);  // passwords never reach the page
}

TEST_F(FormTest, AsyncKeyUpAnswersOnlyTheControlsThatChanged) {
  TEventResult r = session.Async("edName", "keyup", {{"edName", "a"}});
  ASSERT_EQ(r.Status, TEventResult::Done);
  EXPECT_FALSE(r.Reload);
  // The edit shows what the browser already has, so it is left alone (focus and caret stay).
  EXPECT_EQ(Ids(r), std::vector<std::string>{"btLogin"});
  EXPECT_EQ(r.Updates[0].second.find("disabled"), std::string::npos);
  EXPECT_EQ(r.Title, "Test <form>");
  // Going from "a" to "ab" leaves the button enabled, so there is nothing to send; emptying the
  // edit below disables it again and brings it back into the answer.
  r = session.Async("edName", "keyup", {{"edName", "ab"}});
  EXPECT_TRUE(r.Updates.empty());
  r = session.Async("edName", "change", {{"edName", ""}});
  EXPECT_EQ(Ids(r), std::vector<std::string>{"btLogin"});
  EXPECT_NE(r.Updates[0].second.find("disabled"), std::string::npos);
}

TEST_F(FormTest, ChangeInsideARegionSendsOnlyThatChild) {
  form->edInside->SetReadOnly(true);  // so the posted value does not count
  // Replaces the handler that sets lbStatus, which would otherwise appear in the answer too.
  form->cbAgree->SetOnAsyncClick([this](cmp::TObject*, cmp::TStringList*) {
    form->edInside->SetText("changed");
  });
  TEventResult r = session.Async("cbAgree", "click", {{"cbAgree", "1"}});
  EXPECT_EQ(Ids(r), std::vector<std::string>{"edInside"});
  form->cbAgree->SetOnAsyncClick([this](cmp::TObject*, cmp::TStringList*) {
    form->rgPanel->SetColor(clWhite);
  });
  r = session.Async("cbAgree", "click", {{"cbAgree", "1"}});
  ASSERT_EQ(Ids(r), std::vector<std::string>{"rgPanel"});  // the region carries its children
  EXPECT_NE(r.Updates[0].second.find("id=\"edInside\""), std::string::npos);
}

// A label that counts its renderings, and one whose text changes behind its back.
struct TCountingLabel : TIWLabel {
  using TIWLabel::TIWLabel;
  // Mutable because RenderElement is const and still has to count.
  mutable int renders = 0;
  std::string unmarked;  // rendered, but set without marking the control
  THtmlNode RenderElement(const TRenderContext& ctx) const override {
    ++renders;
    THtmlNode n = TIWLabel::RenderElement(ctx);
    n.AddText(unmarked);
    return n;
  }
};

TEST_F(FormTest, AsyncEventRendersOnlyTheControlsMarkedAsChanged) {
  // The switch is static and so shared by all tests; the old value is put back at the end.
  bool checking = TPageDiff::Checking();
  TPageDiff::SetChecking(false);  // the check renders the whole page
  auto* a = new TCountingLabel(form);
  a->SetName("lbCountA");
  auto* b = new TCountingLabel(form);
  b->SetName("lbCountB");
  b->SetParent(form->rgPanel);
  std::string caption;
  // Reads caption when the event runs: empty in the first event, "x" in the second, and "x" again
  // in the third, which therefore changes nothing.
  form->cbAgree->SetOnAsyncClick([&](cmp::TObject*, cmp::TStringList*) { a->SetCaption(caption); });
  app.RenderActivePage();
  session.Async("cbAgree", "click", {});  // notes the page the browser got
  // Reset after the first event, so that the counts cover only the work of the next ones.
  a->renders = b->renders = 0;
  caption = "x";
  TEventResult r = session.Async("cbAgree", "click", {});
  EXPECT_EQ(Ids(r), std::vector<std::string>{"lbCountA"});
  EXPECT_EQ(a->renders, 1);
  EXPECT_EQ(b->renders, 0);
  // The same value again marks nothing; a hidden container renders none of its children.
  r = session.Async("cbAgree", "click", {});
  EXPECT_TRUE(r.Updates.empty());
  EXPECT_EQ(a->renders, 1);
  // Both the child and its region change in one event. The answer needs only the region's hidden
  // form, so b is never rendered although it was marked.
  form->cbAgree->SetOnAsyncClick([&](cmp::TObject*, cmp::TStringList*) {
    b->SetCaption("y");
    form->rgPanel->SetVisible(false);
  });
  r = session.Async("cbAgree", "click", {});
  EXPECT_EQ(Ids(r), std::vector<std::string>{"rgPanel"});
  EXPECT_EQ(b->renders, 0);
  TPageDiff::SetChecking(checking);
}

TEST_F(FormTest, ChangeThatMarksNothingIsCaughtByTheWholePageCheck) {
  // The threadsafe style starts the test program anew for the child process instead of only
  // forking, so the child runs this test from its beginning.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto* a = new TCountingLabel(form);
  a->SetName("lbSneaky");
  form->cbAgree->SetOnAsyncClick([&](cmp::TObject*, cmp::TStringList*) { a->unmarked = "new"; });
  app.RenderActivePage();
  // The statement runs in the child process, so switching the check on there does not affect this
  // one. The expected message has an empty list of marked controls, since unmarked was set
  // directly, against a changed lbSneaky.
  EXPECT_DEATH(
      {
        TPageDiff::SetChecking(true);
        session.Async("cbAgree", "click", {});
        session.Async("cbAgree", "click", {});
      },
      "marked controls \\[ \\] differ from the changed ones \\[ lbSneaky \\]");
}

// Pages are written from what the controls kept of the last page; after any mix of changes,
// full pages and asynchronous events, a page must equal the form rendered afresh.
template <class Form>
void CheckKeptPagesAgainstFreshRendering(unsigned seed) {
  bool checking = TPageDiff::Checking();
  TPageDiff::SetChecking(false);  // compared here instead
  // Uses its own session, as this runs outside the fixture.
  TSessionDriver session;
  auto* form = new Form(nullptr);
  form->Show();
  // A fixed seed gives the same series of steps on every run, so a failing step can be repeated.
  std::mt19937 rnd(seed);
  // The container must not be empty, as the index is taken modulo its size; callers check where it
  // could be.
  auto pick = [&rnd](auto& v) { return v[rnd() % v.size()]; };
  // Only labels made by this loop are ever deleted, so the controls the form's own fields point to
  // stay alive.
  std::vector<TIWLabel*> added;
  for (int step = 0; step < 300; ++step) {
    // Gathered again at each step, because controls come and go. The null entry in containers
    // stands for the top level of the form.
    std::vector<TIWControl*> all = form->AllControls(), movable, containers{nullptr};
    for (TIWControl* c : all) {
      if (dynamic_cast<TIWRegion*>(c)) containers.push_back(c);
      // Regions are left out of movable, so no region can end up inside itself.
      if (dynamic_cast<TIWLabel*>(c) || dynamic_cast<TIWEdit*>(c) || dynamic_cast<TIWButton*>(c))
        movable.push_back(c);
    }
    TIWControl* c = pick(all);
    // Now and then a text too long for a control to keep.
    std::string text = "v" + std::to_string(rnd() % 4) + (rnd() % 2 ? " <&>" : "") +
                       (rnd() % 10 ? "" : std::string(TPageWriter::kMaxKept, 'x'));
    switch (rnd() % 13) {
      case 0: c->SetVisible(!c->GetVisible()); break;
      case 1: c->SetEnabled(!c->GetEnabled()); break;
      // The text is one of eight short strings, "v0" to "v3" with or without " <&>", so equal
      // values are often set again. About one in ten has kMaxKept more characters added and is
      // then longer than that limit.
      case 2: c->SetHint(text); break;
      case 3: c->GetFont()->SetSize(8 + rnd() % 3); break;
      // Gives -1 to 3, so many controls share a number and ties have to be settled alike in both
      // renderings. The cast comes before the subtraction, because 0 - 1 would wrap around in an
      // unsigned type.
      case 4: c->SetTabOrder(static_cast<int64_t>(rnd() % 5) - 1); break;
      case 5: c->SetLeft(rnd() % 3 * 10); break;
      // For a control of another kind this step changes nothing.
      case 6:
        if (auto* l = dynamic_cast<TIWLabel*>(c)) l->SetCaption(text);
        if (auto* e = dynamic_cast<TIWEdit*>(c)) e->SetText(text);
        if (auto* t = dynamic_cast<TIWTabControl*>(c)) t->SetActivePage(rnd() % 3);
        break;
      case 7:
        // Changes the form rather than one control, so kept HTML must also follow settings that
        // lie outside the control.
        form->SetShowHint(!form->GetShowHint());
        form->SetWidth(rnd() % 2 ? 600 : 700);
        break;
      case 8: form->SetRenderInvisibleControls(!form->GetRenderInvisibleControls()); break;
      case 9:
        if (!movable.empty()) pick(movable)->SetParent(pick(containers));
        break;
      case 10: {
        auto* l = new TIWLabel(form);
        // The step number keeps the names distinct within a run.
        l->SetName("lbAdded" + std::to_string(step));
        l->SetCaption(text);
        l->SetParent(pick(containers));
        added.push_back(l);
        break;
      }
      case 11:
        if (!added.empty()) {
          size_t i = rnd() % added.size();
          // The pointer leaves the list together with its label, so a later step cannot delete it
          // twice.
          delete added[i];
          added.erase(added.begin() + static_cast<std::ptrdiff_t>(i));
        }
        break;
      case 12:
        // Pages and events interleave; the event's answer leaves the kept HTML alone.
        if (c->GetName() != "btOpen") session.Async(c->GetName(), "click", {});  // not another form
        break;
    }
    // Only about one step in three goes on to compare, some 100 of the 300, so changes pile up
    // between pages.
    if (rnd() % 3) continue;  // several changes between pages too
    std::string page = session.App().RenderActivePage();
    // RenderBody gives only the form's part, while the page has a head around it. The page is
    // therefore cut from the ks-page div, for the length of the fresh text; if the div were
    // missing, substr would throw and fail the test.
    std::string fresh = ToHtml(form->RenderBody());
    size_t at = page.find("<div id=\"ks-page\"");
    std::string kept = page.substr(at, fresh.size());
    ASSERT_EQ(kept, fresh) << "step " << step;
  }
  TPageDiff::SetChecking(checking);
}

TEST(PageWriterTest, KeptPagesMatchAFreshRenderingOfTheForm) {
  // Each seed runs 300 steps on both forms, six runs in all.
  for (unsigned seed : {1u, 2u, 3u}) {
    CheckKeptPagesAgainstFreshRendering<TTestForm>(seed);
    CheckKeptPagesAgainstFreshRendering<TWidgetsForm>(seed);
  }
}

TEST_F(FormTest, ChangeThatMarksNothingIsCaughtByTheFullPageCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto* a = new TCountingLabel(form);
  a->SetName("lbSneaky");
  // The first page fills what the controls keep, then the text changes without a mark, and the
  // second page must notice. Unlike the event check above, no event is posted, and the message
  // names the form's class and the control.
  EXPECT_DEATH(
      {
        TPageDiff::SetChecking(true);
        app.RenderActivePage();
        a->unmarked = "new";
        app.RenderActivePage();
      },
      "page of TTestForm: what the controls kept differs from their rendering at lbSneaky");
}

TEST_F(FormTest, AsyncAnswersFollowWhatTheBrowserWasLastSent) {
  auto ids = [](const TEventResult& r) { return Ids(r); };
  EXPECT_EQ(ids(session.Async("cbAgree", "click", {{"cbAgree", "1"}})),
            (std::vector<std::string>{"lbStatus"}));
  EXPECT_TRUE(session.Async("cbAgree", "click", {{"cbAgree", "1"}}).Updates.empty());
  // A full submit changes the label and the browser gets the whole page ...
  session.Submit("btLogout", "click", {{"cbAgree", "1"}});
  // This rendering is part of the scenario, not just a check: it is how the browser comes to hold
  // "logged out".
  EXPECT_NE(app.RenderActivePage().find(">logged out<"), std::string::npos);
  // ... so setting it back to what an earlier answer sent is a change again.
  EXPECT_EQ(ids(session.Async("cbAgree", "click", {{"cbAgree", "1"}})),
            (std::vector<std::string>{"lbStatus"}));
}

TEST_F(FormTest, WhatAHookChangesBeforeAnAsyncEventIsInItsAnswer) {
  app.RenderActivePage();  // the browser holds the whole page
  // The hook runs before the handler of the event, and its change must be reported along with the
  // handler's own change to btLogin.
  form->SetOnBeforeRequest([this](cmp::TObject*) { form->btLogout->SetVisible(false); });
  std::vector<std::string> ids = Ids(session.Async("edName", "keyup", {{"edName", "a"}}));
  EXPECT_NE(std::find(ids.begin(), ids.end(), "btLogout"), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), "btLogin"), ids.end());
}

TEST_F(FormTest, AnIdleSessionDropsItsRenderingsAndItsNextAnswersStayExact) {
  const bool checking = TPageDiff::Checking();
  TPageDiff::SetChecking(true);  // every answer is also found by comparing the whole page
  app.RenderActivePage();
  EXPECT_EQ(Ids(session.Async("edName", "keyup", {{"edName", "a"}})), std::vector<std::string>{"btLogin"});
  const size_t kept = form->KeptRenderingBytes();
  EXPECT_GT(kept, 1000u);
  const size_t estimate = app.MemoryEstimate();
  EXPECT_TRUE(app.DropRenderings());
  EXPECT_FALSE(app.DropRenderings());  // nothing kept since
  EXPECT_LT(form->KeptRenderingBytes(), kept / 10);
  EXPECT_LT(app.MemoryEstimate(), estimate - kept / 2);  // the session's count follows

  // Nothing changed while idle: the answer is the one it would have been.
  EXPECT_TRUE(session.Async("edName", "keyup", {{"edName", "ab"}}).Updates.empty());
  // A control changed after a drop is sent, though the rendering the browser has is gone.
  app.DropRenderings();
  form->btLogout->SetVisible(false);
  form->edPass->SetEnabled(false);
  std::vector<std::string> ids = Ids(session.Async("edName", "keyup", {{"edName", "abc"}}));
  for (const char* changed : {"btLogout", "edPass"})
    EXPECT_NE(std::find(ids.begin(), ids.end(), changed), ids.end()) << changed;
  // A page after a drop is the form rendered afresh.
  session.Submit("btLogin", "click", {{"edName", "Ann"}});
  app.DropRenderings();
  std::string page = app.RenderActivePage();
  EXPECT_NE(page.find(ToHtml(form->RenderBody())), std::string::npos);
  EXPECT_NE(page.find("logged in as Ann"), std::string::npos);
  TPageDiff::SetChecking(checking);
}

TEST_F(FormTest, CheckBoxIsUncheckedWhenNotPosted) {
  session.Async("cbAgree", "click", {{"cbAgree", "1"}});
  EXPECT_TRUE(form->cbAgree->GetChecked());
  EXPECT_EQ(form->lbStatus->GetCaption(), "agreed");
  // Browsers leave an unchecked box out of the posted values, so a missing name has to mean
  // unchecked.
  session.Async("cbAgree", "click");
  EXPECT_FALSE(form->cbAgree->GetChecked());
}

// One way of locking edInside and btOpen; name becomes the last part of the test's name.
struct LockCase {
  const char* name;
  std::function<void(TTestForm&)> lock;
};
// Found by GoogleTest through the argument's namespace, so a failure shows the case name instead
// of raw bytes.
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class LockedControl : public FormTest, public testing::WithParamInterface<LockCase> {};

TEST_P(LockedControl, RefusesEventsAndIgnoresPostedValues) {
  form->btLogin->SetEnabled(true);
  GetParam().lock(*form);
  // edInside stands for the locked input; btOpen for the locked button (both in or moved into
  // rgPanel where the case locks the region).
  form->btOpen->SetParent(form->rgPanel);
  // btLogin lies outside the region and is enabled, so the submit itself succeeds; only the value
  // for the locked edit is dropped.
  TEventResult r = session.Submit("btLogin", "click", {{"edInside", "hacked"}});
  EXPECT_EQ(form->edInside->GetText(), "inside");
  EXPECT_EQ(r.Status, TEventResult::Done);
  r = session.Async("btOpen", "click");
  EXPECT_EQ(r.Status, TEventResult::Refused) << r.Error;
  // The refused click opened no second form.
  EXPECT_EQ(app.ActiveForm(), form);
}

// The region cases check that a container's state reaches its children; the other two lock each
// control by itself. GoogleTest needs the names to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LockedControl,
    testing::Values(LockCase{"RegionHidden", [](TTestForm& f) { f.rgPanel->SetVisible(false); }},
                    LockCase{"RegionDisabled", [](TTestForm& f) { f.rgPanel->SetEnabled(false); }},
                    LockCase{"EditReadOnlyButtonHidden",
                             [](TTestForm& f) {
                               f.edInside->SetReadOnly(true);
                               f.btOpen->SetVisible(false);
                             }},
                    LockCase{"EditNotEditableButtonDisabled", [](TTestForm& f) {
                               f.edInside->SetEditable(false);
                               f.btOpen->SetEnabled(false);
                             }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormTest, StaleTokenUnknownControlsAndUnassignedEventsRunNothing) {
  form->btLogin->SetEnabled(true);
  // Built by hand because Submit and Async take no token, and this event needs a wrong one.
  TPostedEvent ev;
  ev.Token = "00";
  ev.Control = "btLogin";
  ev.Kind = "click";
  ev.Values = {{"edName", "x"}};
  EXPECT_EQ(session.Post(ev).Status, TEventResult::Stale);
  // The stale post is turned away before its values are applied, not merely before its handler.
  EXPECT_EQ(form->edName->GetText(), "");
  // A control the form no longer has: the page is older than the form.
  EXPECT_EQ(session.Submit("nothing", "click").Status, TEventResult::Refused);
  // The label exists but has no click handler, which is a bad request, unlike the missing control
  // above.
  EXPECT_EQ(session.Submit("lbStatus", "click").Status, TEventResult::BadRequest);
  EXPECT_EQ(session.Async("btLogin", "click").Status,
            TEventResult::BadRequest);  // no async handler
  EXPECT_EQ(session.Submit("btLogin", "explode").Status, TEventResult::BadRequest);
  EXPECT_EQ(form->loginClicks, 0);
}

TEST_F(FormTest, APostFromAnOlderPageOrAnsweringAnotherQuestionRunsNothingAndTheNextPageSaysSo) {
  app.RenderActivePage();
  const uint64_t older = app.PageVersion();
  app.RenderActivePage();  // another window
  auto post = [&](std::optional<uint64_t> version, std::string confirmed) {
    TPostedEvent ev;
    ev.Token = form->Token();
    ev.Control = "btOpen";
    ev.Kind = "click";
    ev.Async = true;
    ev.Version = version;
    ev.Confirmed = std::move(confirmed);
    ev.Values = {{"edName", "x"}};
    return session.Post(ev);
  };
  const std::string asked = form->btOpen->GetConfirmation();
  struct {
    std::optional<uint64_t> version;
    std::string confirmed;
    bool modified;
    const char* notice;
  } cases[] = {
      {older, asked, false, TIWApplication::kStaleNotice},
      {older, asked, true, TIWApplication::kStaleEditsNotice},       // the form holds unsaved work
      {app.PageVersion(), "", false, TIWApplication::kStaleNotice},  // asked, but no yes
      {app.PageVersion(), "Open \"the first\" form?", false, TIWApplication::kStaleNotice},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.confirmed);
    form->SetModified(k.modified);
    TEventResult r = post(k.version, k.confirmed);
    EXPECT_EQ(r.Status, TEventResult::Stale);
    EXPECT_TRUE(r.Reload);
    EXPECT_EQ(app.ActiveForm(), form);
    EXPECT_EQ(form->edName->GetText(), "");  // nothing posted was taken either
    std::string page = app.RenderActivePage();
    EXPECT_NE(page.find(std::string(">") + k.notice + "</p>"), std::string::npos);
    EXPECT_EQ(app.RenderActivePage().find("ks-notice"), std::string::npos);  // once
  }
  form->SetModified(false);
  // From the latest page, with the yes to its question, the click runs.
  EXPECT_TRUE(post(app.PageVersion(), asked).Reload);
  EXPECT_NE(app.ActiveForm(), form);
}

TEST_F(FormTest, ExceptionBecomesAnAlertAndTheSessionLivesOn) {
  TEventResult r = session.Async("btFail", "click");
  EXPECT_EQ(r.Status, TEventResult::Done);
  // The message is passed on unescaped, with its angle brackets as they are.
  EXPECT_EQ(r.Alert, "Something <went> wrong");
  EXPECT_EQ(Ids(r), std::vector<std::string>{"lbStatus"});  // what ran before it still shows
  // Neither the alert nor the earlier change to lbStatus carries over into the next answer.
  r = session.Async("edName", "keyup", {{"edName", "a"}});
  EXPECT_TRUE(r.Alert.empty());
  EXPECT_EQ(Ids(r), std::vector<std::string>{"btLogin"});
}

TEST_F(FormTest, ShownFormsAreReleasedInTurn) {
  EXPECT_TRUE(session.Async("btOpen", "click").Reload);  // another form is active now
  auto* second = dynamic_cast<TSecondForm*>(app.ActiveForm());
  ASSERT_NE(second, nullptr);
  // Events go to the active form, so this one reaches the second form and opens a third on top of
  // it.
  session.Submit("btDeeper", "click");
  auto* third = dynamic_cast<TSecondForm*>(app.ActiveForm());
  ASSERT_NE(third, second);
  EXPECT_EQ(third->lbDepth->GetCaption(), "second+");
  EXPECT_EQ(TSecondForm::liveForms, 2);
  // A post to the upper form's token after it went is stale.
  std::string thirdToken = third->Token();
  session.Submit("btClose", "click");
  EXPECT_EQ(app.ActiveForm(), second);
  EXPECT_EQ(TSecondForm::liveForms, 1);
  TPostedEvent ev;
  ev.Token = thirdToken;
  ev.Control = "btClose";
  ev.Kind = "click";
  EXPECT_EQ(session.Post(ev).Status, TEventResult::Stale);
  EXPECT_TRUE(session.Async("btCloseAsync", "click").Reload);
  EXPECT_EQ(app.ActiveForm(), form);
  EXPECT_EQ(TSecondForm::liveForms, 0);
}

TEST(SessionTest, EndingASessionFreesItsDataThenItsForms) {
  // Declared outside the block below, as both destructors write to it while the session ends.
  std::vector<std::string> order;
  struct TData : TIWUserSessionBase {
    using TIWUserSessionBase::TIWUserSessionBase;
    std::vector<std::string>* order = nullptr;
    ~TData() override { order->push_back("data"); }
  };
  // Compared as a difference, so forms alive elsewhere do not matter.
  int before = TTestForm::liveForms;
  {
    TIWApplication app("0123456789abcdef0123456789abcdef");
    // Declared after app and so ended before it: the data and the forms are freed once the scope
    // is gone.
    TSessionScope scope(&app);
    auto* d = new TData(nullptr);
    d->order = &order;
    // The application takes over the object; "data" gets into the list without a delete in this
    // test.
    app.SetData(d);
    auto* f = new TTestForm(nullptr);
    f->SetOnDestroy([&](cmp::TObject*) { order.push_back("form"); });
    f->Show();
    new TSecondForm(nullptr);  // created, never shown: kept all the same
    EXPECT_EQ(app.Forms().size(), 2u);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"data", "form"}));
  EXPECT_EQ(TTestForm::liveForms, before);
  EXPECT_EQ(TSecondForm::liveForms, 0);
}

TEST(RenderTest, HiddenControlsLeaveOnlyAPlaceholderAndEditsRenderTheirStates) {
  TTestForm form(nullptr);  // outside any session
  form.edInside->SetText("secret <text>");
  form.rgPanel->SetVisible(false);
  form.edName->SetText("bob");
  form.edName->SetReadOnly(true);
  form.edPass->SetText("pw");
  std::string html = ToHtml(form.RenderBody());
  EXPECT_EQ(html.find("secret"), std::string::npos);
  // Only the region's id is left; the text of its child must not reach the page.
  EXPECT_NE(html.find("<span id=\"rgPanel\" hidden></span>"), std::string::npos);
  EXPECT_NE(html.find("value=\"bob\" readonly"), std::string::npos);
  EXPECT_EQ(html.find("\"pw\""), std::string::npos);
  form.SetRenderInvisibleControls(true);
  html = ToHtml(form.RenderBody());
  EXPECT_NE(html.find("secret &lt;text&gt;"), std::string::npos);
  // Works here because edName was made read-only above: it now renders as a span instead of an
  // input.
  form.edName->SetNonEditableAsLabel(true);
  html = ToHtml(form.edName->Render(form.RenderContext()));
  EXPECT_EQ(html.find("<input"), std::string::npos);
  EXPECT_NE(html.find(">bob</span>"), std::string::npos);
}

TEST(RenderTest, ColoursBecomeCss) {
  // 16311509 is 0xF8E4D5. The lowest byte is red, so D5, E4, F8 are written in the opposite order
  // to the number.
  EXPECT_EQ(ColorToCss(16311509), "#d5e4f8");
  EXPECT_EQ(ColorToCss(clRed), "#ff0000");
  EXPECT_EQ(ColorToCss(clBlue), "#0000ff");
  EXPECT_EQ(ColorToCss(clNone), "");
  // As 32 bits this is 0xFF00000F. Its top byte is set, so it is no plain B,G,R value and gives no
  // CSS, just like clNone.
  EXPECT_EQ(ColorToCss(-16777201), "");
}

}  // namespace
