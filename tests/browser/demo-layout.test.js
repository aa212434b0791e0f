// SPDX-License-Identifier: MIT
// Every form of the demo and its dialogs in headless Chromium at 1280x900: no control's text or
// picture runs outside its box, and no two controls side by side overlap. With KS_PICTURES set
// to a folder, a PNG of every form (the page down to its last control) is saved there too;
// tools/refresh-pictures takes the README's from there.
// Usage: node demo-layout.test.js path/to/secdemo [FONT_DIR]
// With FONT_DIR the browser sees only the fonts in it (as a machine without the layouts' fonts),
// so the page must bring its own.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { run, startDemo, submit, clickAsync, ready, assert, axeFindings } = require('./lib/harness');
const { totp } = require('./lib/totp');

const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'secdemo-layout-'));
if (process.argv[3]) {
  const conf = path.join(dataDir, 'fonts.conf');
  fs.writeFileSync(conf, `<?xml version="1.0"?>\n<fontconfig><dir>${process.argv[3]}</dir>` +
                         `<cachedir>${path.join(dataDir, 'fc-cache')}</cachedir></fontconfig>\n`);
  process.env.FONTCONFIG_FILE = conf;
}

// The security dialog's trees click asynchronously.
async function clickItem(page, tree, caption) {
  await clickAsync(page, `#${tree} a.ks-caption >> text="${caption}"`);
}

async function tab(page, title) {
  await page.click(`.ks-tab >> text="${title}"`);
}

// What is wrong with the shown page's layout, one line per fault.
function layoutFaults() {
  const faults = [];
  const isControl = (el) => el.id && Array.from(el.classList).some((c) => c.startsWith('TIW'));
  const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  const controls = Array.from(document.querySelectorAll('#ks-page [id]')).filter(
      (el) => isControl(el) && shown(el));
  const name = (el) => `${el.id}${el.textContent.trim() ? ` "${el.textContent.trim().slice(0, 30)}"` : ''}`;

  // The control's inside: its border box less the borders (what overflow clips to).
  function inside(el) {
    const r = el.getBoundingClientRect();
    const left = r.left + el.clientLeft, top = r.top + el.clientTop;
    return { left, top, right: left + el.clientWidth, bottom: top + el.clientHeight };
  }
  // Text and pictures of the control itself; controls inside it are checked on their own.
  function contentRects(el) {
    const rects = [];
    const walk = (node) => {
      for (const child of node.childNodes) {
        if (child.nodeType === Node.TEXT_NODE && child.textContent.trim()) {
          const range = document.createRange();
          range.selectNodeContents(child);
          rects.push(...range.getClientRects());
        } else if (child.nodeType === Node.ELEMENT_NODE && !isControl(child) && shown(child)) {
          if (child.matches('img, input[type=radio], input[type=checkbox]'))
            rects.push(child.getBoundingClientRect());
          walk(child);
        }
      }
    };
    walk(el);
    return rects;
  }

  const slack = 0.5;
  for (const el of controls) {
    // A tree scrolls what it cannot show, by design.
    if (el.hasAttribute('data-ks-tree')) continue;
    const box = inside(el);
    for (const r of contentRects(el)) {
      if (r.width === 0 && r.height === 0) continue;
      if (r.left < box.left - slack || r.right > box.right + slack ||
          r.top < box.top - slack || r.bottom > box.bottom + slack) {
        faults.push(`${name(el)}: content ${Math.round(r.left)}..${Math.round(r.right)} x ` +
                    `${Math.round(r.top)}..${Math.round(r.bottom)} outside its box ` +
                    `${Math.round(box.left)}..${Math.round(box.right)} x ` +
                    `${Math.round(box.top)}..${Math.round(box.bottom)}`);
        break;
      }
    }
    if (el.matches('input:not([type=checkbox]):not([type=radio]), select')) {
      // An edit must be tall enough for a line of its font.
      const cs = getComputedStyle(el);
      const probe = document.createElement('span');
      probe.style.font = cs.font;
      probe.style.lineHeight = 'normal';
      probe.textContent = 'Ag';
      document.body.appendChild(probe);
      const line = probe.getBoundingClientRect().height;
      probe.remove();
      const room = el.clientHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom);
      if (room + slack < line) faults.push(`${name(el)}: ${room}px of height for a ${line}px line`);
    } else if (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1) {
      faults.push(`${name(el)}: scrolls ${el.scrollWidth}x${el.scrollHeight} in ` +
                  `${el.clientWidth}x${el.clientHeight}`);
    }
  }

  // Controls of one container must not cover each other; a shared 1-pixel border is the design.
  const byParent = new Map();
  for (const el of controls) {
    let p = el.parentElement;
    while (p && !isControl(p) && p.id !== 'ks-page') p = p.parentElement;
    if (!byParent.has(p)) byParent.set(p, []);
    byParent.get(p).push(el);
  }
  for (const siblings of byParent.values()) {
    for (let i = 0; i < siblings.length; i++) {
      for (let j = i + 1; j < siblings.length; j++) {
        const a = siblings[i].getBoundingClientRect(), b = siblings[j].getBoundingClientRect();
        const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
        const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
        if (w > 1 + slack && h > 1 + slack)
          faults.push(`${name(siblings[i])} and ${name(siblings[j])} overlap by ` +
                      `${Math.round(w)}x${Math.round(h)}`);
      }
    }
  }
  return faults;
}

// The forms as a user reaches them, in one session: each step brings the page to a form (or a
// tab of one) and names it.
async function login(page, name, password) {
  await page.fill('#edName', name);
  await page.fill('#edPass', password);
  await page.waitForFunction(() => !document.getElementById('btLogin').disabled);
  await submit(page, '#btLogin');
}

// Types key by key (each key-up asks the server) until the strength meter shows text.
async function typeUntil(page, edit, typed, text) {
  await page.click(edit);
  await page.keyboard.type(typed);
  await page.waitForFunction((t) => document.getElementById('lbStrength').textContent === t, text);
  await ready(page);
}

// The recovery codes of the last enrolment: every walk enrols the same user again.
let recoveryCodes = [];
const forms = [
  ['login', async (page, url) => { await page.goto(url); await ready(page); }],
  ['login-refused', async (page) => { await login(page, 'admin', 'wrong'); }],
  ['main-admin', async (page) => { await login(page, 'admin', 'admin'); }],
  ['change-password', async (page) => { await submit(page, '#btChangePassword'); }],
  ['change-password-meter', async (page) => { await typeUntil(page, '#edNewPassword', 'iloveyou', 'Strength: very weak.'); }],
  ['change-password-refused', async (page) => {
    await page.fill('#edCurrentPassword', 'admin');
    await page.fill('#edNewPassword', 'one');
    await page.fill('#edConfirmPassword', 'other');
    await submit(page, '#btOK');
  }],
  ['security-users', async (page) => {
    await submit(page, '#btCancel');
    await submit(page, '#btPermissions');
    await clickItem(page, 'tvUsers', 'admin');
  }],
  ['edit-user', async (page) => { await submit(page, '#btEditUser'); }],
  ['add-user', async (page) => { await submit(page, '#btCancel'); await submit(page, '#btAddUser'); }],
  ['add-user-meter', async (page) => {
    await page.fill('#edFullName', 'Carol Marquez');
    await typeUntil(page, '#edPassword', 'marquez-and-7', 'Strength: fair.');
  }],
  ['add-user-refused', async (page) => {
    await page.fill('#edUserName', 'carol');
    await page.fill('#edPassword', 'one');
    await page.fill('#edVerify', 'other');
    await submit(page, '#cbOK');
  }],
  ['security-groups', async (page) => { await submit(page, '#btCancel'); await tab(page, 'Groups'); }],
  ['edit-group', async (page) => {
    await clickItem(page, 'tvGroups', 'Administrators');
    await submit(page, '#btEditGroup');
  }],
  ['add-group', async (page) => { await submit(page, '#btCancel'); await submit(page, '#btAddGroup'); }],
  ['security-membership', async (page) => {
    await submit(page, '#btCancel');
    await tab(page, 'Membership');
  }],
  ['form-policy', async (page) => {
    await submit(page, '#btCloseMembers');
    await submit(page, '#btFormPolicy');
    await clickAsync(page, page.locator('#tvPolicies a.ks-caption').first());
  }],
  ['form-policy-duplicate', async (page) => {
    await page.click('#edAddPolicy');
    await page.keyboard.type('Custom');
    await page.waitForFunction(() => !document.getElementById('btAddPolicy').disabled);
    await submit(page, '#btAddPolicy');
  }],
  ['main-user', async (page) => {
    await submit(page, '#btCancel');
    await submit(page, '#btLogout');
    await login(page, 'user', 'user');
    // A later walk finds him enrolled by an earlier one: a recovery code lets him in.
    if (await page.isVisible('#edCode')) {
      await page.fill('#edCode', recoveryCodes.pop());
      await submit(page, '#btVerify');
    }
  }],
  ['second-factor', async (page) => { await submit(page, '#btSecondFactor'); }],
  ['second-factor-codes', async (page) => {
    await page.fill('#edCode', totp((await page.textContent('#lbKey')).trim()));
    await submit(page, '#btOK');
    recoveryCodes = (await page.innerText('#txCodes')).split('\n').map((c) => c.trim()).filter(Boolean);
  }],
  ['login-code', async (page) => {
    await submit(page, '#btDone');
    await submit(page, '#btLogout');
    await login(page, 'user', 'user');
  }],
  ['login-code-refused', async (page) => {
    await page.fill('#edCode', '12345');
    await submit(page, '#btVerify');
  }],
  ['edit-user-second-factor', async (page) => {
    await submit(page, '#btLogout');
    await login(page, 'admin', 'admin');
    await submit(page, '#btPermissions');
    await clickItem(page, 'tvUsers', 'user');
    await submit(page, '#btEditUser');
  }],
];

// The controls that a window of the page's width does not show whole.
function offScreen() {
  const room = document.documentElement.clientWidth;
  const out = [];
  for (const el of document.querySelectorAll('#ks-page [id]')) {
    if (!Array.from(el.classList).some((c) => c.startsWith('TIW')) || el.getClientRects().length === 0) continue;
    const r = el.getBoundingClientRect();
    if (r.left < -0.5 || r.right > room + 0.5) out.push(`${el.id} ${Math.round(r.left)}..${Math.round(r.right)} of ${room}`);
  }
  if (document.documentElement.scrollWidth > room + 1) out.push(`the page scrolls sideways: ${document.documentElement.scrollWidth} of ${room}`);
  return out;
}

// The page from its top left corner to a margin past its last shown control.
function pictureClip() {
  let right = 0, bottom = 0;
  for (const el of document.querySelectorAll('#ks-page [id]')) {
    if (!el.getClientRects().length || getComputedStyle(el).visibility === 'hidden') continue;
    const r = el.getBoundingClientRect();
    right = Math.max(right, r.right);
    bottom = Math.max(bottom, r.bottom);
  }
  const margin = 24;
  return { x: 0, y: 0, width: Math.min(innerWidth, Math.ceil(right) + margin),
           height: Math.min(innerHeight, Math.ceil(bottom) + margin) };
}

const pictures = process.env.KS_PICTURES;
run({
  async 'every form fits its controls'(page, url) {
    await page.setViewportSize({ width: 1280, height: 900 });
    const faults = [];
    for (const [form, reach] of forms) {
      await reach(page, url);
      if (pictures) {
        await page.screenshot({ path: path.join(pictures, `${form}.png`),
                                clip: await page.evaluate(pictureClip) });
      }
      for (const f of await page.evaluate(layoutFaults)) faults.push(`${form}: ${f}`);
    }
    assert(faults.length === 0, 'layout faults:\n  ' + faults.join('\n  '));
  },
  // A phone's width, and 400 % zoom of a 1280 px window (320 CSS px): the layout is scaled to fit.
  async 'every form fits a narrow window'(page, url) {
    const faults = [];
    for (const width of [390, 320]) {
      await page.setViewportSize({ width, height: 700 });
      for (const [form, reach] of forms) {
        await reach(page, url);
        if (pictures) await page.screenshot({ path: path.join(pictures, `${form}-${width}.png`), fullPage: true });
        for (const f of await page.evaluate(offScreen)) faults.push(`${width}px ${form}: ${f}`);
      }
      await page.context().clearCookies();
    }
    assert(faults.length === 0, 'cut off:\n  ' + faults.join('\n  '));
  },
  async 'every form has no serious accessibility finding'(page, url) {
    await page.setViewportSize({ width: 1280, height: 900 });
    const faults = [];
    for (const [form, reach] of forms) {
      await reach(page, url);
      const found = await axeFindings(page);
      assert(found, 'axe-core is not installed (npm install in tests/browser)');
      for (const f of found) faults.push(`${form}: ${f}`);
    }
    assert(faults.length === 0, 'accessibility findings:\n  ' + faults.join('\n  '));
  },
}, {
  start: () => startDemo(process.argv[2], dataDir),
  failOnAlerts: true,
  cleanup: () => fs.rmSync(dataDir, { recursive: true, force: true }),
});
