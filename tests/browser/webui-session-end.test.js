// SPDX-License-Identifier: MIT
// A session that times out under an open page, in headless Chromium: the next click lands on a
// fresh page that says the session has ended, and the edit form's work is not taken as saved.
'use strict';
const { run, assert, equal } = require('./lib/harness');

const kTimeoutMs = 2000;
process.env.KS_TEST_SESSION_TIMEOUT_MS = String(kTimeoutMs);

async function loaded(page) {
  await page.waitForFunction(() => !document.body.classList.contains('ks-locked'));
}

async function press(page, button) {
  await Promise.all([page.waitForNavigation(), page.click(button)]);
  await loaded(page);
}

async function users(page) {
  return page.$$eval('#tvUsers > ul > li > a.ks-caption', (as) => as.map((a) => a.textContent));
}

run({
  async 'OK on an edit form after the session ended tells the user and saves nothing'(page, url) {
    const notices = [];
    page.on('dialog', (d) => { notices.push(d.message()); d.accept(); });
    await page.goto(url);
    await loaded(page);
    await press(page, '#btPermissions');
    await press(page, '#btAddUser');
    await page.fill('#edUserName', 'carol');
    await page.fill('#edPassword', 'Kennwort 7');
    await page.fill('#edVerify', 'Kennwort 7');
    await page.waitForTimeout(kTimeoutMs * 2);
    await press(page, '#cbOK');
    await page.waitForFunction(() => !document.getElementById('cbOK'));
    await page.waitForTimeout(200);  // the notice shows once the page has loaded
    equal(notices.join('|'), 'Your session has ended; please log in again.', 'the notice');
    assert(await page.isVisible('#btPermissions'), 'on the fresh host page');

    // The new session goes on as usual: no second notice, and carol was never added.
    await press(page, '#btPermissions');
    assert(!(await users(page)).includes('carol'), 'carol not added');
    await page.reload();
    await loaded(page);
    equal(notices.length, 1, 'the notice shows once');
  },
});
