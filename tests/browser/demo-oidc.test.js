// SPDX-License-Identifier: MIT
// Single sign-on end to end: two demo servers on one PostgreSQL database behind HAProxy, a real
// OpenID provider (tools/with-oidc) on another site, and Chromium following the redirects. A
// first login makes the user row, a second finds it; the provider's groups reach the form
// policies; a disabled row is refused; logging out logs out at the provider too; and the
// provider's back-channel logout ends the person's session on the other server, also when the
// login waited for a one-time code.
// Usage: tools/with-oidc node demo-oidc.test.js path/to/secdemo   (KS_PG_URI set)
'use strict';
const { execFileSync, spawn } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { startProcess, ready, submit, assert, equal } = require('./lib/harness');
const { totp } = require('./lib/totp');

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
                '--oidc-scopes', 'openid,profile,email,groups', '--oidc-group-map', 'admins=Administrators;staff=Users',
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

// "Log in with ..." and, when the provider asks, its sign-in page; back once the callback has
// sent the browser to the front page. What the page then says.
async function ssoLogin(page, who) {
  const front = new URL('/', page.url()).toString();
  let returned = false;
  const seen = (r) => {
    if (r.url().startsWith(front) && new URL(r.url()).pathname === '/$/oidc/callback') returned = true;
  };
  page.on('request', seen);
  try {
    await page.getByRole('button', { name: 'Log in with the test provider' }).click();
    let signedIn = false;
    for (const until = Date.now() + 30000; Date.now() < until;) {
      if (returned && page.url() === front) break;
      if (!signedIn && page.url().startsWith(issuer) && await page.isVisible('#username').catch(() => false)) {
        await page.fill('#username', who);
        await page.fill('#password', `${who}-pw`);
        await page.click('#sign-in');
        signedIn = true;
      }
      await page.waitForTimeout(50);
    }
    assert(returned, `never back from the provider: at ${page.url()}`);
    await page.waitForLoadState('load');
    await page.waitForSelector('#lbStatus');
    await ready(page);
  } finally {
    page.off('request', seen);
  }
  return (await page.textContent('#lbStatus')).trim();
}

async function status(page) {
  return (await page.textContent('#lbStatus')).trim();
}

// Logout goes on to the provider, which asks, signs the person out and sends the browser back
// to the login page. The query the provider's logout was opened with.
async function logOutAtProvider(page, front, picture) {
  await Promise.all([page.waitForURL((u) => u.toString().startsWith(issuer)), page.click('#btLogout')]);
  const hint = new URL(page.url()).searchParams;
  assert(page.url().includes('/session/end'), `at the provider's logout: ${page.url()}`);
  await page.waitForSelector('#sign-out');
  if (picture && process.env.KS_PICTURES) await page.screenshot({ path: path.join(process.env.KS_PICTURES, picture) });
  await Promise.all([page.waitForURL((u) => u.toString().startsWith(front)), page.click('#sign-out')]);
  await ready(page);
  assert(await page.isVisible('#btLogin'), 'back on the login page');
  return hint;
}

// The provider's back channel is asynchronous: the page's next requests until one gets the
// logged-out page.
async function waitLoggedOut(page, what) {
  page.on('dialog', (d) => d.accept());
  let ended = false;
  for (let i = 0; i < 50 && !ended; i++) {
    await page.reload();
    await ready(page);
    ended = await page.isVisible('#btLogin') && !(await page.isVisible('#btLogout:enabled').catch(() => false));
    if (!ended) await page.waitForTimeout(200);
  }
  assert(ended, `${what} was not ended`);
}

// Another browser window on the same provider session: its cookies, not ours.
async function sameProviderSession(from, to) {
  await to.addCookies((await from.cookies()).filter((c) => c.domain === 'localhost'));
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
              'alice|Alice Archer||true', 'the row made for her');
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
        await sameProviderSession(one, two);
        const p2 = await openOn(two, front, 's2');
        assert(!p2.url().startsWith(issuer), 'on s2');
        equal(await ssoLogin(p2, 'carol'), 'logged in', 'carol on s2 through the provider\'s session');
        const servers = (await two.cookies()).concat(await one.cookies()).filter((c) => c.name === 'KSSESSION')
            .map((c) => c.value.split('~')[0]).sort().join(',');
        equal(servers, 's1,s2', 'one session on each server');

        const live = () => sql('SELECT count(*) FROM LiveSessions WHERE EndedAt = 0 AND UserName = \'carol\'');
        const liveBefore = Number(live());

        // Logout on s1 goes on to the provider, which asks, signs her out and sends her back.
        const hint = await logOutAtProvider(p1, front, 'oidc-provider-logout.png');
        assert(hint.get('id_token_hint') || hint.get('client_id'), 'the logout named us');

        // The provider told the servers through the back channel: s2's session is over.
        await waitLoggedOut(p2, 'the session on s2');
        equal(Number(live()), liveBefore - 2, 'her live sessions, less the two of this provider session');

        // Signed out at the provider too: the next login asks for her password again.
        await p1.getByRole('button', { name: 'Log in with the test provider' }).click();
        await p1.waitForURL((u) => u.toString().startsWith(issuer));
        await p1.waitForSelector('#username');
      } finally {
        await one.close();
        await two.close();
      }
    },

    async 'a login held for its one-time code is still the provider\'s: logout there, back channel'() {
      const one = await browser.newContext();
      const two = await browser.newContext();
      try {
        // bob enrols from a login through the provider, then logs out (there too).
        const p1 = await openOn(one, front, 's1');
        equal(await ssoLogin(p1, 'bob'), 'logged in', 'bob before his second factor');
        await submit(p1, '#btSecondFactor');
        const key = (await p1.textContent('#lbKey')).trim();
        await p1.fill('#edCode', totp(key));
        await submit(p1, '#btOK');
        const codes = (await p1.innerText('#txCodes')).split('\n').map((c) => c.trim()).filter(Boolean);
        await submit(p1, '#btDone');
        equal(await status(p1), 'logged in', 'enrolled');
        await logOutAtProvider(p1, front);

        // Through the provider again, with his password, and held for the code; the next
        // step's code, as the enrolment used up this one.
        equal(await ssoLogin(p1, 'bob'), 'enter the code from your app', 'held on s1');
        equal(await p1.inputValue('#edName'), 'bob', 'the name the code is for');
        if (process.env.KS_PICTURES) await p1.screenshot({ path: path.join(process.env.KS_PICTURES, 'oidc-code-step.png') });
        await p1.fill('#edCode', totp(key, Date.now() / 1000 + 30));
        await submit(p1, '#btVerify');
        equal(await status(p1), 'logged in', 'in with a code on s1');
        // The same provider session on s2, held too, in with a recovery code.
        await sameProviderSession(one, two);
        const p2 = await openOn(two, front, 's2');
        equal(await ssoLogin(p2, 'bob'), 'enter the code from your app', 'held on s2');
        await p2.fill('#edCode', codes[0]);
        await submit(p2, '#btVerify');
        equal(await status(p2), 'logged in with a recovery code (9 left)', 'in with a recovery code on s2');

        const live = () => Number(sql('SELECT count(*) FROM LiveSessions WHERE EndedAt = 0 AND UserName = \'bob\''));
        const liveBefore = live();
        // The provider's logout is told which login ends: the ID token kept through the code step.
        const hint = await logOutAtProvider(p1, front);
        assert(hint.get('id_token_hint'), `the logout carries the ID token: ${[...hint.keys()]}`);
        await waitLoggedOut(p2, 'the session on s2 after its code step');
        equal(live(), liveBefore - 2, 'his live sessions, less the two of this provider session');
      } finally {
        sql("DELETE FROM RecoveryCodes WHERE UserName = 'bob'");
        sql("DELETE FROM SecondFactors WHERE UserName = 'bob'");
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
  for (const f of ['s1.log', 's2.log', process.env.KS_OIDC_LOG]) {
    try {
      console.log(`--- ${f}\n${fs.readFileSync(path.resolve(work, f), 'utf8').slice(-4000)}`);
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
