// SPDX-License-Identifier: MIT
// The demo's admin tasks with the keyboard alone: every page change leaves the focus on a
// control (never on the page body), a form opens on its first field, closing a dialog goes back
// to the control that opened it, Escape closes a dialog, and Tab follows the reading order.
// Usage: node demo-keyboard.test.js path/to/secdemo
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { run, startDemo, ready, assert, equal } = require('./lib/harness');

const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'secdemo-keys-'));

const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return !el || el === document.body ? 'body' : el.id || el.textContent.trim();
});

// Presses a key that submits the page and waits for the new one.
async function pressSubmit(page, key) {
  await Promise.all([page.waitForNavigation(), page.keyboard.press(key)]);
  await ready(page);
}

// Tabs forward until the control is focused; the stops on the way, in order.
async function tabTo(page, id) {
  const stops = [];
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press('Tab');
    const at = await focused(page);
    stops.push(at);
    if (at === id) return stops;
  }
  throw new Error(`Tab never reached ${id}: ${stops.join(', ')}`);
}

// Tabs (forward, or back with Shift) until the focus is on what test says.
async function tabUntil(page, what, test, key = 'Tab') {
  const stops = [];
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press(key);
    if (await page.evaluate(test)) return;
    stops.push(await focused(page));
  }
  throw new Error(`${key} never reached ${what}: ${stops.join(', ')}`);
}
// Whether the focused control is drawn as such: the browser's focus ring, or the page's.
async function focusShows(page, what) {
  const shown = await page.evaluate(() => {
    const el = document.activeElement;
    const st = getComputedStyle(el);
    return el.matches(':focus-visible') &&
           ((st.outlineStyle !== 'none' && parseFloat(st.outlineWidth) > 0) || st.boxShadow !== 'none');
  });
  assert(shown, `the focus on ${what} is visible`);
}
const inTree = (tree) => new Function(`return !!document.activeElement.closest('#${tree}')`);

// Moves down a tree with the arrow key, each item selected as one goes, to the item of that name.
async function downTo(page, name) {
  for (let i = 0; i < 30; i++) {
    if (await focused(page) === name) return;
    await page.keyboard.press('ArrowDown');
    await ready(page);
  }
  throw new Error(`ArrowDown never reached ${name}`);
}

// Selects the focused tree item with Space, unless moving to it did.
async function select(page) {
  if (await page.evaluate(() => document.activeElement.closest('[role=treeitem]')
                                    .getAttribute('aria-selected') !== 'true')) {
    await page.keyboard.press('Space');
    await ready(page);
  }
  assert(await page.evaluate(() => document.activeElement.closest('[role=treeitem]')
                                 .getAttribute('aria-selected') === 'true'), 'the item is selected');
}

// The plain names under a top item of a tree.
function childrenOf(page, tree, name) {
  return page.evaluate(([tree, name]) => {
    const top = Array.from(document.querySelectorAll(`#${tree} > ul > li`))
        .find((li) => li.querySelector(':scope > a').textContent === name);
    return top ? Array.from(top.querySelectorAll(':scope > ul > li > a')).map((a) => a.textContent) : [];
  }, [tree, name]);
}

run({
  async 'the admin tasks need no mouse and never lose the focus'(page, url) {
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(url);
    await ready(page);
    equal(await focused(page), 'edName', 'the login form opens on its active control');
    await page.keyboard.type('admin');
    await page.keyboard.press('Tab');
    equal(await focused(page), 'edPass', 'Tab from the name');
    await page.keyboard.type('admin');
    await page.waitForFunction(() => !document.getElementById('btLogin').disabled);
    await pressSubmit(page, 'Enter');
    assert(await focused(page) !== 'body', 'focus kept after the login');

    await tabTo(page, 'btPermissions');
    await pressSubmit(page, 'Enter');
    const inDialog = await focused(page);
    assert(inDialog !== 'body', 'the security dialog opens with the focus on a control');

    await tabTo(page, 'btAddUser');
    await pressSubmit(page, 'Enter');
    equal(await focused(page), 'edUserName', 'Add User opens on its first field');
    await page.keyboard.type('dave');
    // Reading order: the name, full name, password, then its verification.
    const order = [];
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press('Tab');
      order.push(await focused(page));
    }
    equal(order.join(' '), 'edFullName edPassword edVerify', 'tab order of Add User');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.type('secret-1');
    await page.keyboard.press('Tab');
    await page.keyboard.type('secret-2');
    await pressSubmit(page, 'Enter');
    equal(await focused(page), 'edPassword', 'a refused password puts the focus on the password');
    assert(/[a-z]/i.test(await page.textContent('#ks-announce') || await page.textContent('#lbMessage')),
           'the refusal is in a live region');
    await page.keyboard.type('violet Tuesday lantern');
    await page.keyboard.press('Tab');
    await page.keyboard.type('violet Tuesday lantern');
    await pressSubmit(page, 'Enter');
    equal(await focused(page), 'btAddUser', 'closing Add User goes back to its opener');
    assert(await page.isVisible('#tvUsers li >> text="dave"'), 'dave was added');

    await pressSubmit(page, 'Escape');
    equal(await focused(page), 'btPermissions', 'Escape closes the security dialog, back to its opener');
  },

  async 'granting a permission and putting a user in a group need no mouse'(page, url) {
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(url);
    await ready(page);
    await page.keyboard.type('admin');
    await page.keyboard.press('Tab');
    await page.keyboard.type('admin');
    await page.waitForFunction(() => !document.getElementById('btLogin').disabled);
    await pressSubmit(page, 'Enter');
    await tabTo(page, 'btPermissions');
    await pressSubmit(page, 'Enter');

    // A user, a permission he lacks, then Add Permission.
    await tabUntil(page, 'the user tree', inTree('tvUsers'));
    await downTo(page, 'user');
    await tabUntil(page, 'the permission tree', inTree('tvPermissions'));
    await downTo(page, 'Config');
    await tabTo(page, 'btAddPermisson');
    await pressSubmit(page, 'Enter');
    assert((await childrenOf(page, 'tvUsers', 'user')).includes('Config'), 'user was granted Config');
    equal(await focused(page), 'btAddPermisson', 'the page comes back with the focus on the button');

    // The Membership page: a group, a user, then the button that puts him in.
    await tabUntil(page, 'the tab strip', () => document.activeElement.classList.contains('ks-tab'), 'Shift+Tab');
    for (let i = 0; i < 3 && await page.evaluate(() => document.activeElement.textContent.trim()) !== 'Membership'; i++)
      await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Enter');
    await tabUntil(page, 'the group tree', inTree('tvGroupMembers'));
    await downTo(page, 'Guests');
    await tabUntil(page, 'the user tree', inTree('tvUserMembers'));
    await downTo(page, 'user');
    await tabTo(page, 'btAddPermMembers');
    await pressSubmit(page, 'Enter');
    equal((await childrenOf(page, 'tvGroupMembers', 'Guests')).join(','), 'guest,user', 'user joined Guests');
    equal(await focused(page), 'btAddPermMembers', 'the page comes back with the focus on the button');
  },

  async 'a form policy is composed with the keyboard alone, the focus always visible'(page, url) {
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(url);
    await ready(page);
    await page.keyboard.type('admin');
    await page.keyboard.press('Tab');
    await page.keyboard.type('admin');
    await page.waitForFunction(() => !document.getElementById('btLogin').disabled);
    await pressSubmit(page, 'Enter');
    await tabTo(page, 'btFormPolicy');
    await pressSubmit(page, 'Enter');
    equal(await focused(page), 'edAddPolicy', 'the designer opens on the policy name');
    await focusShows(page, 'the policy name');

    // A new policy by its name and Enter, once the key-ups have enabled Add Policy.
    await page.keyboard.type('Audit');
    await page.waitForFunction(() => !document.getElementById('btAddPolicy').disabled);
    await pressSubmit(page, 'Enter');
    assert(await focused(page) !== 'body', 'focus kept after adding the policy');

    // The policy, its action, a component for it, then OK.
    await tabUntil(page, 'the policy tree', inTree('tvPolicies'));
    await focusShows(page, 'the policy tree');
    await downTo(page, 'Audit');
    await select(page);
    await tabUntil(page, 'the policy actions', () => document.activeElement.closest('#rgPolicyType') !== null);
    await focusShows(page, 'the policy actions');
    const action = () => page.evaluate(() => document.activeElement.value);
    for (let i = 0; i < 4 && await action() !== '1'; i++) {
      await Promise.all([page.waitForNavigation(), page.keyboard.press('ArrowDown')]);
      await ready(page);
      assert(await page.evaluate(() => !!document.activeElement.closest('#rgPolicyType')),
             'choosing an action keeps the focus on the actions');
    }
    assert(await page.isChecked('#rgPolicyType input[value="1"]'), 'show/hide is chosen');
    await tabUntil(page, 'the component tree', inTree('tvComponents'));
    await focusShows(page, 'the component tree');
    await downTo(page, 'lbTitle');
    await select(page);
    await tabTo(page, 'btAddComp');
    await focusShows(page, 'Add Component');
    await pressSubmit(page, 'Enter');
    equal(await focused(page), 'btAddComp', 'the page comes back with the focus on the button');
    equal((await childrenOf(page, 'tvPolicies', 'Audit')).join(','), 'lbTitle', 'lbTitle is under Audit');
    // Back from OK to Cancel and on again: no control holds the focus.
    await tabTo(page, 'btOK');
    await page.keyboard.press('Tab');
    equal(await focused(page), 'btCancel', 'Cancel after OK');
    await page.keyboard.press('Shift+Tab');
    equal(await focused(page), 'btOK', 'Shift+Tab goes back');
    await pressSubmit(page, 'Enter');
    equal(await focused(page), 'btFormPolicy', 'OK goes back to the opener');
    await pressSubmit(page, 'Enter');
    equal((await childrenOf(page, 'tvPolicies', 'Audit')).join(','), 'lbTitle', 'the policy was kept');
  },
}, {
  start: () => startDemo(process.argv[2], dataDir),
  failOnAlerts: true,
  cleanup: () => fs.rmSync(dataDir, { recursive: true, force: true }),
});
