// SPDX-License-Identifier: MIT
// One-time codes in headless Chromium: a user enrols from the dialog with a code computed here
// from the key it shows, then logs in with a code and with a recovery code at the login's
// second step; an administrator resets his second factor from the Edit User form.
// Usage: node demo-totp.test.js path/to/secdemo
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { run, startDemo, submit, clickAsync, ready, assert, equal } = require('./lib/harness');
const { totp } = require('./lib/totp');

const shots = process.env.KS_PICTURES || os.tmpdir();

const now = () => Date.now() / 1000;

async function logIn(page, url, name, password) {
  await page.goto(url);
  await ready(page);
  await page.click('#edName');
  await page.keyboard.type(name);
  await page.waitForFunction(() => !document.getElementById('btLogin').disabled);
  await page.fill('#edPass', password);
  await submit(page, '#btLogin');
}

async function logOut(page) {
  await submit(page, '#btLogout');
  equal(await page.textContent('#lbStatus'), 'logged out', 'logged out');
}

const state = {};
const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'secdemo-totp-'));
run({
  async 'a user enrols with a code from the shown key and logs in with codes'(page, url) {
    await logIn(page, url, 'user', 'user');
    equal(await page.textContent('#lbStatus'), 'logged in', 'no second factor yet: password alone');
    await submit(page, '#btSecondFactor');
    equal(await page.title(), 'Second Factor', 'the enrolment page');
    const key = (await page.textContent('#lbKey')).trim();
    assert(/^[A-Z2-7]{4}( [A-Z2-7]{1,4})+$/.test(key), `the key is shown as text: ${key}`);
    const qr = await page.getAttribute('#imQrCode', 'src');
    assert(qr.startsWith('data:image/svg+xml,'), 'the QR code is a picture in the page');
    assert(await page.evaluate(() => document.getElementById('imQrCode').naturalWidth > 100),
           'the QR code is drawn');
    await page.screenshot({ path: path.join(shots, 'totp-enrol.png') });

    await page.fill('#edCode', totp(key, now()) === '000000' ? '111111' : '000000');
    await submit(page, '#btOK');
    equal(await page.textContent('#lbMessage'),
          'The code is not correct; type the one the app shows now.', 'a wrong first code');
    await page.fill('#edCode', totp(key, now()));
    await submit(page, '#btOK');
    const codes = (await page.innerText('#txCodes')).split('\n').map((s) => s.trim()).filter(Boolean);
    equal(codes.length, 10, 'ten recovery codes shown');
    assert(codes.every((c) => /^[a-z0-9]{5}-[a-z0-9]{5}$/.test(c)), `codes: ${codes}`);
    assert(!(await page.isVisible('#lbKey')), 'the key is no longer shown');
    await page.screenshot({ path: path.join(shots, 'totp-recovery-codes.png') });
    await submit(page, '#btDone');
    equal(await page.textContent('#lbStatus'), 'logged in', 'back on the main form');
    await logOut(page);

    // The second step: the code field in place of the password.
    await logIn(page, url, 'user', 'user');
    equal(await page.textContent('#lbStatus'), 'enter the code from your app', 'asked for a code');
    assert(await page.isVisible('#edCode') && !(await page.isVisible('#edPass')), 'code in place of password');
    assert(!(await page.isVisible('#edCompany')), 'nothing released before the code');
    await page.screenshot({ path: path.join(shots, 'totp-login-code.png') });
    await page.fill('#edCode', '12345');
    await submit(page, '#btVerify');
    equal(await page.textContent('#lbStatus'), 'wrong code', 'a wrong code refused');
    // The next step's code: the enrolment used up the current one.
    await page.fill('#edCode', totp(key, now() + 30));
    await submit(page, '#btVerify');
    equal(await page.textContent('#lbStatus'), 'logged in', 'logged in with a code');
    assert(await page.isVisible('#edCompany'), 'the customer data released');
    await logOut(page);

    await logIn(page, url, 'user', 'user');
    await page.fill('#edCode', codes[0].toUpperCase());
    await submit(page, '#btVerify');
    equal(await page.textContent('#lbStatus'), 'logged in with a recovery code (9 left)', 'recovery code');
    await logOut(page);
    await logIn(page, url, 'user', 'user');
    await page.fill('#edCode', codes[0]);
    await submit(page, '#btVerify');
    equal(await page.textContent('#lbStatus'), 'wrong code', 'a recovery code serves once');
    // Logout leaves the second step: the password is asked for again.
    await submit(page, '#btLogout');
    assert(await page.isVisible('#edPass') && !(await page.isVisible('#edCode')), 'back to the password');
    state.enrolled = true;
  },

  async 'an administrator resets the second factor from the Edit User form'(page, url) {
    assert(state.enrolled, 'runs after the enrolment');
    await logIn(page, url, 'admin', 'admin');
    equal(await page.textContent('#lbStatus'), 'logged in', 'admin has no second factor');
    await submit(page, '#btPermissions');
    await clickAsync(page, '#tvUsers > ul > li > a:text-is("user")');
    await submit(page, '#btEditUser');
    assert(await page.isVisible('#btResetSecondFactor'), 'the reset is offered');
    let question = '';
    page.once('dialog', (d) => { question = d.message(); d.accept(); });
    await page.screenshot({ path: path.join(shots, 'totp-edit-user-reset.png') });
    await submit(page, '#btResetSecondFactor');
    assert(question.includes('"user"'), `the question names the user: ${question}`);
    equal(await page.textContent('#lbMessage'), 'The second factor of "user" was reset.', 'reset');
    assert(!(await page.isVisible('#btResetSecondFactor')), 'nothing left to reset');
    await submit(page, '#btCancel');

    const other = await page.context().newPage();
    try {
      await logIn(other, url.replace('127.0.0.1', 'localhost'), 'user', 'user');
      equal(await other.textContent('#lbStatus'), 'logged in', 'the password alone again');
    } finally {
      await other.close();
    }
  },
}, {
  start: () => startDemo(process.argv[2], dataDir),
  cleanup: () => fs.rmSync(dataDir, { recursive: true, force: true }),
});
