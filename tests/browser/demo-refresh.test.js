// SPDX-License-Identifier: MIT
// An administrator withdraws a permission while its holder is logged in elsewhere: that
// browser's next request already shows the control hidden, with no new login.
// Usage: node demo-refresh.test.js path/to/secdemo
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { run, startDemo, submit, clickAsync, ready, assert, equal } = require('./lib/harness');

async function login(page, url, name, password) {
  await page.goto(url);
  await ready(page);
  await page.click('#edName');
  await page.keyboard.type(name);
  await page.waitForFunction(() => !document.getElementById('btLogin').disabled);
  await page.fill('#edPass', password);
  await submit(page, '#btLogin');
  equal(await page.textContent('#lbStatus'), 'logged in', `${name} is logged in`);
}

const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'secdemo-refresh-'));
run({
  async 'a withdrawn permission hides its control at the other session\'s next request'(page, url) {
    await login(page, url, 'user', 'user');
    assert(await page.isVisible('#btChangePassword'), 'the user may change his password');

    // The administrator's session: another host name of this server, so its own cookie.
    const admin = await page.context().newPage();
    try {
      await login(admin, url.replace('127.0.0.1', 'localhost'), 'admin', 'admin');
      await submit(admin, '#btPermissions');
      const item = await admin.evaluate(() => {
        const user = Array.from(document.querySelectorAll('#tvUsers > ul > li')).find(
            (li) => li.querySelector(':scope > a').textContent === 'user');
        const grant = Array.from(user.querySelectorAll('ul > li')).find(
            (li) => li.querySelector(':scope > a').textContent === 'Password');
        return grant.getAttribute('data-ks-item');
      });
      await clickAsync(admin, `#tvUsers li[data-ks-item="${item}"] > a`);
      await submit(admin, '#btRemovePermission');
      assert(!(await admin.$(`#tvUsers li[data-ks-item="${item}"]`)), 'the grant is gone');
    } finally {
      await admin.close();
    }

    // An asynchronous key-up is the user's next request: its answer already hides the button.
    await page.click('#edName');
    await page.keyboard.type('x');
    await page.waitForFunction(() => {
      const b = document.getElementById('btChangePassword');
      return !b || b.hidden || !b.offsetParent;
    }, null, { timeout: 5000 });
    assert(!(await page.isVisible('#btChangePassword')), 'Change Password is hidden');
    equal(await page.textContent('#lbStatus'), 'logged in', 'still logged in, no new login');
    assert(await page.isVisible('#edCompany'), 'the rest of his permissions hold');
    await page.reload();
    await ready(page);
    assert(!(await page.isVisible('#btChangePassword')), 'hidden on the page reloaded too');
    await page.screenshot({ path: path.join(os.tmpdir(), 'secdemo-refresh.png') });
  },
}, {
  start: () => startDemo(process.argv[2], dataDir),
  failOnAlerts: true,
  cleanup: () => fs.rmSync(dataDir, { recursive: true, force: true }),
});
