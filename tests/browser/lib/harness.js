// SPDX-License-Identifier: MIT
// Starts a web host program and headless Chromium for a browser test, and runs named cases.
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const SKIP = 77;  // CTest's skip code: the browser or playwright-core is missing

function findChromium() {
  const candidates = [process.env.KS_CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser'];
  for (const dir of (process.env.PATH || '').split(':')) candidates.push(path.join(dir, 'chromium'));
  return candidates.find((p) => p && fs.existsSync(p));
}

// Starts a program and resolves with its address once a line of its output matches pattern.
function startProcess(program, args, {
  cwd, pattern = /PORT (\d+)/, url = (m) => `http://127.0.0.1:${m[1]}/`, timeout = 15000,
} = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { cwd, stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    const timer = setTimeout(() => reject(new Error(`${program} did not start: ${out}`)), timeout);
    child.stdout.on('data', (d) => {
      out += d.toString();
      const m = out.match(pattern);
      if (m) {
        clearTimeout(timer);
        resolve({ child, url: url(m) });
      }
    });
    child.on('exit', (code) => reject(new Error(`${program} exited with ${code}: ${out}`)));
  });
}

// Runs every case on a page of its own session. options is the host's arguments, or
// { start: () => startProcess(...), failOnAlerts, cleanup }.
async function run(cases, options = ['serve']) {
  const opts = Array.isArray(options) ? { hostArgs: options } : options;
  let chromium;
  try {
    ({ chromium } = require('playwright-core'));
  } catch (e) {
    console.log('SKIP: playwright-core is not installed (npm install in tests/browser)');
    process.exit(SKIP);
  }
  const exe = findChromium();
  if (!exe) {
    console.log('SKIP: no Chromium found');
    process.exit(SKIP);
  }
  const host = opts.start ? await opts.start()
                         : await startProcess(process.argv[2], opts.hostArgs || ['serve']);
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'ks-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: exe,
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', ...(opts.chromiumArgs || [])],
  });
  let failed = 0;
  try {
    for (const [name, fn] of Object.entries(cases)) {
      // Each case gets a session of its own.
      await context.clearCookies();
      const page = await context.newPage();
      const alerts = [];
      if (opts.failOnAlerts) page.on('dialog', (d) => { alerts.push(d.message()); d.dismiss(); });
      try {
        await fn(page, host.url);
        assert(alerts.length === 0, 'unexpected alerts: ' + alerts.join(' | '));
        console.log(`ok   ${name}`);
      } catch (e) {
        failed++;
        console.log(`FAIL ${name}\n${e.stack}`);
      } finally {
        await page.close();
      }
    }
  } finally {
    await context.close();
    host.child.removeAllListeners('exit');
    host.child.kill('SIGTERM');
    fs.rmSync(userDataDir, { recursive: true, force: true });
    if (opts.cleanup) opts.cleanup();
  }
  process.exit(failed ? 1 : 0);
}

function assert(cond, message) {
  if (!cond) throw new Error(message);
}

function equal(actual, expected, what) {
  if (actual !== expected)
    throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
}

// Counts the posts the page makes.
function countPosts(page) {
  const counter = { posts: 0 };
  page.on('request', (r) => { if (r.method() === 'POST') counter.posts++; });
  return counter;
}

// Waits until the page takes input again: no full submit nor asynchronous answer pending.
async function ready(page) {
  await page.waitForFunction(() => document.body && !document.body.classList.contains('ks-locked') &&
                                   !document.body.classList.contains('ks-busy-async'));
}

// Clicks what submits the page (a selector or a locator) and waits for the new page.
async function submit(page, target) {
  const click = typeof target === 'string' ? page.click(target) : target.click();
  await Promise.all([page.waitForNavigation(), click]);
  await ready(page);
}

// Runs action (which posts one asynchronous event: a click, a key) and waits until its answer
// is applied; resolves with the answer.
async function answered(page, action) {
  const [response] = await Promise.all([
    page.waitForResponse((r) => r.request().method() === 'POST'), action()]);
  await ready(page);
  return response;
}

// Clicks what posts an asynchronous event (a selector or a locator), as submit does a full one.
function clickAsync(page, target) {
  return answered(page, () => (typeof target === 'string' ? page.click(target) : target.click()));
}

// The demo server on a free port with dataDir as its data folder, from another working directory.
function startDemo(program, dataDir) {
  return startProcess(path.resolve(program), ['--port', '0', '--data', dataDir], {
    cwd: os.tmpdir(),
    pattern: /serving on (http:\/\/127\.0\.0\.1:\d+\/)/,
    url: (m) => m[1],
    timeout: 30000,
  });
}

// The accessibility findings of the shown page that axe-core rates critical or serious, one
// line each; null when axe-core is not installed.
async function axeFindings(page) {
  let source;
  try {
    source = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  } catch (e) {
    return null;
  }
  // Evaluated through the debugger, which the page's script policy does not govern.
  if (!(await page.evaluate(() => !!window.axe))) await page.evaluate(source);
  const violations = await page.evaluate(async () => {
    const r = await window.axe.run(document, { runOnly: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'] });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help,
                                      nodes: v.nodes.map((n) => n.target.join(' ')) }));
  });
  return violations.filter((v) => v.impact === 'critical' || v.impact === 'serious')
      .map((v) => `${v.impact} ${v.id} (${v.help}): ${v.nodes.slice(0, 6).join(', ')}` +
                  (v.nodes.length > 6 ? ` and ${v.nodes.length - 6} more` : ''));
}

// Chromium's virtual authenticator on the page (through the DevTools protocol): it holds
// discoverable passkeys and verifies its user without asking. Resolves with the session and
// the authenticator's id.
async function virtualAuthenticator(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('WebAuthn.enable');
  const { authenticatorId } = await cdp.send('WebAuthn.addVirtualAuthenticator', {
    options: { protocol: 'ctap2', transport: 'internal', hasResidentKey: true,
               hasUserVerification: true, isUserVerified: true, automaticPresenceSimulation: true },
  });
  return { cdp, authenticatorId };
}

module.exports = {
  virtualAuthenticator, run, axeFindings, startProcess, startDemo, ready, submit, answered, clickAsync, assert, equal, countPosts,
};
