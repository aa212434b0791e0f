#include "platform/web/Html.h"

#include <algorithm>

namespace web {

namespace {
bool IsVoid(std::string_view tag) {
  static constexpr std::string_view kVoid[] = {"area", "br",   "col",  "embed", "hr",
                                               "img",  "input", "link", "meta",  "source",
                                               "wbr"};
  return std::find(std::begin(kVoid), std::end(kVoid), tag) != std::end(kVoid);
}

void WriteNode(const THtmlNode& n, std::string& out, bool shallow, bool top) {
  if (n.IsText()) {
    AppendEscaped(out, n.Content());
    return;
  }
  if (n.IsRaw()) {
    out += n.Content();
    return;
  }
  if (shallow && !top && n.Control()) {
    out += "<!--#";
    if (const std::string* id = n.FindAttr("id")) out += *id;
    out += "-->";
    return;
  }
  out += '<';
  out += n.Tag();
  for (const auto& [name, value] : n.Attrs()) {
    out += ' ';
    out += name;
    if (!value.empty()) {
      out += "=\"";
      AppendEscaped(out, value);
      out += '"';
    }
  }
  out += '>';
  if (IsVoid(n.Tag())) return;
  for (const THtmlNode& c : n.Children()) WriteNode(c, out, shallow, false);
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

THtmlNode THtmlNode::Raw(std::string html) {
  THtmlNode n;
  n.FKind = kRaw;
  n.FText = std::move(html);
  return n;
}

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

const std::string* THtmlNode::FindAttr(std::string_view name) const {
  for (const auto& a : FAttrs)
    if (a.first == name) return &a.second;
  return nullptr;
}

THtmlNode& THtmlNode::Style(std::string_view name, std::string_view value) {
  std::string s = FindAttr("style") ? *FindAttr("style") : std::string();
  s.append(name).append(":").append(value).append(";");
  return Attr("style", std::move(s));
}

THtmlNode& THtmlNode::AddClass(std::string_view cls) {
  std::string s = FindAttr("class") ? *FindAttr("class") : std::string();
  if (!s.empty()) s += ' ';
  s += cls;
  return Attr("class", std::move(s));
}

THtmlNode& THtmlNode::Add(THtmlNode child) {
  FChildren.push_back(std::move(child));
  return FChildren.back();
}

void AppendEscaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendEscaped(out, s);
  return out;
}

void WriteHtml(const THtmlNode& node, std::string& out) { WriteNode(node, out, false, true); }

std::string ToHtml(const THtmlNode& node) {
  std::string out;
  WriteHtml(node, out);
  return out;
}

void WriteShallow(const THtmlNode& node, std::string& out) { WriteNode(node, out, true, true); }

}  // namespace web
