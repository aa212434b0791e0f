// SPDX-License-Identifier: MIT
#include "platform/web/PageWriter.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

namespace web {

// Writes a control tree into page text, reusing the HTML each control kept from an earlier page. A
// hit copies the control's own text and recurses into its children at the recorded holes, so a
// changed child renders anew inside an unchanged parent. A miss renders the element, notes where
// each child landed, and keeps the text with the children cut out. Check compares such a page with
// a whole rendering.
void TPageWriter::Write(const TIWControl& c, const TRenderContext& ctx, std::string& out) {
  std::unique_ptr<TIWControl::TKeptHtml>& slot = c.FKeptHtml;
  if (slot && slot->Valid && slot->ShowHint == ctx.ShowHint &&
      slot->RenderInvisible == ctx.RenderInvisible) {
    size_t at = 0;
    for (const auto& [pos, child] : slot->Holes) {
      out.append(slot->Html, at, pos - at);
      Write(*child, ctx, out);
      at = pos;
    }
    out.append(slot->Html, at);
    return;
  }
  slot.reset();
  const size_t start = out.size();
  struct TSpan {
    size_t Begin, End;
    const TIWControl* Child;
  };
  // Offsets count from start because out already holds the page written so far.
  std::vector<TSpan> spans;
  WriteHtml(c.Render(ctx), out, [&](const TIWControl* child, std::string& o) {
    size_t begin = o.size();
    Write(*child, ctx, o);
    spans.push_back({begin - start, o.size() - start, child});
  });
  // A control showing outside state can change unmarked: it is rendered every time.
  if (c.Volatile()) return;
  // The view is taken only after rendering, since appending to out may move its buffer.
  std::string_view written(out.data() + start, out.size() - start);
  size_t own = written.size();
  // With 31 characters written and a child at 5 to 25, own is 11 and the hole sits at 5.
  for (const TSpan& s : spans) own -= s.End - s.Begin;
  if (own > kMaxKept) return;
  slot = std::make_unique<TIWControl::TKeptHtml>();
  TIWControl::TKeptHtml& kept = *slot;
  kept.Html.reserve(own);
  size_t at = 0;
  for (const TSpan& s : spans) {
    kept.Html.append(written.substr(at, s.Begin - at));
    kept.Holes.emplace_back(kept.Html.size(), s.Child);
    at = s.End;
  }
  kept.Html.append(written.substr(at));
  kept.ShowHint = ctx.ShowHint;
  kept.RenderInvisible = ctx.RenderInvisible;
  kept.Valid = true;
}

void TPageWriter::Check(const cmp::TComponent& form, const std::string& written,
                        const std::string& whole) {
  if (written == whole) return;
  // If whole is merely a prefix of written, at is its length, and the search starts from its end.
  size_t at = static_cast<size_t>(
      std::mismatch(whole.begin(), whole.end(), written.begin(), written.end()).first -
      whole.begin());
  size_t id = whole.rfind(" id=\"", at);
  std::string control;
  if (id != std::string::npos) control = whole.substr(id + 5, whole.find('"', id + 5) - id - 5);
  std::cerr << "page of " << form.ClassName()
            << ": what the controls kept differs from their rendering at " << control
            << ": a change marked nothing\n";
  std::abort();
}

}  // namespace web
