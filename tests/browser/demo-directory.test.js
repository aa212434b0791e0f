// SPDX-License-Identifier: MIT
// The security dialog over 100,000 users in headless Chromium: its page holds a window of the
// users, not all of them, and the users' search box finds one of them as one types, with the
// count of matches.
// Usage: node demo-directory.test.js path/to/secdemo
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { run, startDemo, submit, answered, ready, assert, equal } = require('./lib/harness');

const USERS = 100000;
const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'secdemo-directory-'));

// The demo makes its databases on its first start; the users are added to them before the
// second.
async function startWithUsers(program) {
  const first = await startDemo(program, dataDir);
  first.child.removeAllListeners('exit');
  await new Promise((resolve) => { first.child.on('exit', resolve); first.child.kill('SIGTERM'); });
  execFileSync('python3', ['-c', `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
           "INSERT INTO Users (LoginName, FullName, Password, AccessCount, Enabled) "
           "SELECT 'member' || i, 'Member ' || i, 'x', 0, 1 FROM n", (int(sys.argv[2]),))
db.commit()
`, path.join(dataDir, 'security.db'), String(USERS)]);
  return startDemo(program, dataDir);
}

run({
  async 'the dialog sends a window of the users and its search finds one by typing'(page, url) {
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(url);
    await ready(page);
    await page.fill('#edName', 'admin');
    await page.fill('#edPass', 'admin');
    await page.waitForFunction(() => !document.getElementById('btLogin').disabled);
    await submit(page, '#btLogin');
    let pageBytes = 0;
    page.on('response', async (r) => {
      if (r.request().resourceType() === 'document') pageBytes = (await r.body()).length;
    });
    await submit(page, '#btPermissions');
    assert(pageBytes > 0 && pageBytes < 300 * 1024, `the dialog's page has ${pageBytes} bytes`);
    const shown = await page.locator('#tvUsers li[data-ks-item]').count();
    assert(shown > 0 && shown <= 200, `${shown} user items in the page`);
    assert(await page.isVisible('#tvUsers .ks-more'), 'the tree says that it shows part of the users');
    if (process.env.KS_PICTURES) await page.screenshot({ path: path.join(process.env.KS_PICTURES, 'directory.png') });
    equal(await page.textContent('#tvUsersFound'), `${USERS + 3} users`, 'the count of all users');

    // Typed a key at a time, each answered before the next: the part of the name that tells
    // it from the others is enough, wherever it stands.
    const wanted = `member${USERS - 7}`;
    await page.focus('#tvUsersSearch');
    let keys = 0;
    for (const ch of String(USERS - 7)) {
      keys++;
      await answered(page, () => page.keyboard.type(ch));
      if (await page.textContent('#tvUsersFound') === '1 found') break;
    }
    assert(keys <= 10, `${keys} keys to find one user`);
    if (process.env.KS_PICTURES) await page.screenshot({ path: path.join(process.env.KS_PICTURES, 'directory-found.png') });
    equal(await page.textContent('#tvUsersFound'), '1 found', 'the count after typing');
    const captions = await page.$$eval('#tvUsers li[aria-level], #tvUsers a.ks-caption[aria-level="1"]',
                                       (as) => as.map((a) => a.textContent));
    equal(captions.join(','), wanted, 'the user found');
    assert(!(await page.isVisible('#tvUsers .ks-more')), 'the tree shows every match');

    // Case does not matter, and a match anywhere in the name counts.
    await page.fill('#tvUsersSearch', '');
    await answered(page, () => page.keyboard.type('BER9999'));
    equal(await page.textContent('#tvUsersFound'), '11 found', 'member9999 and member99990..99999');
  },
}, {
  start: () => startWithUsers(process.argv[2]),
  failOnAlerts: true,
  cleanup: () => fs.rmSync(dataDir, { recursive: true, force: true }),
});
