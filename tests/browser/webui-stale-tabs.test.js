// SPDX-License-Identifier: MIT
// Two tabs of one session in headless Chromium: a tab whose page the session has moved past
// (the other tab loaded a page since) acts on nothing; it gets the current page with a notice,
// which says when what was typed was lost. The latest tab works as usual.
'use strict';
const fs = require('fs');
const path = require('path');
const { run, submit, clickAsync, ready, assert, equal } = require('./lib/harness');

const kStale = 'This page was changed in another window; here it is as it stands now. Nothing was saved.';
const kStaleEdits = 'This page was changed in another window; here it is as it stands now. ' +
                    'Nothing was saved, including what you entered.';

async function open(page, url) {
  await page.goto(url);
  await ready(page);
}

// A second tab of the same session (the same browser's cookie), on the session's current page.
async function secondTab(page, url) {
  const tab = await page.context().newPage();
  await open(tab, url);
  return tab;
}

async function notice(page) {
  const n = page.locator('#ks-notice');
  return (await n.count()) ? n.textContent() : null;
}

function caption(tree, text) {
  return `#${tree} > ul > li > a.ks-caption >> text="${text}"`;
}

async function users(page) {
  return page.$$eval('#tvUsers > ul > li > a.ks-caption', (as) => as.map((a) => a.textContent));
}

async function selectedUser(page) {
  return page.evaluate(() => {
    const hl = document.querySelector('#tvUsers a.ks-caption span');
    return hl ? hl.textContent : null;
  });
}

async function picture(page, name) {
  if (!process.env.KS_PICTURES) return;
  fs.mkdirSync(process.env.KS_PICTURES, { recursive: true });
  await page.screenshot({ path: path.join(process.env.KS_PICTURES, name + '.png') });
}

async function login(page, name, password) {
  await page.fill('#edUser', name);
  await page.fill('#edPass', password);
  await submit(page, '#btLogin');
  equal(await page.textContent('#lbStatus'), `Logged in as ${name}`, 'logged in');
}

// Runs a case with a second tab, closed however the case ends.
async function withSecondTab(page, url, fn) {
  const b = await secondTab(page, url);
  try {
    await fn(b);
  } finally {
    await b.close();
  }
}

run({
  async 'Edit User OK in a stale tab saves nothing and says what was lost'(page, url) {
    await open(page, url);
    await submit(page, '#btPermissions');
    await clickAsync(page, caption('tvUsers', 'alice'));
    await submit(page, '#btEditUser');
    equal(await page.inputValue('#edUserName'), 'alice', 'alice\'s form');
    const before = await page.inputValue('#edFullName');
    await page.fill('#edFullName', 'Alice Changed');
    await withSecondTab(page, url, async (b) => {
      // The other tab moves the session on to bob's form.
      equal(await b.inputValue('#edUserName'), 'alice', 'the session shows alice\'s form');
      await submit(b, '#btCancel');
      await clickAsync(b, caption('tvUsers', 'bob'));
      await submit(b, '#btEditUser');
      equal(await b.inputValue('#edUserName'), 'bob', 'bob\'s form in the other tab');

      await submit(page, '#cbOK');
      equal(await notice(page), kStaleEdits, 'the notice');
      equal(await page.inputValue('#edUserName'), 'bob', 'the current page: bob\'s form');
      assert((await page.inputValue('#edFullName')) !== 'Alice Changed', 'nothing typed carried over');
      await picture(page, 'stale-edit-user');
      // Nothing was saved for alice; the tab works again, and the notice goes with the next page.
      await submit(page, '#btCancel');
      equal(await notice(page), null, 'no notice on the next page');
      await clickAsync(page, caption('tvUsers', 'alice'));
      await submit(page, '#btEditUser');
      equal(await page.inputValue('#edFullName'), before, 'alice\'s full name unchanged');
      await submit(page, '#btCancel');
    });
  },

  async 'a stale asynchronous click reloads the tab and leaves the selection alone'(page, url) {
    await open(page, url);
    await submit(page, '#btPermissions');
    await withSecondTab(page, url, async (b) => {
      await clickAsync(b, caption('tvUsers', 'alice'));
      // The first tab's click posts from a page older than the session's: a reload, not a move.
      await Promise.all([page.waitForNavigation(), page.click(caption('tvUsers', 'bob'))]);
      await ready(page);
      equal(await notice(page), kStale, 'the notice');
      equal(await selectedUser(page), 'alice', 'the selection the other tab made');
      await picture(page, 'stale-tree-click');
      // Now the first tab is the latest and the second one is stale.
      await Promise.all([b.waitForNavigation(), b.click(caption('tvUsers', 'bob'))]);
      await ready(b);
      equal(await notice(b), kStale, 'the other tab is told in turn');
      equal(await selectedUser(b), 'alice', 'still alice');
      await clickAsync(b, caption('tvUsers', 'bob'));
      equal(await selectedUser(b), 'bob', 'the latest tab selects');
    });
    await open(page, url);
    await submit(page, '#btClose');
  },

  async 'the change password dialog in a stale tab changes nothing'(page, url) {
    await open(page, url);
    await login(page, 'bob', 'pw');
    await submit(page, '#btChangePassword');
    await page.fill('#edCurrentPassword', 'pw');
    await page.fill('#edNewPassword', 'Neues Kennwort 9');
    await page.fill('#edConfirmPassword', 'Neues Kennwort 9');
    await withSecondTab(page, url, async (b) => {
      await submit(b, '#btCancel');
      await submit(page, '#btOK');
      equal(await notice(page), kStaleEdits, 'the notice');
      assert(await page.isVisible('#btChangePassword'), 'on the host page, as the session is');
      await picture(page, 'stale-change-password');
    });
    await submit(page, '#btLogout');
    await login(page, 'bob', 'pw');  // the old password still holds
    await submit(page, '#btLogout');
  },

  async 'after a logout in one tab the other tab\'s next click gets the current page'(page, url) {
    await open(page, url);
    await login(page, 'alice', 'secret');
    await withSecondTab(page, url, async (b) => {
      equal(await b.textContent('#lbStatus'), 'Logged in as alice', 'the second tab, logged in');
      await submit(b, '#btLogout');
      await submit(page, '#btChangePassword');
      equal(await notice(page), kStale, 'the notice');
      equal(await page.textContent('#lbStatus'), 'Logged out', 'the current page');
      assert(!(await page.isVisible('#edNewPassword')), 'no dialog opened');
    });
  },

  async 'the delete question and the deletion name the same user'(page, url) {
    const asked = [];
    page.on('dialog', (d) => { asked.push(d.message()); d.accept(); });
    await open(page, url);
    await submit(page, '#btPermissions');
    await clickAsync(page, caption('tvUsers', 'bob'));
    await withSecondTab(page, url, async (b) => {
      await clickAsync(b, caption('tvUsers', 'alice'));
      equal(await selectedUser(b), 'alice', 'the other tab selects alice');
      // The first tab still asks about bob; yes to that deletes no one.
      await submit(page, '#btRemove');
      equal(asked.join('|'), 'Delete user "bob"?', 'asked');
      equal(await notice(page), kStale, 'the notice');
      equal((await users(page)).join(','), 'alice,bob', 'no one deleted');
      await picture(page, 'stale-delete');
      // From the latest page the question names the selection as it stands, and yes deletes
      // just that one.
      equal(await selectedUser(page), 'alice', 'the selection as it stands');
      await clickAsync(page, caption('tvUsers', 'bob'));
      await submit(page, '#btRemove');
      equal(asked.join('|'), 'Delete user "bob"?|Delete user "bob"?', 'asked again');
      equal((await users(page)).join(','), 'alice', 'bob deleted, alice kept');
    });
  },
});
