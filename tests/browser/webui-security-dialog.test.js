// SPDX-License-Identifier: MIT
// The security settings dialog in headless Chromium: opened from a host page, a permission is
// granted by clicking a user, a permission and "Add Permission", and shows as the user's child;
// the trees' clicks are asynchronous and answer with the changed items; the trees and the tabs
// work from the keyboard; deleting a user asks first.
'use strict';
const fs = require('fs');
const path = require('path');
const { run, answered, clickAsync, assert, equal, countPosts } = require('./lib/harness');

async function loaded(page) {
  await page.waitForFunction(() => !document.body.classList.contains('ks-locked'));
}

// Clicks a tree item by its caption: an asynchronous event, the page stays.
async function clickItem(page, tree, caption) {
  return clickAsync(page, page.locator(`#${tree} a.ks-caption`, { hasText: caption }).first());
}

async function childrenOf(page, tree, caption) {
  return page.$$eval(`#${tree} li`, (items, caption) => {
    const li = items.find((l) => l.querySelector(':scope > a.ks-caption').textContent === caption);
    return li ? Array.from(li.querySelectorAll(':scope > ul > li > a.ks-caption'))
                  .map((a) => a.textContent) : null;
  }, caption);
}

// The caption of the focused element, and the highlighted (selected) user.
async function focusAndSelection(page) {
  return page.evaluate(() => {
    const hl = document.querySelector('#tvUsers a.ks-caption span');
    return [document.activeElement.textContent, hl ? hl.textContent : null];
  });
}

// Presses a key that moves the selection: an asynchronous event.
async function pressAndReload(page, key) {
  await answered(page, () => page.keyboard.press(key));
}

// Where a case leaves its pictures (KS_PICTURES), to look at.
async function picture(page, name) {
  if (!process.env.KS_PICTURES) return;
  fs.mkdirSync(process.env.KS_PICTURES, { recursive: true });
  await page.screenshot({ path: path.join(process.env.KS_PICTURES, name + '.png') });
}

// The tree as it shows: each item's caption, indented by its depth, with [x] for the highlight.
async function shape(page, tree) {
  return page.$$eval(`#${tree} li[data-ks-item]`, (items) => items.map((li) => {
    let depth = 0;
    for (let p = li.parentElement.closest('li'); p; p = p.parentElement.closest('li')) depth++;
    const a = li.querySelector(':scope > a.ks-caption');
    return '  '.repeat(depth) + (a.querySelector('span') ? `[${a.textContent}]` : a.textContent);
  }).join('|'));
}

async function openDialog(page, url) {
  await page.goto(url);
  await loaded(page);
  await Promise.all([page.waitForNavigation(), page.click('#btPermissions')]);
  await loaded(page);
}

run({
  async 'the arrow keys move the selection through a tree and between the tabs'(page, url) {
    await openDialog(page, url);
    // One tab stop for the tree; Tab from the control before it lands there.
    // A caption without href is a stop only with a tabindex of its own.
    const stops = await page.$$eval('#tvUsers a.ks-caption',
                                    (as) => as.map((a) => (a.hasAttribute('tabindex') || a.hasAttribute('href') ? a.tabIndex : -1)));
    equal(stops.filter((t) => t >= 0).length, 1, 'one tab stop in the tree');
    await page.focus('#tvUsers a.ks-caption[tabindex]:not([tabindex="-1"])');
    equal(JSON.stringify(await focusAndSelection(page)), '["alice",null]', 'focus on the first');
    await pressAndReload(page, 'ArrowDown');  // alice's permission "Edit"
    equal(JSON.stringify(await focusAndSelection(page)), '["Edit","Edit"]', 'down');
    await pressAndReload(page, 'ArrowDown');
    equal(JSON.stringify(await focusAndSelection(page)), '["bob","bob"]', 'down again');
    await pressAndReload(page, 'ArrowUp');
    await pressAndReload(page, 'ArrowLeft');  // from a leaf to its parent
    equal(JSON.stringify(await focusAndSelection(page)), '["alice","alice"]', 'left to the parent');
    // Left on an open folder closes it without a request; Right opens it again.
    const posts = countPosts(page);
    await page.keyboard.press('ArrowLeft');
    assert(!(await page.isVisible('#tvUsers li li a.ks-caption')), 'alice collapsed');
    await page.keyboard.press('ArrowRight');
    assert(await page.isVisible('#tvUsers li li a.ks-caption'), 'alice expanded');
    equal(posts.posts, 0, 'no request for expanding');
    equal(await page.evaluate(() => document.activeElement.textContent), 'alice', 'focus stays');

    // The tabs: the shown one is the stop; Right moves to the next, Enter shows it.
    await page.focus('.ks-tab[tabindex]:not([tabindex="-1"])');
    equal(await page.evaluate(() => document.activeElement.textContent), 'Users', 'on the tab');
    await page.keyboard.press('ArrowRight');
    equal(await page.evaluate(() => document.activeElement.textContent), 'Groups', 'right');
    assert(!(await page.isVisible('#tvGroups')), 'the groups page not shown yet');
    await page.keyboard.press('Enter');
    assert(await page.isVisible('#tvGroups'), 'Enter shows the groups page');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press(' ');
    assert(await page.isVisible('#tvUsers'), 'Space shows the users page again');
  },

  async 'a permission granted by clicks shows under its user'(page, url) {
    await page.goto(url);
    await loaded(page);
    await Promise.all([page.waitForNavigation(), page.click('#btPermissions')]);
    await loaded(page);
    equal(await page.title(), 'Security Settings', 'title');
    assert(await page.isDisabled('#btAddPermisson'), 'Add Permission starts disabled');
    equal(JSON.stringify(await childrenOf(page, 'tvUsers', 'bob')), '[]', 'bob before');

    await clickItem(page, 'tvUsers', 'bob');
    const highlight = await page.$eval('#tvUsers a.ks-caption span',
                                       (s) => [s.textContent, s.style.backgroundColor]);
    equal(JSON.stringify(highlight), JSON.stringify(['bob', 'blue']), 'highlighted user');
    await clickItem(page, 'tvPermissions', 'Admin');
    assert(!(await page.isDisabled('#btAddPermisson')), 'Add Permission enabled');
    await Promise.all([page.waitForNavigation(), page.click('#btAddPermisson')]);
    await loaded(page);
    equal(JSON.stringify(await childrenOf(page, 'tvUsers', 'bob')), '["Admin"]', 'bob after');
  },

  async 'tree clicks answer with the changed items, which match a fresh page'(page, url) {
    await openDialog(page, url);
    let navigations = 0;
    page.on('framenavigated', (f) => { if (f === page.mainFrame()) navigations++; });
    const before = await shape(page, 'tvUsers');
    let answer = await clickItem(page, 'tvUsers', 'bob');
    const text = await answer.text();
    assert(!text.includes('"html":"<div'), `no tree travels whole: ${text.slice(0, 300)}`);
    assert(text.includes('"items"'), 'item changes');
    equal(await shape(page, 'tvUsers'), before.replace('|bob', '|[bob]'), 'bob highlighted');
    await clickItem(page, 'tvUsers', 'Edit');  // alice's permission
    equal(await page.evaluate(() => document.activeElement.textContent), 'Edit', 'focus on the clicked item');
    assert(!(await page.isDisabled('#btRemovePermission')), 'Remove Permission enabled');
    assert(await page.isDisabled('#btRemove'), 'Remove User disabled for a permission');
    // Blue text for the item the highlight left.
    equal(await page.$$eval('#tvUsers a.ks-caption', (as) => as.find((a) => a.textContent === 'bob').style.color),
          'rgb(0, 0, 255)', 'bob blue after the highlight moved');
    await page.click('.ks-tab >> text="Membership"');
    await clickItem(page, 'tvGroupMembers', 'Admins');
    await clickItem(page, 'tvUserMembers', 'bob');
    assert(!(await page.isDisabled('#btAddPermMembers')), 'Add User enabled by two async clicks');
    equal(navigations, 0, 'no page was loaded for the clicks');
    await picture(page, 'security-dialog-membership-clicks');
    // What the answers made of the trees is what a fresh page shows.
    const trees = ['tvUsers', 'tvPermissions', 'tvGroupMembers', 'tvUserMembers'];
    const shapes = [];
    for (const t of trees) shapes.push(await shape(page, t));
    await page.reload();
    await loaded(page);
    for (let i = 0; i < trees.length; i++) equal(await shape(page, trees[i]), shapes[i], trees[i] + ' after reload');
    // The member added by a full submit shows under the group.
    await Promise.all([page.waitForNavigation(), page.click('#btAddPermMembers')]);
    await loaded(page);
    equal(JSON.stringify(await childrenOf(page, 'tvGroupMembers', 'Admins')), '["alice","bob"]', 'members');
    await page.click('.ks-tab >> text="Users"');
    await picture(page, 'security-dialog-users-after-clicks');
  },

  async 'deleting a user asks first; No keeps him'(page, url) {
    await openDialog(page, url);
    await clickItem(page, 'tvUsers', 'bob');
    equal(await page.getAttribute('#btRemove', 'data-ks-confirm'), 'Delete user "bob"?', 'question');
    const asked = [];
    page.once('dialog', (d) => { asked.push(d.message()); d.dismiss(); });
    await page.click('#btRemove');
    await page.waitForTimeout(300);
    equal(asked.join('|'), 'Delete user "bob"?', 'asked');
    let users = await page.$$eval('#tvUsers > ul > li > a.ks-caption', (as) => as.map((a) => a.textContent));
    assert(users.includes('bob'), 'bob kept after No');
    page.once('dialog', (d) => d.accept());
    await Promise.all([page.waitForNavigation(), page.click('#btRemove')]);
    await loaded(page);
    users = await page.$$eval('#tvUsers > ul > li > a.ks-caption', (as) => as.map((a) => a.textContent));
    assert(!users.includes('bob'), `bob deleted after Yes: ${users}`);
  },
});
