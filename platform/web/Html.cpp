// SPDX-License-Identifier: MIT
#include "platform/web/Html.h"

#include <algorithm>
#include <array>

namespace web {

namespace {
// These elements have no end tag, and WriteNode returns before writing any children they hold. The
// comparison is case-sensitive, so tags must be given in lower case.
bool IsVoid(std::string_view tag) {
  static constexpr std::string_view kVoid[] = {"area", "br",   "col",  "embed", "hr",
                                               "img",  "input", "link", "meta",  "source",
                                               "wbr"};
  return std::find(std::begin(kVoid), std::end(kVoid), tag) != std::end(kVoid);
}

// Appends the node to out, depth first. In shallow mode, top marks the node the caller asked for,
// which is written in full even when it stands for a control; the recursion passes false for
// everything below it.
void WriteNode(const THtmlNode& n, std::string& out, bool shallow, bool top,
               const THoleFiller* fill) {
  if (n.IsText()) {
    AppendEscaped(out, n.Content());
    return;
  }
  if (n.IsRaw()) {
    out += n.Content();
    return;
  }
  if (n.IsHole() && !shallow) {
    // The filler appends straight to out, so what it writes is not escaped here.
    if (fill) (*fill)(n.Control(), out);
    return;
  }
  // A child control with id "B" leaves just "<!--#B-->", so changes inside it do not alter its
  // container's text.
  if (shallow && !top && n.Control()) {
    out += "<!--#";
    if (const std::string* id = n.FindAttr("id")) out += *id;
    out += "-->";
    return;
  }
  out += '<';
  out += n.Tag();
  auto attr = [&out](std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    if (!value.empty()) {
      out += "=\"";
      AppendEscaped(out, value);
      out += '"';
    }
  };
  for (const auto& [name, value] : n.Attrs()) attr(name, value);
  if (!n.ClassText().empty()) attr("class", n.ClassText());
  if (!n.StyleText().empty()) attr("style", n.StyleText());
  out += '>';
  if (IsVoid(n.Tag())) return;
  for (const THtmlNode& c : n.Children()) WriteNode(c, out, shallow, false, fill);
  out += "</";
  out += n.Tag();
  out += '>';
}
}  // namespace

THtmlNode THtmlNode::Text(std::string text) {
  THtmlNode n;
  n.FKind = kText;
  n.FText = std::move(text);
  return n;
}

THtmlNode THtmlNode::Hole(const TIWControl* c) {
  THtmlNode n;
  n.FKind = kHole;
  n.FControl = c;
  return n;
}

THtmlNode THtmlNode::Raw(std::string html) {
  THtmlNode n;
  n.FKind = kRaw;
  n.FText = std::move(html);
  return n;
}

// A replaced attribute keeps its place in the output. Class and style are held in fields of their
// own, so set them with AddClass and Style; given here they would be written as additional
// attributes.
THtmlNode& THtmlNode::Attr(std::string_view name, std::string value) {
  for (auto& a : FAttrs) {
    if (a.first == name) {
      a.second = std::move(value);
      return *this;
    }
  }
  FAttrs.emplace_back(std::string(name), std::move(value));
  return *this;
}

// The pointer leads into FAttrs, so adding an attribute may invalidate it.
const std::string* THtmlNode::FindAttr(std::string_view name) const {
  for (const auto& a : FAttrs)
    if (a.first == name) return &a.second;
  return nullptr;
}

// Nothing is replaced: a repeated name is appended again, and in CSS the later declaration wins.
THtmlNode& THtmlNode::Style(std::string_view name, std::string_view value) {
  FStyle.append(name).append(":").append(value).append(";");
  return *this;
}

THtmlNode& THtmlNode::AddClass(std::string_view cls) {
  if (!FClass.empty()) FClass += ' ';
  FClass += cls;
  return *this;
}

// The reference is to the stored child. Another Add on the same parent may move the children, so
// finish with it before adding a sibling.
THtmlNode& THtmlNode::Add(THtmlNode child) {
  FChildren.push_back(std::move(child));
  return FChildren.back();
}

// Copies runs of ordinary characters in one go: "a<b" appends "a", then "&lt;", then "b". Bytes of
// multi-byte UTF-8 characters are not in the table and pass unchanged.
void AppendEscaped(std::string& out, std::string_view s) {
  static constexpr auto kSpecial = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {'&', '<', '>', '"', '\''}) t[c] = true;
    return t;
  }();
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const char* run = p;
    while (p < end && !kSpecial[static_cast<unsigned char>(*p)]) ++p;
    out.append(run, static_cast<size_t>(p - run));
    if (p == end) break;
    // The scan stops only at the five characters in kSpecial, so the default case is the
    // apostrophe. A character added to the table needs its own case here.
    switch (*p++) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += "&#39;"; break;
    }
  }
}

std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendEscaped(out, s);
  return out;
}

void THtmlStream::Open(std::string_view tag) {
  FOut += '<';
  FOut.append(tag);
}

void THtmlStream::Attr(std::string_view name, std::string_view value) {
  FOut += ' ';
  FOut.append(name);
  if (value.empty()) return;
  FOut += "=\"";
  AppendEscaped(FOut, value);
  FOut += '"';
}

// The tag is not checked against the last Open, and for an element without an end tag the caller
// must leave this call out.
void THtmlStream::Close(std::string_view tag) {
  FOut += "</";
  FOut.append(tag);
  FOut += '>';
}

void THtmlStream::Text(std::string_view text) { AppendEscaped(FOut, text); }

void WriteHtml(const THtmlNode& node, std::string& out) {
  WriteNode(node, out, false, true, nullptr);
}

void WriteHtml(const THtmlNode& node, std::string& out, const THoleFiller& fill) {
  WriteNode(node, out, false, true, &fill);
}

std::string ToHtml(const THtmlNode& node) {
  std::string out;
  out.reserve(1024);
  WriteHtml(node, out);
  return out;
}

void WriteShallow(const THtmlNode& node, std::string& out) {
  WriteNode(node, out, true, true, nullptr);
}

}  // namespace web
