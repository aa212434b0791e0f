// SPDX-License-Identifier: MIT
// An administrator sees a user's open session and the failed logins on his account, releases
// the account and ends the session: the user's browser gets the ended page at its next request.
// Usage: node demo-sessions.test.js path/to/secdemo
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { run, startDemo, submit, clickAsync, ready, assert, equal } = require('./lib/harness');

async function login(page, url, name, password, expected = 'logged in') {
  await page.goto(url);
  await ready(page);
  await page.fill('#edName', '');
  await page.click('#edName');
  await page.keyboard.type(name);
  await page.waitForFunction(() => !document.getElementById('btLogin').disabled);
  await page.fill('#edPass', password);
  await submit(page, '#btLogin');
  if (expected) equal(await page.textContent('#lbStatus'), expected, `${name} is ${expected}`);
}

const pictures = process.env.KS_PICTURES || os.tmpdir();
const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'secdemo-sessions-'));
run({
  async 'an administrator releases an account and ends a session held by another browser'(page, url) {
    await login(page, url, 'user', 'user');

    // The administrator's browser: another host name of this server, so cookies of its own.
    const admin = await page.context().newPage();
    const questions = [];
    admin.on('dialog', (d) => { questions.push(d.message()); d.accept(); });
    try {
      const adminUrl = url.replace('127.0.0.1', 'localhost');
      for (let i = 0; i < 2; i++) await login(admin, adminUrl, 'user', 'wrong', null);
      await login(admin, adminUrl, 'admin', 'admin');
      await submit(admin, '#btPermissions');
      await clickAsync(admin, '#tvUsers > ul > li > a:text-is("user")');
      await admin.waitForFunction(
          () => document.getElementById('lbUserSessions').textContent.includes('"user": 1 open'));
      const session = await admin.textContent('#rgSessionList label');
      assert(/ from 127\.0\.0\.1, since \d{4}-\d\d-\d\d \d\d:\d\d, last request [\d:]+ UTC$/.test(session.trim()),
             'the session names its address and times: ' + session);
      equal(await admin.textContent('#lbAccountThrottle'), 'Account: 2 failed logins, not throttled',
            'the account\'s failed logins');
      await admin.screenshot({ path: path.join(pictures, 'security-dialog-sessions.png') });

      await submit(admin, '#btReleaseAccount');
      equal(await admin.textContent('#lbAccountThrottle'), 'Account: no failed logins', 'released');
      await submit(admin, '#rgSessionList input[value="0"]');
      assert(await admin.isEnabled('#btEndSession'), 'End Session follows the choice');
      await submit(admin, '#btEndSession');
      equal(questions.length, 1, 'one question');
      assert(/^End the session of "user" on .* from 127\.0\.0\.1\?$/.test(questions[0]),
             'the question names the session: ' + questions[0]);
      await admin.waitForFunction(
          () => document.getElementById('lbUserSessions').textContent.includes('"user": 0 open'));
    } finally {
      await admin.close();
    }

    // The user's next request: the ended page, logged out.
    const notices = [];
    page.on('dialog', (d) => { notices.push(d.message()); d.accept(); });
    await page.reload();
    await ready(page);
    await page.waitForTimeout(200);  // the notice shows once the page has loaded
    equal(notices.join('|'), 'Your session has ended; please log in again.', 'the notice');
    assert(await page.isVisible('#btLogin'), 'the login form again');
    assert(!(await page.isVisible('#btPermissions')), 'nothing of the logged-in page');
  },
}, {
  start: () => startDemo(process.argv[2], dataDir),
  cleanup: () => fs.rmSync(dataDir, { recursive: true, force: true }),
});
