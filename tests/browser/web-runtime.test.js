// SPDX-License-Identifier: MIT
// The browser runtime of the web forms in headless Chromium: asynchronous key-ups that keep
// focus and caret, full submits, required edits, confirmations, alerts from exceptions.
'use strict';
const { run, assert, equal, countPosts } = require('./lib/harness');

async function loaded(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => !document.body.classList.contains('ks-locked'));
}

run({
  async 'typing keeps focus and caret while key-ups enable a button'(page, url) {
    await loaded(page, url);
    assert(await page.isDisabled('#btLogin'), 'Login starts disabled');
    await page.click('#edName');
    await page.keyboard.type('abc');
    await page.waitForFunction(() => !document.getElementById('btLogin').disabled);
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.type('X');
    await page.waitForLoadState('networkidle');
    const state = await page.evaluate(() => ({
      focused: document.activeElement.id,
      value: document.activeElement.value,
      caret: document.activeElement.selectionStart,
    }));
    equal(state.focused, 'edName', 'focus');
    equal(state.value, 'aXbc', 'value');
    equal(state.caret, 2, 'caret');
    // Deleting everything disables Login again.
    await page.fill('#edName', '');
    await page.keyboard.press('Backspace');
    await page.waitForFunction(() => document.getElementById('btLogin').disabled);
  },

  async 'a full submit posts the values and shows the new page'(page, url) {
    await loaded(page, url);
    await page.click('#edName');
    await page.keyboard.type('Jürgen');
    await page.fill('#edPass', 'pässword');
    await page.waitForFunction(() => !document.getElementById('btLogin').disabled);
    await page.fill('#edCity', 'Bonn');
    await Promise.all([page.waitForNavigation(), page.click('#btLogin')]);
    equal(await page.textContent('#lbStatus'), 'logged in as Jürgen', 'status');
    equal(await page.inputValue('#edPass'), '', 'the password is not sent back');
    equal(await page.inputValue('#edName'), 'Jürgen', 'the name stays');
  },

  async 'a required edit stops a submit until it is filled'(page, url) {
    await loaded(page, url);
    const counter = countPosts(page);
    await page.click('#btSave');
    await page.waitForTimeout(200);
    equal(counter.posts, 0, 'posts while the city is empty');
    assert(await page.evaluate(() => document.getElementById('edCity').matches(':invalid')),
           'the edit is marked invalid');
    await page.fill('#edCity', 'Köln');
    await page.click('#btSave');
    await page.waitForTimeout(200);
    equal(counter.posts, 0, 'posts while the name is empty');
    await page.fill('#edName', 'x');
    await Promise.all([page.waitForNavigation(), page.click('#btSave')]);
    equal(await page.textContent('#lbStatus'), 'saved Köln', 'status');
    // A button that skips the check submits with the required edits empty.
    await page.fill('#edCity', '');
    await Promise.all([page.waitForNavigation(), page.click('#btLogout')]);
    equal(await page.textContent('#lbStatus'), 'logged out', 'status after logout');
  },

  async 'a confirmation runs before the click'(page, url) {
    await loaded(page, url);
    const counter = countPosts(page);
    let asked = null;
    page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
    await page.click('#btOpen');
    await page.waitForTimeout(200);
    equal(asked, 'Open "another" form?', 'question');
    equal(counter.posts, 0, 'posts after cancelling');
    page.once('dialog', (d) => d.accept());
    await Promise.all([page.waitForNavigation(), page.click('#btOpen')]);
    equal(await page.title(), 'Second', 'the other form is shown');
    await Promise.all([page.waitForNavigation(), page.click('#btClose')]);
    equal(await page.title(), 'Test <form>', 'back on the main form');
  },

  async 'an exception in a handler is shown as an alert'(page, url) {
    await loaded(page, url);
    const alerts = [];
    page.on('dialog', (d) => { alerts.push(d.message()); d.accept(); });
    await page.click('#btFail');
    await page.waitForFunction(() =>
      document.getElementById('lbStatus').textContent === 'changed before the failure');
    equal(alerts[0], 'Something <went> wrong', 'async alert');
    await Promise.all([page.waitForNavigation(), page.click('#btFailFull')]);
    await page.waitForFunction(() => !document.body.hasAttribute('data-ks-alert'));
    await page.waitForTimeout(100);
    equal(alerts[1], 'Full submit failed', 'alert after a full submit');
    // The session lives on.
    await page.click('#edName');
    await page.keyboard.type('x');
    await page.waitForFunction(() => !document.getElementById('btLogin').disabled);
  },

  async 'enter in an edit posts nothing'(page, url) {
    await loaded(page, url);
    const counter = countPosts(page);
    await page.click('#edCity');
    await page.keyboard.press('Enter');
    await page.waitForTimeout(200);
    equal(counter.posts, 0, 'posts');
  },
});
