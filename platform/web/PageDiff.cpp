#include "platform/web/PageDiff.h"

#include "platform/web/AppForm.h"
#include "platform/web/Html.h"

namespace web {

namespace {

using THashes = std::unordered_map<const void*, size_t>;

size_t ShallowHash(const THtmlNode& n) {
  std::string s;
  WriteShallow(n, s);
  return std::hash<std::string>{}(s);
}

// The hash of every control's own HTML, and of the page itself under null.
void Hashes(const THtmlNode& n, THashes& out) {
  if (n.Control()) out[n.Control()] = ShallowHash(n);
  for (const THtmlNode& c : n.Children()) Hashes(c, out);
}

void Diff(const THtmlNode& n, const THashes& before, const THashes& after, bool sent,
          TPageDiff::TUpdates& updates) {
  if (n.Control() && !sent) {
    auto b = before.find(n.Control());
    if (b == before.end() || b->second != after.at(n.Control())) {
      const std::string* id = n.FindAttr("id");
      updates.emplace_back(id ? *id : std::string(), ToHtml(n));
      sent = true;  // its children travel with it
    }
  }
  for (const THtmlNode& c : n.Children()) Diff(c, before, after, sent, updates);
}

}  // namespace

void TPageDiff::NoteShownPage(const TIWAppForm& form) {
  if (FKnown) return;
  THtmlNode body = form.RenderBody();
  FShown.clear();
  FShown[nullptr] = ShallowHash(body);
  Hashes(body, FShown);
  FKnown = true;
}

void TPageDiff::Begin(const TIWAppForm& form, const std::vector<TIWControl*>& inputs) {
  bool known = FKnown;
  FKnown = false;
  FBefore.clear();
  if (known) {
    FBefore = std::move(FShown);
    TRenderContext ctx = form.RenderContext();
    for (TIWControl* c : inputs) FBefore[c] = ShallowHash(c->Render(ctx));
  } else {
    THtmlNode body = form.RenderBody();
    FBefore[nullptr] = ShallowHash(body);
    Hashes(body, FBefore);
  }
  FShown.clear();
}

bool TPageDiff::Finish(const TIWAppForm& form, TUpdates& updates) {
  THtmlNode body = form.RenderBody();
  THashes after;
  after[nullptr] = ShallowHash(body);
  Hashes(body, after);
  THashes before = std::move(FBefore);
  FBefore.clear();
  if (after[nullptr] != before[nullptr]) return false;
  Diff(body, before, after, false, updates);
  FShown = std::move(after);
  FKnown = true;
  return true;
}

}  // namespace web
