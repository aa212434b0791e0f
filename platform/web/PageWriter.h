// SPDX-License-Identifier: MIT
#pragma once
// TPageWriter: writes controls into a full page from what each kept of the last page it was
// in, rendering again only those that changed since (Changed marks them) and those that show
// outside state. Used by the form's page rendering only.
#include <string>

#include "platform/web/Control.h"

namespace web {

class TPageWriter {
 public:
  // Appends the element of `c` (what ToHtml(c.Render(ctx)) gives) and keeps what it rendered.
  // Requires: ctx.Holes, and ctx.TabIndexes the form's current numbering (whose renumbering
  // marks the controls it moves).
  static void Write(const TIWControl& c, const TRenderContext& ctx, std::string& out);
  // The most a control keeps of its own HTML (its children's apart): a larger element, a tree
  // of many items, is rendered for every page instead of staying in the session's memory.
  static constexpr size_t kMaxKept = 16 * 1024;
  // The page diff's check (TPageDiff::Checking): a page written from kept HTML that differs from
  // the whole rendering stops the program, naming the control where they part.
  static void Check(const cmp::TComponent& form, const std::string& written,
                    const std::string& whole);
};

}  // namespace web
