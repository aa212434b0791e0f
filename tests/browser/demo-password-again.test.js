// SPDX-License-Identifier: MIT
// A login older than the passkeys' and second factor's window types the password again before
// adding a passkey or enrolling: a wrong one adds nothing, the right one goes on. The demo runs
// with its main form's window shortened to a second (--forms).
// Usage: node demo-password-again.test.js path/to/secdemo
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { run, startProcess, ready, submit, clickAsync, assert, equal, virtualAuthenticator } = require('./lib/harness');
const { totp } = require('./lib/totp');

const shots = process.env.KS_PICTURES || os.tmpdir();
const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'secdemo-again-'));
const formsDir = path.join(dataDir, 'forms');
const windowMs = 1000;

// The main form with a short window on both components.
function writeForms() {
  const form = JSON.parse(fs.readFileSync(path.join(__dirname, '../../demo/Unit2.json'), 'utf8'));
  for (const c of form.components)
    if (c.class === 'TvixPasskeys' || c.class === 'TvixTotpFactor') c.properties.FreshProof = windowMs;
  fs.mkdirSync(formsDir, { recursive: true });
  fs.writeFileSync(path.join(formsDir, 'Unit2.json'), JSON.stringify(form));
}

async function logInAndWait(page, url, name, password) {
  await page.goto(url.replace('127.0.0.1', 'localhost'));  // passkeys take host names
  await ready(page);
  await page.click('#edName');
  await page.keyboard.type(name);
  await page.waitForFunction(() => !document.getElementById('btLogin').disabled);
  await page.fill('#edPass', password);
  await submit(page, '#btLogin');
  equal(await page.textContent('#lbStatus'), 'logged in', 'logged in');
  await page.waitForTimeout(windowMs + 500);  // the login is old now
}

run({
  async 'an old login adds a passkey only with the right password'(page, url) {
    const a = await virtualAuthenticator(page);
    await logInAndWait(page, url, 'user', 'user');
    await submit(page, '#btChangePassword');
    await submit(page, '#btPasskeys');
    assert(await page.isVisible('#edPassword'), 'the password is asked for');
    await page.fill('#edName', 'Laptop');
    await page.fill('#edPassword', 'wrong');
    await clickAsync(page, '#btAdd');
    equal(await page.textContent('#lbMessage'), 'The password is not correct.', 'a wrong password');
    equal((await a.cdp.send('WebAuthn.getCredentials', { authenticatorId: a.authenticatorId })).credentials.length,
          0, 'the browser was not asked');
    await page.screenshot({ path: path.join(shots, 'passkeys-password-again.png') });

    await page.fill('#edPassword', 'user');
    await clickAsync(page, '#btAdd');
    await page.waitForFunction(() => document.getElementById('lbMessage').textContent !== '');
    await ready(page);
    equal(await page.textContent('#lbMessage'), 'The passkey was added.', 'registration');
    equal((await a.cdp.send('WebAuthn.getCredentials', { authenticatorId: a.authenticatorId })).credentials.length,
          1, 'the authenticator holds it');
    assert(!(await page.isVisible('#edPassword')), 'not asked again while the proof is fresh');
  },

  async 'an old login enrols a second factor only with the right password'(page, url) {
    await logInAndWait(page, url, 'admin', 'admin');
    await submit(page, '#btSecondFactor');
    assert(await page.isVisible('#edPassword'), 'the password is asked for');
    const key = (await page.textContent('#lbKey')).trim();
    await page.screenshot({ path: path.join(shots, 'totp-password-again.png') });
    await page.fill('#edCode', totp(key, Date.now() / 1000));
    await page.fill('#edPassword', 'wrong');
    await submit(page, '#btOK');
    equal(await page.textContent('#lbMessage'), 'The password is not correct.', 'a wrong password');
    assert(await page.isVisible('#lbKey'), 'still enrolling');

    await page.fill('#edCode', totp(key, Date.now() / 1000));
    await page.fill('#edPassword', 'admin');
    await submit(page, '#btOK');
    const codes = (await page.innerText('#txCodes')).split('\n').filter((s) => s.trim());
    equal(codes.length, 10, 'enrolled: recovery codes shown');
  },
}, {
  start: () => {
    writeForms();
    return startProcess(path.resolve(process.argv[2]),
                        ['--port', '0', '--data', dataDir, '--forms', formsDir], {
      cwd: os.tmpdir(),
      pattern: /serving on (http:\/\/127\.0\.0\.1:\d+\/)/,
      url: (m) => m[1],
      timeout: 30000,
    });
  },
  cleanup: () => fs.rmSync(dataDir, { recursive: true, force: true }),
});
