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

class THtmlNode {
 public:
  THtmlNode() = default;
  explicit THtmlNode(std::string tag) : FTag(std::move(tag)) { FAttrs.reserve(4); }

  static THtmlNode Text(std::string text);
  // HTML by contract (a tree item's caption); whoever builds it escapes the names put in.
  static THtmlNode Raw(std::string html);
  // Where the element of control `c` goes; whoever writes the tree fills it in (WriteHtml).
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

// Escapes &, <, >, " and ' as character references.
std::string HtmlEscape(std::string_view s);
void AppendEscaped(std::string& out, std::string_view s);

// Writes the node and its children; a hole is left empty.
void WriteHtml(const THtmlNode& node, std::string& out);
// Writes the node and its children, calling `fill` where each hole is.
using THoleFiller = std::function<void(const TIWControl& c, std::string& out)>;
void WriteHtml(const THtmlNode& node, std::string& out, const THoleFiller& fill);
std::string ToHtml(const THtmlNode& node);
// Writes the node, but every descendant that stands for a control becomes a marker naming it,
// so a container compares equal when only its children changed.
void WriteShallow(const THtmlNode& node, std::string& out);

}  // namespace web
