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

function startHost(program, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    const timer = setTimeout(() => reject(new Error('host did not start')), 15000);
    child.stdout.on('data', (d) => {
      out += d.toString();
      const m = out.match(/PORT (\d+)/);
      if (m) {
        clearTimeout(timer);
        resolve({ child, url: `http://127.0.0.1:${m[1]}/` });
      }
    });
    child.on('exit', (code) => reject(new Error(`host exited with ${code}`)));
  });
}

async function run(cases, hostArgs = ['serve']) {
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
  const host = await startHost(process.argv[2], hostArgs);
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'ks-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: exe,
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  let failed = 0;
  try {
    for (const [name, fn] of Object.entries(cases)) {
      // Each case gets a session of its own.
      await context.clearCookies();
      const page = await context.newPage();
      try {
        await fn(page, host.url);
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
    host.child.kill('SIGTERM');
    fs.rmSync(userDataDir, { recursive: true, force: true });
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

module.exports = { run, assert, equal, countPosts };
