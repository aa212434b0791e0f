// SPDX-License-Identifier: MIT
// The user edit form in headless Chromium: a user added through the security settings dialog
// (after a verification that does not match) logs in on the host page.
'use strict';
const { run, assert, equal } = require('./lib/harness');

async function loaded(page) {
  await page.waitForFunction(() => !document.body.classList.contains('ks-locked'));
}

async function press(page, button) {
  await Promise.all([page.waitForNavigation(), page.click(button)]);
  await loaded(page);
}

run({
  async 'the form opens on its first field, Tab follows the reading order; Enter in an edit presses OK'(page, url) {
    await page.goto(url);
    await loaded(page);
    await press(page, '#btPermissions');
    await press(page, '#btAddUser');
    const order = [await page.evaluate(() => document.activeElement.id)];
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press('Tab');
      order.push(await page.evaluate(() => document.activeElement.id));
    }
    equal(order.join(' '), 'edUserName edFullName edPassword edVerify cbEnabled_input cbOK btCancel',
          'tab order');
    await page.fill('#edUserName', 'dora');
    await page.fill('#edPassword', 'pw');
    await page.fill('#edVerify', 'pw');
    await Promise.all([page.waitForNavigation(), page.press('#edVerify', 'Enter')]);
    await loaded(page);
    equal(await page.title(), 'Security Settings', 'OK pressed');
    assert((await page.$$eval('#tvUsers a.ks-caption', (as) => as.map((a) => a.textContent)))
               .includes('dora'), 'dora added');
  },

  async 'a user added in the dialog logs in'(page, url) {
    await page.goto(url);
    await loaded(page);
    await press(page, '#btPermissions');
    await press(page, '#btAddUser');
    equal(await page.textContent('#lbFormPolicy'), 'Edit User', 'edit form header');
    assert(await page.isChecked('#cbEnabled input[type=checkbox]'), 'a new user starts enabled');
    equal(await page.inputValue('#edPassword'), '', 'password starts empty');

    await page.fill('#edUserName', 'carol');
    await page.fill('#edFullName', 'Carol Example');
    await page.fill('#edPassword', 'Kennwort 7');
    await page.fill('#edVerify', 'Kennwort 8');
    await press(page, '#cbOK');
    equal(await page.textContent('#lbMessage'), 'The password and its verification differ.',
          'mismatch reported');
    equal(await page.inputValue('#edUserName'), 'carol', 'typed name kept');
    equal(await page.inputValue('#edPassword'), '', 'password not sent back');

    await page.fill('#edPassword', 'Kennwort 7');
    await page.fill('#edVerify', 'Kennwort 7');
    await press(page, '#cbOK');
    equal(await page.title(), 'Security Settings', 'back on the security form');
    const users = await page.$$eval('#tvUsers a.ks-caption', (as) => as.map((a) => a.textContent));
    assert(users.includes('carol'), `carol listed: ${users}`);

    await press(page, '#btClose');
    await page.fill('#edUser', 'carol');
    await page.fill('#edPass', 'Kennwort 7');
    await press(page, '#btLogin');
    equal(await page.textContent('#lbStatus'), 'Logged in as carol', 'login as the new user');
  },
});
