// SPDX-License-Identifier: MIT
// Lighthouse's accessibility audit on the pages an administrator goes through: the login, the
// security dialog, the change password dialog and the form policy designer, each scored as it
// stands in the session (a snapshot, not a fresh load). Fails under a score of 95 or on a
// failing audit not explained below; with KS_PICTURES, leaves a phone-width picture of each.
// Usage: node demo-lighthouse.test.js path/to/secdemo
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { startDemo } = require('./lib/harness');

const SKIP = 77;
// Audits that fail for a reason the page cannot mend; each with why.
const EXPLAINED = {};

async function main() {
  let puppeteer, snapshot;
  try {
    puppeteer = require('puppeteer-core');
    ({ snapshot } = await import('lighthouse'));
  } catch (e) {
    console.log('SKIP: lighthouse is not installed (npm install in tests/browser)');
    process.exit(SKIP);
  }
  const exe = [process.env.KS_CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser']
      .find((p) => p && fs.existsSync(p));
  if (!exe) {
    console.log('SKIP: no Chromium found');
    process.exit(SKIP);
  }
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'secdemo-lh-'));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'ks-chromium-'));
  const host = await startDemo(process.argv[2], dataDir);
  let browser;
  const failures = [];
  try {
    // Without the sandbox, as the Playwright tests run Chromium.
    browser = await puppeteer.launch({
      executablePath: exe, headless: true, userDataDir: profile,
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync'],
    });
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 900 });
    const ready = () => page.waitForFunction(() => document.body && !document.body.classList.contains('ks-locked') &&
                                             !document.body.classList.contains('ks-busy-async'));
    const submit = async (selector) => {
      await Promise.all([page.waitForNavigation(), page.click(selector)]);
      await ready();
    };
    const pages = [
      ['login', async () => { await page.goto(host.url); await ready(); }],
      ['security-dialog', async () => {
        await page.type('#edName', 'admin');
        await page.type('#edPass', 'admin');
        await page.waitForFunction(() => !document.getElementById('btLogin').disabled);
        await submit('#btLogin');
        await submit('#btPermissions');
      }],
      ['change-password', async () => {
        await submit('#btClose');
        await submit('#btChangePassword');
      }],
      ['form-policy', async () => {
        await submit('#btCancel');
        await submit('#btFormPolicy');
      }],
    ];
    for (const [name, reach] of pages) {
      await reach();
      const flow = await snapshot(page, {
        config: { extends: 'lighthouse:default', settings: { onlyCategories: ['accessibility'] } },
      });
      const lhr = flow.lhr;
      const score = Math.round(lhr.categories.accessibility.score * 100);
      const failed = Object.values(lhr.audits)
          .filter((a) => a.score !== null && a.score < 1 && a.scoreDisplayMode !== 'notApplicable' &&
                         a.scoreDisplayMode !== 'informative' && a.scoreDisplayMode !== 'manual');
      const unexplained = failed.filter((a) => !EXPLAINED[a.id]);
      console.log(`${unexplained.length || score < 95 ? 'FAIL' : 'ok  '} ${name}: accessibility ${score}` +
                  failed.map((a) => `\n       ${a.id}: ${a.title}` +
                         (EXPLAINED[a.id] ? ` (explained: ${EXPLAINED[a.id]})` :
                          (a.details && a.details.items || []).slice(0, 4)
                              .map((i) => `\n         ${i.node ? i.node.selector : JSON.stringify(i).slice(0, 120)}`).join(''))).join(''));
      if (score < 95 || unexplained.length) failures.push(name);
      if (process.env.KS_PICTURES) {
        fs.mkdirSync(process.env.KS_PICTURES, { recursive: true });
        await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1, isMobile: true, hasTouch: true });
        await ready();
        await page.screenshot({ path: path.join(process.env.KS_PICTURES, `phone-${name}.png`) });
        await page.setViewport({ width: 1280, height: 900 });
        await ready();
      }
    }
  } finally {
    if (browser) await browser.close();
    host.child.removeAllListeners('exit');
    host.child.kill('SIGTERM');
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
  process.exit(failures.length ? 1 : 0);
}

main().catch((e) => {
  console.log(`FAIL ${e.stack}`);
  process.exit(1);
});
