// SPDX-License-Identifier: MIT
// The demo over HTTPS in headless Chromium: a certificate made for the run, the browser trusting
// exactly that one, a login and a log-out. Usage: node demo-https.test.js path/to/secdemo
'use strict';
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { execSync } = require('child_process');
const { run, ready, startProcess, submit, assert, equal, virtualAuthenticator } = require('./lib/harness');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'secdemo-https-'));
const cert = path.join(dir, 'cert.pem');
const key = path.join(dir, 'key.pem');
execSync(`openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 ` +
         `-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout ${key} -out ${cert}`, { stdio: 'ignore' });
// The browser accepts this certificate by its public key, and no other.
const spki = execSync(`openssl x509 -in ${cert} -pubkey -noout | openssl pkey -pubin -outform der` +
                      ` | openssl dgst -sha256 -binary | base64`).toString().trim();

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

const cases = {
  async 'a user logs in and out over HTTPS; the session cookie is Secure'(page, url) {
    assert(url.startsWith('https://'), 'the page is served over HTTPS');
    await page.goto(url);
    await ready(page);
    const cookies = await page.context().cookies(url);
    const session = cookies.find((c) => c.name === 'KSSESSION');
    assert(session && session.secure && session.httpOnly, 'the session cookie is Secure and HttpOnly');
    await page.click('#edName');
    await page.keyboard.type('admin');
    await page.waitForFunction(() => !document.getElementById('btLogin').disabled);
    await page.fill('#edPass', 'admin');
    await Promise.all([page.waitForNavigation(), page.click('#btLogin')]);
    await ready(page);
    equal(await page.textContent('#lbStatus'), 'logged in', 'status');
    assert(await page.isVisible('#edCompany'), 'the customer panel shows');
    await Promise.all([page.waitForNavigation(), page.click('#btLogout')]);
    await ready(page);
    equal(await page.textContent('#lbStatus'), 'logged out', 'status after logout');
  },

  async 'a passkey registered over HTTPS logs in there'(page, url) {
    await virtualAuthenticator(page);
    // Passkeys belong to host names, not addresses.
    await page.goto(url.replace('127.0.0.1', 'localhost'));
    await ready(page);
    await page.click('#edName');
    await page.keyboard.type('user');
    await page.waitForFunction(() => !document.getElementById('btLogin').disabled);
    await page.fill('#edPass', 'user');
    await submit(page, '#btLogin');
    await submit(page, '#btChangePassword');
    await submit(page, '#btPasskeys');
    await page.click('#btAdd');
    await page.waitForFunction(() => document.getElementById('lbMessage').textContent !== '');
    equal(await page.textContent('#lbMessage'), 'The passkey was added.', 'registration');
    await submit(page, '#btClose');
    await submit(page, '#btCancel');
    await submit(page, '#btLogout');
    await Promise.all([page.waitForNavigation(), page.click('#btPasskeyLogin')]);
    await ready(page);
    equal(await page.textContent('#lbStatus'), 'logged in', 'passkey login');
    equal(await page.inputValue('#edName'), 'user', 'as the passkey\'s owner');
  },
};

(async () => {
  const sslPort = await freePort();
  run(cases, {
    start: () => startProcess(path.resolve(process.argv[2]),
                              ['--port', '0', '--ssl-port', String(sslPort), '--cert', cert,
                               '--key', key, '--data', path.join(dir, 'Data')], {
      cwd: os.tmpdir(),
      pattern: /serving on (https:\/\/127\.0\.0\.1:\d+\/)/,
      url: (m) => m[1],
      timeout: 30000,
    }),
    chromiumArgs: [`--ignore-certificate-errors-spki-list=${spki}`],
    failOnAlerts: true,
    cleanup: () => fs.rmSync(dir, { recursive: true, force: true }),
  });
})();
