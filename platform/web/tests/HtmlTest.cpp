// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/web/Html.h"

using namespace web;

// Builds a small node tree and checks that attribute values and text are escaped, raw markup
// passes unchanged and br gets no closing tag.
TEST(HtmlTest, WriterEscapesTextAndAttributesButNotRawNodes) {
  THtmlNode n("div");
  n.Attr("title", "a\"b<c>&'");
  n.AddText("<script>alert(1)</script>");
  n.Add(THtmlNode::Raw("<b>x</b>"));
  n.Add(THtmlNode("br"));
  EXPECT_EQ(ToHtml(n),
            "<div title=\"a&quot;b&lt;c&gt;&amp;&#39;\">&lt;script&gt;alert(1)&lt;/script&gt;"
            "<b>x</b><br></div>");
}
