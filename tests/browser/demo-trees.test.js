// SPDX-License-Identifier: MIT
// The dialogs' trees in headless Chromium: a clicked item far down a tree is in view on the page
// loaded again, and a group whose name was cleared can still be seen and selected.
// Usage: node demo-trees.test.js path/to/secdemo
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { run, startDemo, submit, clickAsync, ready, assert, equal } = require('./lib/harness');

async function loginAdmin(page, url) {
  await page.goto(url);
  await ready(page);
  await page.fill('#edName', 'admin');
  await page.fill('#edPass', 'admin');
  await page.waitForFunction(() => !document.getElementById('btLogin').disabled);
  await submit(page, '#btLogin');
}

// How much of an item's caption the tree shows, in pixels of height.
function shownHeight(page, tree, item) {
  return page.evaluate(([tree, item]) => {
    const t = document.getElementById(tree).getBoundingClientRect();
    const a = document.querySelector(`#${tree} li[data-ks-item="${item}"] > a`).getBoundingClientRect();
    return Math.max(0, Math.min(t.bottom, a.bottom) - Math.max(t.top, a.top));
  }, [tree, item]);
}

const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'secdemo-trees-'));
run({
  async 'an item clicked far down a tree is in view after the page comes back'(page, url) {
    await loginAdmin(page, url);
    await submit(page, '#btFormPolicy');
    const items = page.locator('#tvComponents li[data-ks-item]');
    const count = await items.count();
    const fits = await page.evaluate(() => document.getElementById('tvComponents').clientHeight / 18);
    assert(count > fits + 3, `the tree must scroll: ${count} items for ${fits} lines`);
    // The first item below the tree's visible part.
    const name = await page.evaluate(() => {
      const tree = document.getElementById('tvComponents');
      const bottom = tree.getBoundingClientRect().top + tree.clientTop + tree.clientHeight;
      const below = Array.from(tree.querySelectorAll('li[data-ks-item] > a')).find(
          (a) => a.getBoundingClientRect().top >= bottom);
      return below.parentElement.getAttribute('data-ks-item');
    });
    await clickAsync(page, `#tvComponents li[data-ks-item="${name}"] > a`);
    // The click is answered in place; the page loaded again scrolls the tree to it as well.
    await page.reload();
    await ready(page);
    const scrollTop = await page.evaluate(() => document.getElementById('tvComponents').scrollTop);
    assert(scrollTop > 0, 'the tree was scrolled');
    const shown = await shownHeight(page, 'tvComponents', name);
    assert(shown >= 14, `the clicked item shows ${shown}px of its caption`);
  },

  async 'a group with an empty name can be seen and selected'(page, url) {
    await loginAdmin(page, url);
    await submit(page, '#btPermissions');
    await page.click('.ks-tab >> text="Groups"');
    await clickAsync(page, '#tvGroups a.ks-caption >> text="Guests"');
    await submit(page, '#btEditGroup');
    await page.fill('#edGroupName', '');
    await submit(page, '#cbOK');
    await page.click('.ks-tab >> text="Groups"');
    const empty = page.locator('#tvGroups li[data-ks-item] > a.ks-caption:empty');
    equal(await empty.count(), 1, 'one group without a name');
    const box = await empty.boundingBox();
    assert(box && box.width >= 20 && box.height >= 10, `its caption is ${JSON.stringify(box)}`);
    const item = await empty.evaluate((a) => a.parentElement.getAttribute('data-ks-item'));
    await clickAsync(page, empty);
    const highlight = page.locator(`#tvGroups li[data-ks-item="${item}"] > a.ks-caption > span`);
    equal(await highlight.count(), 1, 'the nameless group is the selected one');
    const shown = await highlight.boundingBox();
    assert(shown && shown.width >= 20, `its highlight is ${JSON.stringify(shown)}`);
  },
}, {
  start: () => startDemo(process.argv[2], dataDir),
  failOnAlerts: true,
  cleanup: () => fs.rmSync(dataDir, { recursive: true, force: true }),
});
