// SPDX-License-Identifier: MIT
#pragma once
// The names the server and the browser runtime share: posted fields, event kinds, the
// attributes and class names the script reads. Each is declared once, here; runtime/ks.js
// mirrors the whole list in its table W under the same keys, and a test checks both agree.
//
//   n.Attr(wire::kAttrClick, wire::kModeAsync);   // the script posts a click asynchronously
//   if (kind == wire::kKindClick) ...
#include <optional>
#include <string_view>

// X(Key, "value"): the constant is wire::kKey, the script's entry W.Key.
#define KS_WIRE_NAMES(X)                                                          \
  /* Fields of a posted page; control names cannot start with '$'. */             \
  X(FieldToken, "$token")                                                         \
  X(FieldEvent, "$event")                                                         \
  X(FieldKind, "$kind")                                                           \
  X(FieldAsync, "$async")                                                         \
  X(FieldParam, "$param")                                                         \
  /* The page version the post was made from (see TIWApplication::PageVersion); */ \
  /* set when the page held edits the person made; the confirmation asked.     */ \
  X(FieldVersion, "$version")                                                     \
  X(FieldEdited, "$edited")                                                       \
  X(FieldConfirm, "$confirm")                                                     \
  /* The request header that marks an asynchronous post. */                       \
  X(HeaderAsync, "X-KS-Async")                                                    \
  /* Keys of an asynchronous answer (JSON): controls that changed, each with its */ \
  /* id and HTML; the title; a message; reload the page; why a post was refused. */ \
  X(AnswerUpdates, "updates")                                                     \
  X(AnswerId, "id")                                                               \
  X(AnswerHtml, "html")                                                           \
  X(AnswerTitle, "title")                                                         \
  X(AnswerAlert, "alert")                                                         \
  X(AnswerReload, "reload")                                                       \
  X(AnswerError, "error")                                                         \
  /* An update of a tree's items instead of its HTML: the changes in order, each */ \
  /* one key naming the change (the item set anew or removed, or the parent that */ \
  /* gets a new item, null at the top) with the item's HTML; the item scrolled to. */ \
  X(AnswerItems, "items")                                                         \
  X(AnswerScroll, "scroll")                                                       \
  X(ItemSet, "set")                                                               \
  X(ItemAdd, "add")                                                               \
  X(ItemDel, "del")                                                               \
  /* Event kinds. */                                                              \
  X(KindClick, "click")                                                           \
  X(KindKeyUp, "keyup")                                                           \
  X(KindChange, "change")                                                         \
  X(KindItem, "item")                                                             \
  X(KindNav, "nav")                                                               \
  /* A tree that holds a window of its items asks for more: "to=" a direction. */ \
  X(KindFetch, "fetch")                                                           \
  X(ParamFetch, "to=")                                                            \
  X(FetchNext, "next")                                                            \
  X(FetchPrior, "prior")                                                          \
  X(FetchFirst, "first")                                                          \
  X(FetchLast, "last")                                                            \
  /* How an event attribute asks the script to post: asynchronously, or a full */ \
  /* submit that reloads the page. */                                             \
  X(ModeAsync, "a")                                                               \
  X(ModeFull, "f")                                                                \
  /* Prefixes of event parameters ("item=<name>"). */                             \
  X(ParamItem, "item=")                                                           \
  X(ParamButton, "btn=")                                                          \
  /* Event attributes: the mode, and what the script posts with it. */            \
  X(AttrClick, "data-ks-click")                                                   \
  X(AttrKeyUp, "data-ks-keyup")                                                   \
  X(AttrChange, "data-ks-change")                                                 \
  X(AttrKind, "data-ks-kind")                                                     \
  X(AttrParam, "data-ks-param")                                                   \
  X(AttrFor, "data-ks-for")                                                       \
  X(AttrNoValidate, "data-ks-novalidate")                                         \
  X(AttrConfirm, "data-ks-confirm")                                               \
  /* The buttons Enter in an edit and Escape press. */                            \
  X(AttrDefault, "data-ks-default")                                               \
  X(AttrCancel, "data-ks-cancel")                                                 \
  /* Trees. */                                                                    \
  X(AttrTree, "data-ks-tree")                                                     \
  X(AttrScroll, "data-ks-scroll")                                                 \
  X(AttrFetch, "data-ks-fetch")                                                   \
  X(AttrItem, "data-ks-item")                                                     \
  X(AttrOpen, "data-ks-open")                                                     \
  X(AttrClosed, "data-ks-closed")                                                 \
  X(ClassToggle, "ks-toggle")                                                     \
  X(ClassCollapsed, "ks-collapsed")                                               \
  X(ClassCaption, "ks-caption")                                                   \
  /* Tabs. */                                                                     \
  X(AttrTabs, "data-ks-tabs")                                                     \
  X(AttrPage, "data-ks-page")                                                     \
  X(AttrDisabled, "data-ks-disabled")                                             \
  X(AttrActiveStyle, "data-ks-active-style")                                      \
  X(AttrInactiveStyle, "data-ks-inactive-style")                                  \
  X(ClassTabStrip, "ks-tabstrip")                                                 \
  X(ClassTab, "ks-tab")                                                           \
  X(ClassTabActive, "ks-tab-active")                                              \
  /* The page. */                                                                 \
  X(IdForm, "ks-form")                                                            \
  X(IdPage, "ks-page")                                                            \
  X(IdNotice, "ks-notice")                                                        \
  X(ClassLocked, "ks-locked")                                                     \
  X(AttrLockSubmit, "data-ks-lock-submit")                                        \
  X(AttrAlert, "data-ks-alert")                                                   \
  X(AttrFocus, "data-ks-focus")                                                   \
  X(AttrActive, "data-ks-active")                                                 \
  X(IdAnnounce, "ks-announce")

namespace web::wire {

#define KS_WIRE_CONSTANT(Key, Value) inline constexpr char k##Key[] = Value;
KS_WIRE_NAMES(KS_WIRE_CONSTANT)
#undef KS_WIRE_CONSTANT

// A name shared with the browser script: its key in the mirror table and its value.
struct TWireName {
  std::string_view Key;
  std::string_view Value;
};

// Every name, in declared order.
inline constexpr TWireName kAll[] = {
#define KS_WIRE_ENTRY(Key, Value) {#Key, Value},
    KS_WIRE_NAMES(KS_WIRE_ENTRY)
#undef KS_WIRE_ENTRY
};

// The attribute value of an event mode.
constexpr const char* Mode(bool async) { return async ? kModeAsync : kModeFull; }

// The value of an event parameter with that prefix ("item=x" gives "x"), or nullopt.
inline std::optional<std::string_view> ParamValue(std::string_view param, std::string_view prefix) {
  if (!param.starts_with(prefix)) return std::nullopt;
  return param.substr(prefix.size());
}

}  // namespace web::wire
