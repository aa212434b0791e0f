// SPDX-License-Identifier: MIT
// Browser runtime of the web forms: posts events (full submits and asynchronous ones), applies
// asynchronous answers to the controls that changed, and locks the page while it waits.
(function () {
  'use strict';
  // The names shared with the server, mirrored from platform/web/EventProtocol.h under the same
  // keys; a test checks that both agree.
  var W = {
    FieldToken: '$token',
    FieldEvent: '$event',
    FieldKind: '$kind',
    FieldAsync: '$async',
    FieldParam: '$param',
    FieldVersion: '$version',
    FieldEdited: '$edited',
    FieldConfirm: '$confirm',
    HeaderAsync: 'X-KS-Async',
    AnswerUpdates: 'updates',
    AnswerId: 'id',
    AnswerHtml: 'html',
    AnswerTitle: 'title',
    AnswerAlert: 'alert',
    AnswerReload: 'reload',
    AnswerError: 'error',
    AnswerItems: 'items',
    AnswerScroll: 'scroll',
    ItemSet: 'set',
    ItemAdd: 'add',
    ItemDel: 'del',
    KindClick: 'click',
    KindKeyUp: 'keyup',
    KindChange: 'change',
    KindItem: 'item',
    KindNav: 'nav',
    KindFetch: 'fetch',
    ParamFetch: 'to=',
    FetchNext: 'next',
    FetchPrior: 'prior',
    FetchFirst: 'first',
    FetchLast: 'last',
    ModeAsync: 'a',
    ModeFull: 'f',
    ParamItem: 'item=',
    ParamButton: 'btn=',
    AttrClick: 'data-ks-click',
    AttrKeyUp: 'data-ks-keyup',
    AttrChange: 'data-ks-change',
    AttrKind: 'data-ks-kind',
    AttrParam: 'data-ks-param',
    AttrFor: 'data-ks-for',
    AttrNoValidate: 'data-ks-novalidate',
    AttrConfirm: 'data-ks-confirm',
    AttrDefault: 'data-ks-default',
    AttrCancel: 'data-ks-cancel',
    AttrTree: 'data-ks-tree',
    AttrScroll: 'data-ks-scroll',
    AttrFetch: 'data-ks-fetch',
    AttrItem: 'data-ks-item',
    AttrOpen: 'data-ks-open',
    AttrClosed: 'data-ks-closed',
    ClassToggle: 'ks-toggle',
    ClassCollapsed: 'ks-collapsed',
    ClassCaption: 'ks-caption',
    AttrTabs: 'data-ks-tabs',
    AttrPage: 'data-ks-page',
    AttrDisabled: 'data-ks-disabled',
    AttrActiveStyle: 'data-ks-active-style',
    AttrInactiveStyle: 'data-ks-inactive-style',
    ClassTabStrip: 'ks-tabstrip',
    ClassTab: 'ks-tab',
    ClassTabActive: 'ks-tab-active',
    IdForm: 'ks-form',
    IdPage: 'ks-page',
    IdNotice: 'ks-notice',
    ClassLocked: 'ks-locked',
    AttrLockSubmit: 'data-ks-lock-submit',
    AttrAlert: 'data-ks-alert',
    AttrFocus: 'data-ks-focus',
    AttrActive: 'data-ks-active',
    IdAnnounce: 'ks-announce'
  };
  var form = null;
  var asyncHeaders = {};
  asyncHeaders[W.HeaderAsync] = '1';
  var queue = [];
  var running = false;
  var leaving = false;   // a full submit is on its way: keys wait for the new page
  var afterQueue = null;  // a key press that waits for the asynchronous answers before it
  var FocusKey = 'ks-focus';

  function body() { return document.body; }

  // A selector for the elements that carry the attribute.
  function has(attr) { return '[' + attr + ']'; }

  function lock(on) {
    body().classList.toggle('ks-busy', !!on);
  }

  // Whether the person changed a value since the server last rendered it: a post from a page
  // the session has moved past is refused, and the notice then says what was lost.
  function edited() {
    var els = form.elements;
    for (var i = 0; i < els.length; i++) {
      var el = els[i], tag = el.tagName;
      if (tag === 'INPUT') {
        if (el.type === 'checkbox' || el.type === 'radio') {
          if (el.checked !== el.defaultChecked) return true;
        } else if (!/^(hidden|button|submit|reset|image|file)$/.test(el.type) && el.value !== el.defaultValue) {
          return true;
        }
      } else if (tag === 'TEXTAREA') {
        if (el.value !== el.defaultValue) return true;
      } else if (tag === 'SELECT') {
        var def = -1;
        for (var j = 0; j < el.options.length; j++) {
          if (el.multiple && el.options[j].selected !== el.options[j].defaultSelected) return true;
          if (el.options[j].defaultSelected) def = j;
        }
        // A one-line list without a marked option shows its first.
        if (def < 0 && !el.multiple && el.size <= 1 && el.options.length) def = 0;
        if (!el.multiple && el.selectedIndex !== def) return true;
      }
    }
    return false;
  }

  function fields(control, kind, params, async, confirmed) {
    var data = new URLSearchParams(new FormData(form));
    data.set(W.FieldEvent, control);
    data.set(W.FieldKind, kind);
    if (async) data.set(W.FieldAsync, '1');
    if (edited()) data.set(W.FieldEdited, '1');
    if (confirmed) data.set(W.FieldConfirm, confirmed);
    (params || []).forEach(function (p) { data.append(W.FieldParam, p); });
    return data;
  }

  // Checks required edits the way the browser does; false when one is empty.
  function validate() {
    var inputs = form.querySelectorAll('input[required]');
    for (var i = 0; i < inputs.length; i++) inputs[i].classList.add('ks-checked');
    return form.reportValidity();
  }

  function submitFull(control, kind, params, confirmed) {
    var data = fields(control, kind, params, false, confirmed);
    // Post as a real form so the browser navigates (and follows the redirect to the page).
    var f = document.createElement('form');
    f.method = 'post';
    f.action = form.action;
    f.style.display = 'none';
    data.forEach(function (value, name) {
      var i = document.createElement('input');
      i.type = 'hidden';
      i.name = name;
      i.value = value;
      f.appendChild(i);
    });
    document.body.appendChild(f);
    if (body().hasAttribute(W.AttrLockSubmit)) lock(true);
    leaving = true;
    rememberFocus();
    f.submit();
  }

  // Names the focused element so that it can be found again in a new rendering: by id, or a
  // tree item or tab by its control and name.
  function focusKey(el) {
    if (!el || el === document.body || !form || !form.contains(el)) return null;
    if (el.id) return { id: el.id };
    var li = el.closest('li' + has(W.AttrItem)), tree = el.closest(has(W.AttrTree));
    if (li && tree && tree.id) return { id: tree.id, item: li.getAttribute(W.AttrItem) };
    var tabs = el.closest(has(W.AttrTabs));
    if (tabs && tabs.id && el.classList.contains(W.ClassTab)) return { id: tabs.id, page: el.getAttribute(W.AttrPage) };
    // A radio group's button, by the group (its name) and its value: choosing one may submit.
    if (el.type === 'radio' && el.name && document.getElementById(el.name)) return { id: el.name, value: el.value };
    return null;
  }

  // A tree's item by its name.
  function itemOf(tree, name) {
    return tree.querySelector('li[' + W.AttrItem + '="' + CSS.escape(name) + '"]');
  }

  function findByKey(key) {
    if (!key) return null;
    var el = key.id ? document.getElementById(key.id) : null;
    if (key.item !== undefined) {
      var li = el && itemOf(el, key.item);
      return li && li.querySelector(':scope > .' + W.ClassCaption);
    }
    if (key.page !== undefined)
      return el && el.querySelector(':scope > .' + W.ClassTabStrip + ' > ' + has(W.AttrPage) + '[' + W.AttrPage + '="' + key.page + '"]');
    if (key.value !== undefined)
      return el && el.querySelector('input[type=radio][value="' + CSS.escape(key.value) + '"]');
    return el;
  }

  function focusQuietly(el) {
    if (!el || el.disabled || typeof el.focus !== 'function') return false;
    if (el.classList.contains(W.ClassCaption) || el.classList.contains(W.ClassTab)) moveStop(el);
    el.focus();
    return document.activeElement === el;
  }

  // The forms the session went through, each with where the keyboard left it: closing a
  // dialog comes back to the form below it, and to the control that opened the dialog.
  function focusStack() {
    try { return JSON.parse(sessionStorage.getItem(FocusKey) || '[]') || []; } catch (e) { return []; }
  }

  function rememberFocus() {
    try {
      var stack = focusStack();
      if (!stack.length || stack[stack.length - 1].form !== pageClass()) stack.push({ form: pageClass() });
      stack[stack.length - 1].key = focusKey(document.activeElement);
      sessionStorage.setItem(FocusKey, JSON.stringify(stack.slice(-20)));
    } catch (e) {}
  }

  // A new page puts the focus where the person needs it: on the field the server names (one
  // in error), else where the keyboard left this form (the same form again, or back from a
  // dialog), else on the form's active control or its first field.
  function placeFocus() {
    var here = pageClass(), stack = focusStack(), at = -1;
    for (var i = stack.length - 1; i >= 0; i--) if (stack[i].form === here) { at = i; break; }
    var left = at >= 0 ? stack[at].key : null;
    stack = at >= 0 ? stack.slice(0, at + 1) : stack.concat([{ form: here }]);
    try { sessionStorage.setItem(FocusKey, JSON.stringify(stack)); } catch (e) {}
    var named = body().getAttribute(W.AttrFocus);
    if (named && focusQuietly(focusable(document.getElementById(named)))) return;
    if (left && focusQuietly(findByKey(left))) return;
    var active = body().getAttribute(W.AttrActive);
    if (active && focusQuietly(focusable(document.getElementById(active)))) return;
    focusQuietly(firstField());
  }

  // The element of a control that takes the focus.
  function focusable(el) {
    if (!el) return null;
    if (el.matches('input, button, select, textarea, [tabindex]')) return el;
    return el.querySelector('input:not([type=hidden]), button, select, textarea, [tabindex]:not([tabindex="-1"])');
  }

  function isFree(el) {
    return !el.disabled && !el.readOnly && shown(el) && !el.closest('[hidden]');
  }

  // The form's first edit, else its first control one can act on.
  function firstField() {
    var page = document.getElementById(W.IdPage);
    if (!page) return null;
    var edits = page.querySelectorAll('input:not([type=hidden]):not([type=checkbox]):not([type=radio]), textarea, select');
    for (var i = 0; i < edits.length; i++) if (isFree(edits[i])) return edits[i];
    var any = page.querySelectorAll('input:not([type=hidden]), button, select, textarea, [tabindex="0"]');
    for (var j = 0; j < any.length; j++) if (isFree(any[j])) return any[j];
    return null;
  }

  // Reads a text out through the page's live region; the same text twice is read twice.
  function announce(text) {
    var region = document.getElementById(W.IdAnnounce);
    if (!region || !text) return;
    region.textContent = '';
    setTimeout(function () { region.textContent = text; }, 100);
  }

  function liveTexts(root) {
    var texts = [];
    root.querySelectorAll('[role=status], [role=alert]').forEach(function (el) {
      if (el.id !== W.IdAnnounce && el.textContent.trim()) texts.push(el.textContent.trim());
    });
    if (root.matches && root.matches('#' + W.IdPage + ' [role=status]') && root.textContent.trim()) texts.push(root.textContent.trim());
    return texts;
  }

  // The whole page fits a narrow window: the fixed layout is scaled down, never cut off.
  function fit() {
    var page = document.getElementById(W.IdPage);
    if (!page) return;
    var width = parseFloat(page.style.width) || 0;
    var room = document.documentElement.clientWidth;
    page.style.zoom = width > 0 && room > 0 && room < width ? String(room / width) : '';
  }

  function pageClass() {
    var p = document.getElementById(W.IdPage);
    return p ? p.className : '';
  }

  function replaceControl(id, html) {
    var old = document.getElementById(id);
    if (!old) return;
    var active = document.activeElement;
    var focusId = null, focusAt = null, start = null, end = null, dir = null;
    if (active && old.contains(active)) {
      focusAt = focusKey(active);
      if (active.id) focusId = active.id;
      try { start = active.selectionStart; end = active.selectionEnd; dir = active.selectionDirection; } catch (e) {}
    }
    var tpl = document.createElement('template');
    tpl.innerHTML = html;
    var fresh = tpl.content.firstElementChild;
    if (!fresh) return;
    keepState(old, fresh);
    var said = old.textContent;
    old.replaceWith(fresh);
    if (fresh.textContent !== said) liveTexts(fresh).forEach(announce);
    scrollTrees(fresh.parentElement);
    fixStops(fresh.parentElement || fresh);
    if (focusId) {
      var el = document.getElementById(focusId);
      if (el && !el.disabled) {
        el.focus();
        if (start !== null) { try { el.setSelectionRange(start, end, dir || 'none'); } catch (e) {} }
      }
    } else if (focusAt) {
      focusQuietly(findByKey(focusAt));
    }
  }

  // Hooks for state the browser keeps of its own; the tree and tab state is posted, so the
  // server renders it already.
  function keepState(old, fresh) {
    var hook = window.ksKeepState;
    if (hook) hook(old, fresh);
  }

  // Trees: expanding and collapsing happen here; the tree's hidden field carries the collapsed
  // items to the server with the next post.
  function toggleItem(li) {
    var collapsed = li.classList.toggle(W.ClassCollapsed);
    var caption = li.querySelector(':scope > .' + W.ClassCaption);
    if (caption) caption.setAttribute('aria-expanded', collapsed ? 'false' : 'true');
    var img = li.querySelector(':scope > img' + has(W.AttrOpen));
    if (img) img.src = img.getAttribute(collapsed ? W.AttrClosed : W.AttrOpen) || img.src;
    var tree = li.closest(has(W.AttrTree));
    var field = tree && tree.querySelector(':scope > input[type=hidden]');
    if (!field) return;
    var names = [];
    tree.querySelectorAll('li.' + W.ClassCollapsed).forEach(function (c) {
      names.push(c.getAttribute(W.AttrItem));
    });
    field.value = names.join('\n');
  }

  // Brings the tree's item to scroll to into view, when it is out of it.
  function scrollTree(tree) {
    var name = tree.getAttribute(W.AttrScroll), li = name && itemOf(tree, name);
    if (!li) return;
    // Where the item sits in the tree's scrolled content, whatever its offset parent is.
    var top = li.getBoundingClientRect().top - tree.getBoundingClientRect().top -
              tree.clientTop + tree.scrollTop;
    if (top < tree.scrollTop || top > tree.scrollTop + tree.clientHeight - 16)
      tree.scrollTop = Math.max(0, top - 16);
  }

  function scrollTrees(root) {
    (root || document).querySelectorAll(has(W.AttrScroll)).forEach(scrollTree);
  }

  // A tree or a tab strip is one tab stop: the element that carries it has the control's
  // tabindex. A tree's other captions have none until the focus has been on them (-1), so a
  // large tree's page stays small. Moving the focus moves the stop.
  function stopGroup(el) {
    if (el.classList.contains(W.ClassTab)) return el.parentElement.querySelectorAll(':scope > .' + W.ClassTab + '[tabindex]');
    var tree = el.closest(has(W.AttrTree));
    return tree ? tree.querySelectorAll('.' + W.ClassCaption + '[tabindex]') : [];
  }

  function moveStop(to) {
    var group = stopGroup(to), index = null;
    group.forEach(function (e) { if (e.tabIndex >= 0) index = e.getAttribute('tabindex'); });
    if (index === null) return;
    group.forEach(function (e) { if (e !== to) e.setAttribute('tabindex', '-1'); });
    to.setAttribute('tabindex', index);
  }

  function shown(el) { return el.offsetParent !== null || el.getClientRects().length > 0; }

  // A stop on a hidden item (inside a collapsed folder) moves to the first that shows.
  function fixStops(root) {
    (root || document).querySelectorAll(has(W.AttrTree)).forEach(function (tree) {
      if (!shown(tree)) return;
      var stop = null;
      tree.querySelectorAll('.' + W.ClassCaption + '[tabindex]').forEach(function (c) { if (c.tabIndex >= 0) stop = c; });
      var first = firstItem(tree);
      // The item with the stop may be one a search or the page's window left out.
      if (!stop && first && tree.hasAttribute(W.AttrClick)) {
        first.querySelector(':scope > .' + W.ClassCaption).setAttribute('tabindex', '0');
        return;
      }
      if (!stop || shown(stop)) return;
      if (first) moveStop(first.querySelector(':scope > .' + W.ClassCaption));
    });
  }

  // Moving through the items that show, in the order they show, without visiting the others: a
  // tree may hold many thousand.
  function openFolder(li) { return !li.classList.contains(W.ClassCollapsed) && li.querySelector(':scope > ul > li'); }
  function lastShown(li) {
    while (openFolder(li)) li = li.querySelector(':scope > ul').lastElementChild;
    return li;
  }
  function firstItem(tree) { return tree.querySelector(':scope > ul > li'); }
  function nextItem(li) {
    var child = openFolder(li);
    if (child) return child;
    for (; li; li = li.parentElement.closest('li' + has(W.AttrItem)))
      if (li.nextElementSibling) return li.nextElementSibling;
    return null;
  }
  function priorItem(li) {
    if (li.previousElementSibling) return lastShown(li.previousElementSibling);
    return li.parentElement.closest('li' + has(W.AttrItem));
  }
  function captionOf(li) { return li ? li.querySelector(':scope > .' + W.ClassCaption) : null; }

  // Up and Down move the selection (as a click does), Left collapses or goes to the parent,
  // Right expands or goes to the first child, Enter and Space click the item.
  function treeKey(ev, caption) {
    var tree = caption.closest(has(W.AttrTree));
    var li = caption.parentElement;
    var target = null;
    switch (ev.key) {
      case 'ArrowDown':
      case 'ArrowUp':
      case 'PageDown':
      case 'PageUp': {
        ev.preventDefault();
        var down = ev.key === 'ArrowDown' || ev.key === 'PageDown';
        var steps = ev.key.indexOf('Page') === 0 ? pageSteps(tree, caption) : 1;
        moveBy(tree, li, down, steps, steps > 1);
        return;
      }
      case 'Home':
      case 'End': {
        ev.preventDefault();
        var end = ev.key === 'End';
        var go = function () {
          var t = document.getElementById(tree.id) || tree;
          var top = t.querySelector(':scope > ul');
          var at = end ? captionOf(top.lastElementChild && lastShown(top.lastElementChild)) : captionOf(firstItem(t));
          if (at) { focusQuietly(at); activate(at); }
        };
        if (end ? moreAfter(tree) : moreBefore(tree)) fetchItems(tree, end ? W.FetchLast : W.FetchFirst, go);
        else go();
        return;
      }
      case 'ArrowRight': {
        var toggle = li.querySelector(':scope > .' + W.ClassToggle);
        ev.preventDefault();
        if (toggle && li.classList.contains(W.ClassCollapsed)) { toggleItem(li); return; }
        var child = li.querySelector(':scope > ul > li > .' + W.ClassCaption);
        if (child) { focusQuietly(child); activate(child); }
        return;
      }
      case 'ArrowLeft': {
        ev.preventDefault();
        if (li.querySelector(':scope > .' + W.ClassToggle) && !li.classList.contains(W.ClassCollapsed)) {
          toggleItem(li);
          return;
        }
        var up = li.parentElement.closest('li' + has(W.AttrItem));
        if (up) { target = up.querySelector(':scope > .' + W.ClassCaption); break; }
        return;
      }
      case 'Enter':
      case ' ':
        ev.preventDefault();
        activate(caption);
        return;
      default:
        return;
    }
    ev.preventDefault();
    if (!target) return;
    focusQuietly(target);
    activate(target);
  }

  // A tree that holds a window of its items: whether there are more beyond each end, by the
  // positions its top items carry.
  function topCaption(tree, last) {
    var top = tree.querySelector(':scope > ul');
    var li = top && (last ? top.lastElementChild : top.firstElementChild);
    return li ? captionOf(li) : null;
  }
  function moreAfter(tree) {
    var c = tree.hasAttribute(W.AttrFetch) && topCaption(tree, true);
    return !!c && Number(c.getAttribute('aria-posinset')) < Number(c.getAttribute('aria-setsize'));
  }
  function moreBefore(tree) {
    var c = tree.hasAttribute(W.AttrFetch) && topCaption(tree, false);
    return !!c && Number(c.getAttribute('aria-posinset')) > 1;
  }
  // Asks the server for more items, once at a time per tree; then runs after the answer.
  function fetchItems(tree, to, then) {
    if (tree.ksFetching) return;
    tree.ksFetching = true;
    postAsync(tree.id, W.KindFetch, [W.ParamFetch + to], undefined, function () {
      tree.ksFetching = false;
      if (then) then();
    });
  }
  // Rows that fit the tree's box: what PageDown moves by.
  function pageSteps(tree, caption) {
    var h = caption.getBoundingClientRect().height || 16;
    return Math.max(1, Math.floor(tree.clientHeight / h) - 1);
  }
  // Moves the selection by steps items, fetching more when the tree has them; a page key stops
  // at the last item there is.
  function moveBy(tree, li, down, steps, toEnd) {
    var at = li;
    for (var i = 0; i < steps; i++) {
      var n = down ? nextItem(at) : priorItem(at);
      if (!n) break;
      at = n;
    }
    var rest = steps - i, name = at.getAttribute(W.AttrItem);
    if (rest > 0 && (down ? moreAfter(tree) : moreBefore(tree))) {
      if (at !== li) { focusQuietly(captionOf(at)); }
      fetchItems(tree, down ? W.FetchNext : W.FetchPrior, function () {
        var t = document.getElementById(tree.id);
        var from = t && itemOf(t, name);
        if (from) moveBy(t, from, down, rest, toEnd);
      });
      return;
    }
    if (at === li && !(toEnd && i > 0)) return;
    var c = captionOf(at);
    focusQuietly(c);
    activate(c);
  }
  // Scrolling near an end of what a tree holds fetches more.
  function onTreeScroll(ev) {
    var tree = ev.target;
    if (!tree.hasAttribute || !tree.hasAttribute(W.AttrFetch) || leaving) return;
    var margin = tree.clientHeight;
    if (tree.scrollTop + tree.clientHeight >= tree.scrollHeight - margin && moreAfter(tree))
      fetchItems(tree, W.FetchNext);
    else if (tree.scrollTop <= 0 && moreBefore(tree))
      fetchItems(tree, W.FetchPrior);
  }

  // What a click on the element does (a tree's caption clicks as its tree says).
  function activate(el) {
    if (el.hasAttribute(W.AttrClick) || el.classList.contains(W.ClassCaption)) el.click();
  }

  // Left and Right move between the tabs, Home and End to the first and last; Enter and Space
  // show the focused tab's page, as a click does.
  function tabKey(ev, tab) {
    var tabs = Array.prototype.filter.call(tab.parentElement.querySelectorAll(':scope > .' + W.ClassTab),
                                           function (t) { return !t.hasAttribute(W.AttrDisabled); });
    var i = tabs.indexOf(tab), target = null;
    switch (ev.key) {
      case 'ArrowRight': target = tabs[(i + 1) % tabs.length]; break;
      case 'ArrowLeft': target = tabs[(i - 1 + tabs.length) % tabs.length]; break;
      case 'Home': target = tabs[0]; break;
      case 'End': target = tabs[tabs.length - 1]; break;
      case 'Enter':
      case ' ':
        ev.preventDefault();
        switchTab(tab);
        return;
      default:
        return;
    }
    ev.preventDefault();
    if (target) focusQuietly(target);
  }

  // Tabs: switching shows another page; the hidden field tells the server which one.
  function switchTab(tab) {
    if (tab.hasAttribute(W.AttrDisabled)) return;
    var control = tab.closest(has(W.AttrTabs));
    var index = tab.getAttribute(W.AttrPage);
    control.querySelectorAll(':scope > .' + W.ClassTabStrip + ' > .' + W.ClassTab).forEach(function (t) {
      var on = t === tab;
      t.classList.toggle(W.ClassTabActive, on);
      t.setAttribute('aria-selected', on ? 'true' : 'false');
      t.setAttribute('style', t.getAttribute(on ? W.AttrActiveStyle : W.AttrInactiveStyle) || '');
    });
    control.querySelectorAll(':scope > ' + has(W.AttrPage)).forEach(function (p) {
      p.hidden = p.getAttribute(W.AttrPage) !== index;
    });
    var field = control.querySelector(':scope > input[type=hidden]');
    if (field) field.value = index;
  }

  // An answer that only shows a message.
  function alertOnly(text) {
    var a = {};
    a[W.AnswerAlert] = text;
    return a;
  }

  function element(html) {
    var tpl = document.createElement('template');
    tpl.innerHTML = html;
    return tpl.content.firstElementChild;
  }

  // The changed items of a tree: each item's own element set anew (its children stay), new
  // items appended under their parents, removed ones taken out with their children.
  function updateItems(u) {
    var tree = document.getElementById(u[W.AnswerId]);
    if (!tree) return;
    var active = document.activeElement;
    var focusAt = active && tree.contains(active) ? focusKey(active) : null;
    u[W.AnswerItems].forEach(function (op) {
      var li, fresh, list;
      if (op[W.ItemSet] !== undefined) {
        li = itemOf(tree, op[W.ItemSet]);
        fresh = element(op[W.AnswerHtml]);
        if (!li || !fresh) return;
        list = li.querySelector(':scope > ul');
        if (list) fresh.appendChild(list);
        li.replaceWith(fresh);
      } else if (op[W.ItemAdd] !== undefined) {
        var parent = op[W.ItemAdd] === null ? null : itemOf(tree, op[W.ItemAdd]);
        list = parent ? parent.querySelector(':scope > ul') : tree.querySelector(':scope > ul');
        if (!list && parent) {
          list = parent.appendChild(document.createElement('ul'));
          list.setAttribute('role', 'group');
        }
        fresh = element(op[W.AnswerHtml]);
        if (list && fresh) list.appendChild(fresh);
      } else if (op[W.ItemDel] !== undefined) {
        li = itemOf(tree, op[W.ItemDel]);
        if (!li) return;
        list = li.parentElement;
        li.remove();
        // A folder that lost its last child has no list left.
        if (!list.firstElementChild && list.parentElement.matches('li')) list.remove();
      }
    });
    if (u[W.AnswerScroll] !== undefined) {
      tree.setAttribute(W.AttrScroll, u[W.AnswerScroll]);
      scrollTree(tree);
    }
    fixStops(tree.parentElement || tree);
    if (focusAt && !tree.contains(document.activeElement)) focusQuietly(findByKey(focusAt));
  }

  function applyAnswer(a) {
    var updates = a[W.AnswerUpdates], title = a[W.AnswerTitle], message = a[W.AnswerAlert];
    if (updates) updates.forEach(function (u) {
      if (u[W.AnswerItems]) updateItems(u); else replaceControl(u[W.AnswerId], u[W.AnswerHtml]);
    });
    if (typeof title === 'string') document.title = title;
    if (message) window.alert(message);
    if (a[W.AnswerReload]) {
      leaving = true;
      rememberFocus();
      window.location.replace('/');
      return true;
    }
    return false;
  }

  function pump() {
    if (running || queue.length === 0) return;
    var job = queue.shift();
    running = true;
    body().classList.add('ks-busy-async');
    var data = fields(job.control, job.kind, job.params, true, job.confirmed);
    fetch(form.action, {
      method: 'POST', body: data, credentials: 'same-origin',
      headers: asyncHeaders
    }).then(function (r) {
      return r.text().then(function (t) {
        var a = null;
        try { a = JSON.parse(t); } catch (e) { a = alertOnly(t || ('Error ' + r.status)); }
        if (!r.ok && a && a[W.AnswerError]) a = alertOnly(a[W.AnswerError]);
        return a;
      });
    }).then(function (a) {
      var leaving = applyAnswer(a || {});
      if (leaving) queue = [];
      else if (job.then) job.then();
    }).catch(function (e) {
      window.alert('The server cannot be reached: ' + e.message);
    }).then(function () {
      running = false;
      body().classList.remove('ks-busy-async');
      pump();
      if (!running && queue.length === 0 && afterQueue) {
        var press = afterQueue;
        afterQueue = null;
        if (!leaving) press();
      }
    });
  }

  function postAsync(control, kind, params, confirmed, then) {
    queue.push({ control: control, kind: kind, params: params, confirmed: confirmed, then: then });
    pump();
  }

  // Runs an event of a control: mode W.ModeAsync asynchronous, otherwise a full submit.
  // confirmed: the question the person answered yes to, which the server checks.
  function fire(control, kind, mode, params, confirmed) {
    if (mode === W.ModeAsync) postAsync(control, kind, params, confirmed);
    else submitFull(control, kind, params, confirmed);
  }

  function controlId(el) {
    return el.getAttribute(W.AttrFor) || el.getAttribute('name') || el.id;
  }

  function onClick(ev) {
    if (leaving) { ev.preventDefault(); return; }
    var toggle = ev.target.closest('.' + W.ClassToggle);
    if (toggle && form.contains(toggle)) { toggleItem(toggle.parentElement); return; }
    var tab = ev.target.closest('.' + W.ClassTab);
    if (tab && form.contains(tab)) { switchTab(tab); return; }
    // A tree's captions click as the tree says (its mode); the item is the caption's list
    // element. Elsewhere in a tree a click does nothing.
    var tree = ev.target.closest(has(W.AttrTree));
    if (tree && form.contains(tree)) {
      var caption = ev.target.closest('.' + W.ClassCaption), li = caption && caption.closest('li' + has(W.AttrItem));
      var how = tree.getAttribute(W.AttrClick);
      if (!li || !how) return;
      // The keyboard goes on from the clicked item.
      focusQuietly(caption);
      fire(tree.id, W.KindItem, how, [W.ParamItem + li.getAttribute(W.AttrItem)]);
      return;
    }
    var el = ev.target.closest(has(W.AttrClick));
    if (!el || !form.contains(el) || el.disabled) return;
    var confirmText = el.getAttribute(W.AttrConfirm);
    if (confirmText !== null && !window.confirm(confirmText)) { ev.preventDefault(); return; }
    var mode = el.getAttribute(W.AttrClick);
    if (mode === W.ModeFull && el.tagName === 'BUTTON' && !el.hasAttribute(W.AttrNoValidate) && !validate()) return;
    var params = [];
    var item = el.getAttribute(W.AttrParam);
    if (item !== null) params.push(item);
    fire(controlId(el), el.getAttribute(W.AttrKind) || W.KindClick, mode, params, confirmText);
  }

  function onKeyUp(ev) {
    var el = ev.target;
    if (!el.hasAttribute || !el.hasAttribute(W.AttrKeyUp) || el.readOnly) return;
    fire(controlId(el), W.KindKeyUp, el.getAttribute(W.AttrKeyUp), []);
  }

  // The nearest button marked with attr that can be pressed: the edit's own region first.
  function nearestButton(from, attr) {
    for (var box = from.parentElement; box && form.contains(box); box = box.parentElement) {
      var found = null;
      box.querySelectorAll('button' + has(attr)).forEach(function (b) {
        if (!found && !b.disabled && b.offsetParent !== null) found = b;
      });
      if (found) return found;
    }
    return null;
  }

  // Enter in a one-line edit presses the default button, Escape the cancel button; the arrow
  // keys move in trees and between tabs.
  function onKeyDown(ev) {
    if (ev.isComposing || ev.altKey || ev.ctrlKey || ev.metaKey || ev.shiftKey) return;
    var el = ev.target;
    if (leaving) {
      if (ev.key !== 'Tab') ev.preventDefault();
      return;
    }
    // Escape cancels the dialog from wherever the keyboard is, a tree or a tab too.
    if (ev.key !== 'Escape') {
      if (el.classList && el.classList.contains(W.ClassCaption) && el.closest(has(W.AttrTree))) { treeKey(ev, el); return; }
      if (el.classList && el.classList.contains(W.ClassTab)) { tabKey(ev, el); return; }
    }
    var attr;
    if (ev.key === 'Enter') {
      if (el.tagName !== 'INPUT' || /^(checkbox|radio|button|submit|reset|file)$/.test(el.type)) return;
      attr = W.AttrDefault;
    } else if (ev.key === 'Escape') {
      attr = W.AttrCancel;
    } else {
      return;
    }
    // The answers to the key-ups before it may enable the button first (Login waits for a name).
    if (running || queue.length) {
      ev.preventDefault();
      afterQueue = function () { var b = nearestButton(el, attr); if (b) b.click(); };
      return;
    }
    var bt = nearestButton(el, attr);
    if (!bt) return;
    ev.preventDefault();
    bt.click();
  }

  function onChange(ev) {
    var el = ev.target;
    if (!el.hasAttribute || !el.hasAttribute(W.AttrChange) || el.readOnly) return;
    fire(controlId(el), W.KindChange, el.getAttribute(W.AttrChange), []);
  }

  function start() {
    form = document.getElementById(W.IdForm);
    if (!form) return;
    // Enter in an edit must not post the page without an event.
    form.addEventListener('submit', function (ev) { ev.preventDefault(); });
    form.addEventListener('click', onClick);
    form.addEventListener('keyup', onKeyUp);
    form.addEventListener('keydown', onKeyDown);
    form.addEventListener('change', onChange);
    form.addEventListener('scroll', onTreeScroll, true);
    // With the focus on no control, Escape still cancels: the form's cancel button that shows.
    document.addEventListener('keydown', function (ev) {
      if (ev.key !== 'Escape' || ev.defaultPrevented || leaving || form.contains(ev.target)) return;
      var bt = null;
      form.querySelectorAll('button' + has(W.AttrCancel)).forEach(function (b) {
        if (!bt && !b.disabled && b.offsetParent !== null) bt = b;
      });
      if (bt) { ev.preventDefault(); bt.click(); }
    });
    form.addEventListener('focusin', function (ev) {
      var el = ev.target;
      if (el.classList && (el.classList.contains(W.ClassCaption) || el.classList.contains(W.ClassTab))) moveStop(el);
    });
    body().classList.remove(W.ClassLocked);
    fit();
    window.addEventListener('resize', fit);
    scrollTrees(document);
    fixStops(document);
    placeFocus();
    liveTexts(document.getElementById(W.IdPage) || document).forEach(announce);
    var alertText = body().getAttribute(W.AttrAlert);
    if (alertText) {
      body().removeAttribute(W.AttrAlert);
      setTimeout(function () { window.alert(alertText); }, 0);
    }
  }

  window.ks = { fire: fire };
  // Pages restored from the back-forward cache come back locked if a submit was running.
  window.addEventListener('pageshow', function (ev) {
    if (document.body) lock(false);
    if (ev.persisted) leaving = false;
  });
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
