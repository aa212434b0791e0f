// The security settings dialog in headless Chromium: opened from a host page, a permission is
// granted by clicking a user, a permission and "Add Permisson", and shows as the user's child.
'use strict';
const { run, assert, equal } = require('./lib/harness');

async function loaded(page) {
  await page.waitForFunction(() => !document.body.classList.contains('ks-locked'));
}

// Clicks a tree item by its caption; a click is a full submit, so the page is loaded again.
async function clickItem(page, tree, caption) {
  const item = page.locator(`#${tree} a.ks-caption`, { hasText: caption }).first();
  await Promise.all([page.waitForNavigation(), item.click()]);
  await loaded(page);
}

async function childrenOf(page, tree, caption) {
  return page.$$eval(`#${tree} li`, (items, caption) => {
    const li = items.find((l) => l.querySelector(':scope > a.ks-caption').textContent === caption);
    return li ? Array.from(li.querySelectorAll(':scope > ul > li > a.ks-caption'))
                  .map((a) => a.textContent) : null;
  }, caption);
}

run({
  async 'a permission granted by clicks shows under its user'(page, url) {
    await page.goto(url);
    await loaded(page);
    await Promise.all([page.waitForNavigation(), page.click('#btPermissions')]);
    await loaded(page);
    equal(await page.title(), 'Security Settings', 'title');
    assert(await page.isDisabled('#btAddPermisson'), 'Add Permisson starts disabled');
    equal(JSON.stringify(await childrenOf(page, 'tvUsers', 'bob')), '[]', 'bob before');

    await clickItem(page, 'tvUsers', 'bob');
    const highlight = await page.$eval('#tvUsers a.ks-caption span',
                                       (s) => [s.textContent, s.style.backgroundColor]);
    equal(JSON.stringify(highlight), JSON.stringify(['bob', 'blue']), 'highlighted user');
    await clickItem(page, 'tvPermissions', 'Admin');
    assert(!(await page.isDisabled('#btAddPermisson')), 'Add Permisson enabled');
    await Promise.all([page.waitForNavigation(), page.click('#btAddPermisson')]);
    await loaded(page);
    equal(JSON.stringify(await childrenOf(page, 'tvUsers', 'bob')), '["Admin"]', 'bob after');
  },
});
