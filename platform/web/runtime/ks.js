// Browser runtime of the web forms: posts events (full submits and asynchronous ones), applies
// asynchronous answers to the controls that changed, and locks the page while it waits.
(function () {
  'use strict';
  var form = null;
  var queue = [];
  var running = false;

  function body() { return document.body; }

  function lock(on) {
    body().classList.toggle('ks-busy', !!on);
  }

  function fields(control, kind, params, async) {
    var data = new URLSearchParams(new FormData(form));
    data.set('$event', control);
    data.set('$kind', kind);
    if (async) data.set('$async', '1');
    (params || []).forEach(function (p) { data.append('$param', p); });
    return data;
  }

  // Checks required edits the way the browser does; false when one is empty.
  function validate() {
    var inputs = form.querySelectorAll('input[required]');
    for (var i = 0; i < inputs.length; i++) inputs[i].classList.add('ks-checked');
    return form.reportValidity();
  }

  function submitFull(control, kind, params) {
    var data = fields(control, kind, params, false);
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
    if (body().hasAttribute('data-ks-lock-submit')) lock(true);
    f.submit();
  }

  function replaceControl(id, html) {
    var old = document.getElementById(id);
    if (!old) return;
    var active = document.activeElement;
    var focusId = null, start = null, end = null, dir = null;
    if (active && old.contains(active) && active.id) {
      focusId = active.id;
      try { start = active.selectionStart; end = active.selectionEnd; dir = active.selectionDirection; } catch (e) {}
    }
    var tpl = document.createElement('template');
    tpl.innerHTML = html;
    var fresh = tpl.content.firstElementChild;
    if (!fresh) return;
    keepState(old, fresh);
    old.replaceWith(fresh);
    scrollTrees(fresh.parentElement);
    if (focusId) {
      var el = document.getElementById(focusId);
      if (el && !el.disabled) {
        el.focus();
        if (start !== null) { try { el.setSelectionRange(start, end, dir || 'none'); } catch (e) {} }
      }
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
    var collapsed = li.classList.toggle('ks-collapsed');
    var img = li.querySelector(':scope > img[data-ks-open]');
    if (img) img.src = img.getAttribute(collapsed ? 'data-ks-closed' : 'data-ks-open') || img.src;
    var tree = li.closest('[data-ks-tree]');
    var field = tree && tree.querySelector(':scope > input[type=hidden]');
    if (!field) return;
    var names = [];
    tree.querySelectorAll('li.ks-collapsed').forEach(function (c) {
      names.push(c.getAttribute('data-ks-item'));
    });
    field.value = names.join('\n');
  }

  function scrollTrees(root) {
    (root || document).querySelectorAll('[data-ks-scroll]').forEach(function (tree) {
      var name = tree.getAttribute('data-ks-scroll');
      var items = tree.querySelectorAll('li[data-ks-item]');
      for (var i = 0; i < items.length; i++) {
        if (items[i].getAttribute('data-ks-item') === name) {
          var top = items[i].offsetTop - tree.offsetTop;
          if (top < tree.scrollTop || top > tree.scrollTop + tree.clientHeight - 16)
            tree.scrollTop = Math.max(0, top - 16);
          break;
        }
      }
    });
  }

  // Tabs: switching shows another page; the hidden field tells the server which one.
  function switchTab(tab) {
    if (tab.hasAttribute('data-ks-disabled')) return;
    var control = tab.closest('[data-ks-tabs]');
    var index = tab.getAttribute('data-ks-page');
    control.querySelectorAll(':scope > .ks-tabstrip > .ks-tab').forEach(function (t) {
      var on = t === tab;
      t.classList.toggle('ks-tab-active', on);
      t.setAttribute('style', t.getAttribute(on ? 'data-ks-active-style' : 'data-ks-inactive-style') || '');
    });
    control.querySelectorAll(':scope > [data-ks-page]').forEach(function (p) {
      p.hidden = p.getAttribute('data-ks-page') !== index;
    });
    var field = control.querySelector(':scope > input[type=hidden]');
    if (field) field.value = index;
  }

  function applyAnswer(a) {
    if (a.updates) a.updates.forEach(function (u) { replaceControl(u.id, u.html); });
    if (typeof a.title === 'string') document.title = a.title;
    if (a.alert) window.alert(a.alert);
    if (a.reload) { window.location.replace('/'); return true; }
    return false;
  }

  function pump() {
    if (running || queue.length === 0) return;
    var job = queue.shift();
    running = true;
    body().classList.add('ks-busy-async');
    var data = fields(job.control, job.kind, job.params, true);
    fetch(form.action, {
      method: 'POST', body: data, credentials: 'same-origin',
      headers: { 'X-KS-Async': '1' }
    }).then(function (r) {
      return r.text().then(function (t) {
        var a = null;
        try { a = JSON.parse(t); } catch (e) { a = { alert: t || ('Error ' + r.status) }; }
        if (!r.ok && a && a.error) a = { alert: a.error };
        return a;
      });
    }).then(function (a) {
      var leaving = applyAnswer(a || {});
      if (leaving) queue = [];
    }).catch(function (e) {
      window.alert('The server cannot be reached: ' + e.message);
    }).then(function () {
      running = false;
      body().classList.remove('ks-busy-async');
      pump();
    });
  }

  function postAsync(control, kind, params) {
    queue.push({ control: control, kind: kind, params: params });
    pump();
  }

  // Runs an event of a control: mode "a" asynchronous, "f" a full submit.
  function fire(control, kind, mode, params) {
    if (mode === 'a') postAsync(control, kind, params); else submitFull(control, kind, params);
  }

  function controlId(el) {
    return el.getAttribute('data-ks-for') || el.getAttribute('name') || el.id;
  }

  function onClick(ev) {
    var toggle = ev.target.closest('.ks-toggle');
    if (toggle && form.contains(toggle)) { toggleItem(toggle.parentElement); return; }
    var tab = ev.target.closest('.ks-tab');
    if (tab && form.contains(tab)) { switchTab(tab); return; }
    var el = ev.target.closest('[data-ks-click]');
    if (!el || !form.contains(el) || el.disabled) return;
    var confirmText = el.getAttribute('data-ks-confirm');
    if (confirmText !== null && !window.confirm(confirmText)) { ev.preventDefault(); return; }
    var mode = el.getAttribute('data-ks-click');
    if (mode === 'f' && el.tagName === 'BUTTON' && !el.hasAttribute('data-ks-novalidate') && !validate()) return;
    var params = [];
    var item = el.getAttribute('data-ks-param');
    if (item !== null) params.push(item);
    fire(controlId(el), el.getAttribute('data-ks-kind') || 'click', mode, params);
  }

  function onKeyUp(ev) {
    var el = ev.target;
    if (!el.hasAttribute || !el.hasAttribute('data-ks-keyup') || el.readOnly) return;
    fire(controlId(el), 'keyup', el.getAttribute('data-ks-keyup'), []);
  }

  function onChange(ev) {
    var el = ev.target;
    if (!el.hasAttribute || !el.hasAttribute('data-ks-change') || el.readOnly) return;
    fire(controlId(el), 'change', el.getAttribute('data-ks-change'), []);
  }

  function start() {
    form = document.getElementById('ks-form');
    if (!form) return;
    // Enter in an edit must not post the page without an event.
    form.addEventListener('submit', function (ev) { ev.preventDefault(); });
    form.addEventListener('click', onClick);
    form.addEventListener('keyup', onKeyUp);
    form.addEventListener('change', onChange);
    body().classList.remove('ks-locked');
    scrollTrees(document);
    var alertText = body().getAttribute('data-ks-alert');
    if (alertText) {
      body().removeAttribute('data-ks-alert');
      setTimeout(function () { window.alert(alertText); }, 0);
    }
  }

  window.ks = { fire: fire };
  // Pages restored from the back-forward cache come back locked if a submit was running.
  window.addEventListener('pageshow', function () { if (document.body) lock(false); });
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
