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
}, {
  start: () => startDemo(process.argv[2], dataDir),
  failOnAlerts: true,
  cleanup: () => fs.rmSync(dataDir, { recursive: true, force: true }),
});
