// SPDX-License-Identifier: MIT
#pragma once
// The element tree controls render into, and the one writer that turns it into HTML. The writer
// escapes every text and attribute; only a node made with Raw() is written as it stands.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

class TIWControl;

// An element of the page tree (tag, attributes, text, children) that the one HTML writer escapes.
class THtmlNode {
 public:
  THtmlNode() = default;
  explicit THtmlNode(std::string tag) : FTag(std::move(tag)) { FAttrs.reserve(4); }

  static THtmlNode Text(std::string text);
  // HTML by contract (a tree item's caption); whoever builds it escapes the names put in.
  static THtmlNode Raw(std::string html);
  // Where the element of control `c` goes (or other text, for a null `c`); whoever writes the
  // tree fills it in (WriteHtml).
  static THtmlNode Hole(const TIWControl* c);

  const std::string& Tag() const { return FTag; }
  bool IsText() const { return FKind == kText; }
  bool IsRaw() const { return FKind == kRaw; }
  bool IsHole() const { return FKind == kHole; }
  const std::string& Content() const { return FText; }

  // Replaces an attribute of that name, or adds it.
  THtmlNode& Attr(std::string_view name, std::string value);
  // An attribute without value (disabled, readonly).
  THtmlNode& Flag(std::string_view name) { return Attr(name, std::string()); }
  const std::string* FindAttr(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& Attrs() const { return FAttrs; }
  // Appends "name:value;" to the style attribute (written after the other attributes).
  THtmlNode& Style(std::string_view name, std::string_view value);
  // The style text, for appending ready CSS declarations ("a:b;c:d;").
  std::string& MutableStyle() { return FStyle; }
  const std::string& StyleText() const { return FStyle; }
  // Adds a name to the class attribute (written first).
  THtmlNode& AddClass(std::string_view cls);
  const std::string& ClassText() const { return FClass; }
  std::string& MutableClass() { return FClass; }

  THtmlNode& Add(THtmlNode child);
  THtmlNode& AddText(std::string text) { return Add(Text(std::move(text))); }
  std::vector<THtmlNode>& Children() { return FChildren; }
  const std::vector<THtmlNode>& Children() const { return FChildren; }

  // The control this element stands for; the diff of asynchronous answers works per control.
  const TIWControl* Control() const { return FControl; }
  void SetControl(const TIWControl* c) { FControl = c; }

 private:
  enum Kind { kElement, kText, kRaw, kHole };
  Kind FKind = kElement;
  std::string FTag;
  std::string FText;
  std::vector<std::pair<std::string, std::string>> FAttrs;
  std::string FClass;
  std::string FStyle;
  std::vector<THtmlNode> FChildren;
  const TIWControl* FControl = nullptr;
};

// Writes elements straight as HTML, escaped as WriteHtml escapes, for content too large to
// build as elements first (a tree's many items). Attributes go in the writer's order (class
// and style last); what it made is a node written as it stands.
//
//   THtmlStream s;
//   s.Open("li"); s.Attr("data-x", name); s.EndOpen(); s.Text(name); s.Close("li");
//   list.Add(std::move(s).Take());
class THtmlStream {
 public:
  void Reserve(size_t bytes) { FOut.reserve(bytes); }
  // "<tag"; then attributes, then EndOpen.
  void Open(std::string_view tag);
  // An attribute, its value escaped; an empty value writes the name alone, as a flag.
  void Attr(std::string_view name, std::string_view value);
  void EndOpen() { FOut += '>'; }
  void Close(std::string_view tag);
  void Text(std::string_view text);
  // HTML by contract (a tree item's caption); whoever builds it escapes the names put in.
  void Raw(std::string_view html) { FOut.append(html); }
  THtmlNode Take() && { return THtmlNode::Raw(std::move(FOut)); }

 private:
  std::string FOut;
};

// Escapes &, <, >, " and ' as character references.
std::string HtmlEscape(std::string_view s);
void AppendEscaped(std::string& out, std::string_view s);

// Writes the node and its children; a hole is left empty.
void WriteHtml(const THtmlNode& node, std::string& out);
// Writes the node and its children, calling `fill` where each hole is.
using THoleFiller = std::function<void(const TIWControl* c, std::string& out)>;
void WriteHtml(const THtmlNode& node, std::string& out, const THoleFiller& fill);
std::string ToHtml(const THtmlNode& node);
// Writes the node, but every descendant that stands for a control becomes a marker naming it,
// so a container compares equal when only its children changed.
void WriteShallow(const THtmlNode& node, std::string& out);

}  // namespace web
