// SPDX-License-Identifier: MIT
// Single sign-on end to end: two demo servers on one PostgreSQL database behind HAProxy, a real
// OpenID provider (tools/with-oidc) on another site, and Chromium following the redirects. A
// first login makes the user row, a second finds it; the provider's groups reach the form
// policies; a disabled row is refused; logging out logs out at the provider too; and the
// provider's back-channel logout ends the person's session on the other server.
// Usage: tools/with-oidc node demo-oidc.test.js path/to/secdemo   (KS_PG_URI set)
'use strict';
const { execFileSync, spawn } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { startProcess, ready, submit, assert, equal } = require('./lib/harness');

const SKIP = 77;
const secdemo = path.resolve(process.argv[2] || '');
const pg = process.env.KS_PG_URI;
const issuer = process.env.KS_OIDC_ISSUER;
if (!pg || !issuer) {
  console.log('SKIP: needs KS_PG_URI (tools/with-postgres) and KS_OIDC_ISSUER (tools/with-oidc)');
  process.exit(SKIP);
}
const haproxy = ['/usr/sbin/haproxy', '/usr/bin/haproxy'].find((p) => fs.existsSync(p));
if (!haproxy) {
  console.log('SKIP: haproxy is not installed');
  process.exit(SKIP);
}
let chromium;
try {
  ({ chromium } = require('playwright-core'));
} catch (e) {
  console.log('SKIP: playwright-core is not installed (npm install in tests/browser)');
  process.exit(SKIP);
}
const exe = [process.env.KS_CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => p && fs.existsSync(p));
if (!exe) {
  console.log('SKIP: no Chromium found');
  process.exit(SKIP);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'secdemo-oidc-'));
const dbName = `oidc_${process.pid}`;
const db = pg.slice(0, pg.lastIndexOf('/') + 1) + dbName;
const children = [];

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function sql(statement, uri = db) {
  return execFileSync('psql', ['-qtAX', '-v', 'ON_ERROR_STOP=1', uri, '-c', statement], { encoding: 'utf8' }).trim();
}

// A client of its own at the provider, for this run's addresses.
async function registerClient(front) {
  const token = fs.readFileSync(process.env.KS_OIDC_REGISTRATION_TOKEN_FILE, 'utf8').trim();
  const r = await fetch(`${issuer}/reg`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify({
      client_name: 'secdemo',
      redirect_uris: [`${front}$/oidc/callback`],
      post_logout_redirect_uris: [front],
      backchannel_logout_uri: `${front}$/oidc/backchannel-logout`,
      backchannel_logout_session_required: true,
      token_endpoint_auth_method: 'client_secret_basic',
    }),
  });
  const body = await r.json();
  assert(r.status === 201, `client registration: ${r.status} ${JSON.stringify(body)}`);
  const secretFile = path.join(work, 'client-secret');
  fs.writeFileSync(secretFile, body.client_secret, { mode: 0o600 });
  return { clientId: body.client_id, secretFile };
}

async function startCluster() {
  const ports = [await freePort(), await freePort()];
  const proxyPort = await freePort();
  const front = `http://127.0.0.1:${proxyPort}/`;
  const { clientId, secretFile } = await registerClient(front);
  sql(`DROP DATABASE IF EXISTS ${dbName} WITH (FORCE)`, pg);
  sql(`CREATE DATABASE ${dbName}`, pg);
  const oidc = ['--oidc-issuer', issuer, '--oidc-client-id', clientId, '--oidc-client-secret-file', secretFile,
                '--oidc-redirect-uri', `${front}$/oidc/callback`, '--oidc-name', 'the test provider',
                '--oidc-scopes', 'openid profile email groups', '--oidc-group-map', 'admins=Administrators,staff=Users',
                '--oidc-post-logout-uri', front];
  const common = ['--security-db', db, '--contacts-db', db, '--data', path.join(work, 'data')];
  execFileSync(secdemo, ['--init', ...common], { stdio: 'inherit' });
  for (let i = 0; i < 2; i++) {
    const s = await startProcess(secdemo, ['--port', String(ports[i]), ...common, '--trusted-proxy', '127.0.0.1',
                                           '--log-file', path.join(work, `s${i + 1}.log`), ...oidc], {
      cwd: os.tmpdir(), pattern: /serving on (http:\/\/127\.0\.0\.1:\d+\/)/, url: (m) => m[1], timeout: 30000,
    });
    children.push(s.child);
  }
  let cfg = fs.readFileSync(path.join(__dirname, '../../deploy/haproxy.cfg'), 'utf8');
  ports.forEach((p, i) => { cfg += `    server s${i + 1} 127.0.0.1:${p} cookie s${i + 1}\n`; });
  fs.writeFileSync(path.join(work, 'haproxy.cfg'), cfg);
  const proxy = spawn(haproxy, ['-f', path.join(work, 'haproxy.cfg')], {
    env: { ...process.env, KS_PROXY_BIND: `127.0.0.1:${proxyPort}` }, stdio: ['ignore', 'inherit', 'inherit'],
  });
  children.push(proxy);
  // Up once both servers pass the proxy's health check.
  for (let i = 0; i < 100; i++) {
    const up = await fetch(front).then((r) => r.status === 200, () => false);
    if (up && (await fetch(front).then((r) => r.status === 200, () => false))) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  await new Promise((r) => setTimeout(r, 2500));  // rise 2 at inter 1s: both servers in
  return front;
}

// Opens the login page on server sN (the proxy's cookie names it) in a context of its own.
async function openOn(context, front, server) {
  const { hostname, port } = new URL(front);
  await context.addCookies([{ name: 'KSSESSION', value: `${server}~none`, domain: hostname, path: '/' }]);
  const page = await context.newPage();
  await page.goto(front);
  await ready(page);
  return page;
}

// "Log in with ..." and, when the provider asks, its sign-in page.
async function ssoLogin(page, who) {
  await Promise.all([page.waitForURL((u) => u.toString().startsWith(issuer) || u.pathname === '/'),
                     page.getByRole('button', { name: 'Log in with the test provider' }).click()]);
  if (page.url().startsWith(issuer)) {
    await page.waitForSelector('#username');
    await page.fill('#username', who);
    await page.fill('#password', `${who}-pw`);
    await Promise.all([page.waitForURL((u) => !u.toString().startsWith(issuer)), page.click('#sign-in')]);
  }
  await page.waitForSelector('#lbStatus');
  await ready(page);
  return page.textContent('#lbStatus');
}

async function status(page) {
  return (await page.textContent('#lbStatus')).trim();
}

async function main() {
  const front = await startCluster();
  const browser = await chromium.launch({
    executablePath: exe, headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  let failed = 0;
  const cases = {
    async 'a first login makes the row, a second finds it'() {
      const context = await browser.newContext();
      try {
        const page = await openOn(context, front, 's1');
        equal(await ssoLogin(page, 'alice'), 'logged in', 'the first login');
        equal(sql("SELECT LoginName || '|' || FullName || '|' || COALESCE(Password, '') || '|' || Enabled FROM Users WHERE LoginName = 'alice'"),
              'alice|Alice Archer||t', 'the row made for her');
        if (process.env.KS_PICTURES) await page.screenshot({ path: path.join(process.env.KS_PICTURES, 'oidc-logged-in.png') });
        // Logged out here only (the provider's session stays), then in again: no new row.
        await context.clearCookies({ domain: '127.0.0.1' });
        const again = await openOn(context, front, 's2');
        equal(await ssoLogin(again, 'alice'), 'logged in', 'the second login, without the password');
        equal(sql("SELECT count(*) FROM Users WHERE LoginName = 'alice'"), '1', 'still one row');
      } finally {
        await context.close();
      }
    },

    async 'the provider\'s groups reach the form policies'() {
      const shows = async (who) => {
        const context = await browser.newContext();
        try {
          const page = await openOn(context, front, 's1');
          equal(await ssoLogin(page, who), 'logged in', `${who}'s login`);
          return { admin: await page.isVisible('#btPermissions'), region: await page.isVisible('#IWRegion1') };
        } finally {
          await context.close();
        }
      };
      // alice: staff and admins (Users and Administrators); bob: staff; carol: none.
      equal(JSON.stringify(await shows('alice')), '{"admin":true,"region":true}', 'alice');
      equal(JSON.stringify(await shows('bob')), '{"admin":false,"region":true}', 'bob');
      equal(JSON.stringify(await shows('carol')), '{"admin":false,"region":false}', 'carol');
    },

    async 'a disabled row is refused and nothing is logged in'() {
      const context = await browser.newContext();
      try {
        const page = await openOn(context, front, 's1');
        equal(await ssoLogin(page, 'bob'), 'logged in', 'bob\'s first login');
        sql("UPDATE Users SET Enabled = FALSE WHERE LoginName = 'bob'");
        const other = await browser.newContext();
        try {
          const p2 = await openOn(other, front, 's2');
          const said = await ssoLogin(p2, 'bob');
          assert(said !== 'logged in', `a disabled row logged in: ${said}`);
          assert(await p2.isVisible('#btLogin'), 'the login form stays');
          assert(!(await p2.isVisible('#btPermissions')), 'nothing of the logged-in page');
        } finally {
          await other.close();
        }
      } finally {
        sql("UPDATE Users SET Enabled = TRUE WHERE LoginName = 'bob'");
        await context.close();
      }
    },

    async 'logout logs out at the provider, and its back channel ends the session on the other server'() {
      const one = await browser.newContext();
      const two = await browser.newContext();
      try {
        const p1 = await openOn(one, front, 's1');
        equal(await ssoLogin(p1, 'carol'), 'logged in', 'carol on s1');
        // The same provider session in another browser window, on the other server: no password.
        await two.addCookies((await one.cookies()).filter((c) => c.domain === 'localhost'));
        const p2 = await openOn(two, front, 's2');
        assert(!p2.url().startsWith(issuer), 'on s2');
        equal(await ssoLogin(p2, 'carol'), 'logged in', 'carol on s2 through the provider\'s session');
        const servers = (await two.cookies()).concat(await one.cookies()).filter((c) => c.name === 'KSSESSION')
            .map((c) => c.value.split('~')[0]).sort().join(',');
        equal(servers, 's1,s2', 'one session on each server');

        // Logout on s1 goes on to the provider, which asks, signs her out and sends her back.
        await Promise.all([p1.waitForURL((u) => u.toString().startsWith(issuer)), p1.click('#btLogout')]);
        const hint = new URL(p1.url()).searchParams;
        assert(p1.url().includes('/session/end'), `at the provider's logout: ${p1.url()}`);
        await p1.waitForSelector('#sign-out');
        if (process.env.KS_PICTURES) await p1.screenshot({ path: path.join(process.env.KS_PICTURES, 'oidc-provider-logout.png') });
        await Promise.all([p1.waitForURL((u) => u.toString().startsWith(front)), p1.click('#sign-out')]);
        await ready(p1);
        assert(await p1.isVisible('#btLogin'), 'back on the login page');
        assert(hint.get('id_token_hint') || hint.get('client_id'), 'the logout named us');

        // The provider told the servers through the back channel: s2's session is over.
        const notices = [];
        p2.on('dialog', (d) => { notices.push(d.message()); d.accept(); });
        let ended = false;
        for (let i = 0; i < 50 && !ended; i++) {
          await p2.reload();
          await ready(p2);
          ended = await p2.isVisible('#btLogin') && !(await p2.isVisible('#btLogout:enabled').catch(() => false));
          if (!ended) await p2.waitForTimeout(200);
        }
        assert(ended, 'the session on s2 was not ended');
        equal(sql('SELECT count(*) FROM LiveSessions WHERE EndedAt = 0 AND UserName = \'carol\''), '0',
              'no live session of hers');

        // Signed out at the provider too: the next login asks for her password again.
        await p1.getByRole('button', { name: 'Log in with the test provider' }).click();
        await p1.waitForURL((u) => u.toString().startsWith(issuer));
        await p1.waitForSelector('#username');
      } finally {
        await one.close();
        await two.close();
      }
    },
  };
  try {
    for (const [name, fn] of Object.entries(cases)) {
      try {
        await fn();
        console.log(`ok   ${name}`);
      } catch (e) {
        failed++;
        console.log(`FAIL ${name}\n${e.stack}`);
      }
    }
  } finally {
    await browser.close();
  }
  return failed;
}

function cleanup() {
  for (const c of children.reverse()) {
    c.removeAllListeners('exit');
    c.kill('SIGTERM');
  }
  try {
    sql(`DROP DATABASE IF EXISTS ${dbName} WITH (FORCE)`, pg);
  } catch (e) {
    // the server may be gone already
  }
  fs.rmSync(work, { recursive: true, force: true });
}

function showLogs() {
  for (const f of ['s1.log', 's2.log']) {
    try {
      console.log(`--- ${f}\n${fs.readFileSync(path.join(work, f), 'utf8').slice(-4000)}`);
    } catch (e) { /* not written */ }
  }
}

main().then((failed) => {
  if (failed) showLogs();
  cleanup();
  process.exit(failed ? 1 : 0);
}, (e) => {
  console.log(`FAIL ${e.stack}`);
  showLogs();
  cleanup();
  process.exit(1);
});
