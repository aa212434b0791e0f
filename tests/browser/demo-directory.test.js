// SPDX-License-Identifier: MIT
// The security dialog over 100,000 users in headless Chromium: its page holds a window of the
// users, not all of them, and the users' search box finds one of them as one types, with the
// count of matches; scrolling and the keys (Down, PageDown, End, Home) fetch the users beyond
// the window, each item saying where it stands among all of them.
// Usage: node demo-directory.test.js path/to/secdemo
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { run, startDemo, submit, answered, clickAsync, ready, assert, equal } = require('./lib/harness');

const USERS = 100000;
const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'secdemo-directory-'));

// The demo makes its databases on its first start; the users are added to them before the
// second.
async function loginAndOpen(page, url) {
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(url);
  await ready(page);
  await page.fill('#edName', 'admin');
  await page.fill('#edPass', 'admin');
  await page.waitForFunction(() => !document.getElementById('btLogin').disabled);
  await submit(page, '#btLogin');
  await submit(page, '#btPermissions');
}

// The tree's top items as the page holds them: name and position, and the size of the set.
function tops(page, tree) {
  return page.$$eval(`#${tree} > ul > li > a.ks-caption`, (as) => as.map((a) => ({
    name: a.textContent, pos: Number(a.getAttribute('aria-posinset')), size: Number(a.getAttribute('aria-setsize')),
  })));
}

// The focused tree item (a top one, or the top one above it): its name and position.
function focusedItem(page) {
  return page.evaluate(() => {
    let li = document.activeElement && document.activeElement.closest('li[data-ks-item]');
    while (li && !li.parentElement.parentElement.hasAttribute('data-ks-tree')) li = li.parentElement.closest('li[data-ks-item]');
    const a = li && li.querySelector(':scope > a.ks-caption');
    return a ? { name: a.textContent, pos: Number(a.getAttribute('aria-posinset')) } : null;
  });
}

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
    const first = await tops(page, 'tvUsers');
    equal(`${first[0].pos}/${first[0].size}`, `1/${USERS + 3}`, 'the first user among all of them');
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
    equal(JSON.stringify(await tops(page, 'tvUsers')), JSON.stringify([{ name: wanted, pos: 1, size: 1 }]),
          'the one match, the whole set');

    // Case does not matter, and a match anywhere in the name counts.
    await page.fill('#tvUsersSearch', '');
    await answered(page, () => page.keyboard.type('BER9999'));
    equal(await page.textContent('#tvUsersFound'), '11 found', 'member9999 and member99990..99999');
  },

  async 'scrolling and the keys reach users beyond the window, the last one with End'(page, url) {
    await loginAndOpen(page, url);
    const before = await tops(page, 'tvUsers');
    // Scrolled to its end, the tree asks for the next users and adds them below.
    await answered(page, () => page.evaluate(() => {
      const t = document.getElementById('tvUsers');
      t.scrollTop = t.scrollHeight;
    }));
    const after = await tops(page, 'tvUsers');
    assert(after.length > before.length, `${before.length} then ${after.length} users held`);
    after.forEach((u, i) => equal(u.pos, after[0].pos + i, `the position of ${u.name}`));

    // End fetches the last users and selects the last of all.
    await clickAsync(page, '#tvUsers > ul > li > a.ks-caption >> nth=0');
    await page.keyboard.press('End');
    await page.waitForFunction(() => document.activeElement.textContent === 'Password' &&
                                     document.activeElement.getAttribute('aria-selected') === 'true');
    await ready(page);
    const last = await focusedItem(page);
    equal(`${last.name} ${last.pos}`, `user ${USERS + 3}`, 'End reaches the last row, under the last user');
    if (process.env.KS_PICTURES) await page.screenshot({ path: path.join(process.env.KS_PICTURES, 'directory-end.png') });
    // What the buttons act on is the user the page shows selected.
    await answered(page, () => page.keyboard.press('ArrowLeft'));
    equal(await page.getAttribute('#btRemove', 'data-ks-confirm'), 'Delete user "user"?', 'the question names him');

    // Home goes back to the first; PageDown and Down go on past what the window held.
    await page.keyboard.press('Home');
    await page.waitForFunction(() => document.activeElement.getAttribute('aria-posinset') === '1');
    await ready(page);
    const held = (await tops(page, 'tvUsers')).length;
    let at = await focusedItem(page);
    await page.keyboard.press('ArrowDown');
    await ready(page);
    for (let i = 0; i < 40 && at.pos <= held + 5; i++) {
      await page.keyboard.press('PageDown');
      await ready(page);
      const now = await focusedItem(page);
      assert(now.pos > at.pos, `PageDown moves on: ${at.pos} then ${now.pos}`);
      at = now;
    }
    assert(at.pos > held + 5, `the keys went past the ${held} users held, to ${at.pos}`);
    equal(await page.getAttribute('#btRemove', 'data-ks-confirm'), `Delete user "${at.name}"?`,
          'the question follows the selection');
  },
}, {
  start: () => startWithUsers(process.argv[2]),
  failOnAlerts: true,
  cleanup: () => fs.rmSync(dataDir, { recursive: true, force: true }),
});
