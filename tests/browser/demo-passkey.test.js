// SPDX-License-Identifier: MIT
// Passkeys in the demo with Chromium's virtual authenticator: a user registers one from his
// account dialog, logs in with it without a password, and removes it.
// Usage: node demo-passkey.test.js path/to/secdemo
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { run, startDemo, ready, submit, clickAsync, assert, equal, virtualAuthenticator, axeFindings } = require('./lib/harness');
const { totp } = require('./lib/totp');

const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'secdemo-passkey-'));

async function credentials(a) {
  return (await a.cdp.send('WebAuthn.getCredentials', { authenticatorId: a.authenticatorId })).credentials;
}

// WebAuthn takes host names, not addresses: the demo's own name for the loopback.
function local(url) { return url.replace('127.0.0.1', 'localhost'); }

async function login(page, name, password) {
  await page.click('#edName');
  await page.keyboard.type(name);
  await page.waitForFunction(() => !document.getElementById('btLogin').disabled);
  await page.fill('#edPass', password);
  await submit(page, '#btLogin');
}

async function passkeyLogin(page) {
  // The ceremony's answer logs in, which loads the page anew.
  await Promise.all([page.waitForNavigation(), page.click('#btPasskeyLogin')]);
  await ready(page);
}

async function openPasskeys(page) {
  await submit(page, '#btChangePassword');
  await submit(page, '#btPasskeys');
  await page.waitForSelector('#btAdd');
}

async function closePasskeys(page) {
  await submit(page, '#btClose');   // back on the change password form
  await submit(page, '#btCancel');  // and on the main form
}

const cases = {
  async 'a passkey registered in the account dialog logs its owner in without a password, until removed'(page, url) {
    const a = await virtualAuthenticator(page);
    page.on('dialog', (d) => d.accept());  // the removal's confirmation
    await page.goto(local(url));
    await ready(page);
    await login(page, 'user', 'user');
    equal(await page.textContent('#lbStatus'), 'logged in', 'password login');

    await openPasskeys(page);
    equal(await page.textContent('#lbList'), 'You have no passkeys yet.', 'none at first');
    await page.fill('#edName', 'Work laptop');
    await clickAsync(page, '#btAdd');  // asks the browser, whose answer posts again
    await page.waitForFunction(() => document.getElementById('lbMessage').textContent !== '');
    await ready(page);
    equal(await page.textContent('#lbMessage'), 'The passkey was added.', 'registration');
    assert((await page.textContent('#rgPasskeys')).includes('Work laptop'), 'the list names it');
    const made = await credentials(a);
    equal(made.length, 1, 'the authenticator holds one passkey');
    assert(made[0].isResidentCredential, 'a discoverable one');
    const findings = await axeFindings(page);
    assert(!findings || findings.length === 0, 'accessibility: ' + (findings || []).join('\n'));
    if (process.env.KS_PICTURES) {
      fs.mkdirSync(process.env.KS_PICTURES, { recursive: true });
      await page.screenshot({ path: path.join(process.env.KS_PICTURES, 'passkeys.png') });
    }
    await closePasskeys(page);
    await submit(page, '#btLogout');

    await passkeyLogin(page);
    equal(await page.textContent('#lbStatus'), 'logged in', 'passkey login');
    equal(await page.inputValue('#edName'), 'user', 'as the passkey\'s owner');
    assert(!(await page.isDisabled('#btLogout')), 'Logout is offered');
    assert((await credentials(a))[0].signCount >= 2, 'the authenticator counted both uses');

    await openPasskeys(page);
    await page.check('#rgPasskeys input[type=radio]');
    await submit(page, '#btRemove');
    equal(await page.textContent('#lbMessage'), 'The passkey was removed.', 'removal');
    equal(await page.textContent('#lbList'), 'You have no passkeys yet.', 'none left');
    await closePasskeys(page);
    await submit(page, '#btLogout');

    // The authenticator still offers it; the server no longer takes it.
    await clickAsync(page, '#btPasskeyLogin');
    await page.waitForFunction(() => document.getElementById('lbStatus').textContent !== 'waiting for your passkey');
    await ready(page);
    equal(await page.textContent('#lbStatus'), 'This passkey is not registered here.', 'removed passkey');
  },

  async 'a passkey login of an account with a second factor asks for the code, its name filled in'(page, url) {
    await virtualAuthenticator(page);
    await page.goto(local(url));
    await ready(page);
    await login(page, 'admin', 'admin');
    await openPasskeys(page);
    await page.fill('#edName', 'Desk key');
    await clickAsync(page, '#btAdd');
    await page.waitForFunction(() => document.getElementById('lbMessage').textContent !== '');
    await ready(page);
    equal(await page.textContent('#lbMessage'), 'The passkey was added.', 'registration');
    await closePasskeys(page);
    await submit(page, '#btSecondFactor');
    const key = (await page.textContent('#lbKey')).trim();
    await page.fill('#edCode', totp(key, Date.now() / 1000));
    await submit(page, '#btOK');
    await submit(page, '#btDone');
    await submit(page, '#btLogout');

    await clickAsync(page, '#btPasskeyLogin');
    await page.waitForFunction(() => document.getElementById('lbStatus').textContent !== 'waiting for your passkey');
    await ready(page);
    equal(await page.textContent('#lbStatus'), 'enter the code from your app', 'held for the code');
    // The form posts only with its required name, which nobody typed.
    equal(await page.inputValue('#edName'), 'admin', 'the passkey\'s owner named');
    await page.fill('#edCode', totp(key, Date.now() / 1000 + 30));
    await submit(page, '#btVerify');
    equal(await page.textContent('#lbStatus'), 'logged in', 'logged in with the code');
  },

  async 'at an address instead of a host name the page says why passkeys do not work'(page, url) {
    await virtualAuthenticator(page);
    await page.goto(url);  // 127.0.0.1
    await ready(page);
    await clickAsync(page, '#btPasskeyLogin');
    await page.waitForFunction(() => document.getElementById('lbStatus').textContent !== 'waiting for your passkey');
    await ready(page);
    equal(await page.textContent('#lbStatus'), 'Passkeys need a host name over HTTPS, or localhost.', 'status');
  },

  async 'a cancelled passkey login changes nothing'(page, url) {
    const a = await virtualAuthenticator(page);
    await a.cdp.send('WebAuthn.setUserVerified', { authenticatorId: a.authenticatorId, isUserVerified: false });
    await a.cdp.send('WebAuthn.setAutomaticPresenceSimulation', { authenticatorId: a.authenticatorId, enabled: false });
    await page.goto(local(url));
    await ready(page);
    await page.evaluate(() => {
      // No passkey on the authenticator and nobody to touch it: the browser refuses at once.
      const get = navigator.credentials.get.bind(navigator.credentials);
      navigator.credentials.get = (o) => { o.signal = AbortSignal.timeout(500); return get(o); };
    });
    await clickAsync(page, '#btPasskeyLogin');
    await page.waitForFunction(() => document.getElementById('lbStatus').textContent !== 'waiting for your passkey', null, { timeout: 10000 });
    await ready(page);
    equal(await page.textContent('#lbStatus'), 'no passkey was used', 'status');
    assert(await page.isDisabled('#btLogout'), 'nobody logged in');
  },
};

run(cases, {
  start: () => startDemo(process.argv[2], dataDir),
  cleanup: () => fs.rmSync(dataDir, { recursive: true, force: true }),
});
