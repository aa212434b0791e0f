// SPDX-License-Identifier: MIT
// Tree view and tab control in headless Chromium: expanding and collapsing without a request,
// a click on an item, highlighted captions shown as markup, tab switches that keep typed text.
'use strict';
const { run, assert, equal, countPosts } = require('./lib/harness');

async function loaded(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => !document.body.classList.contains('ks-locked'));
}

const visible = (page, sel) => page.evaluate((s) => {
  const el = document.querySelector(s);
  return !!el && el.offsetParent !== null;
}, sel);

run({
  async 'expanding and collapsing make no request and survive a new page'(page, url) {
    await loaded(page, url);
    const counter = countPosts(page);
    const child = 'li[data-ks-item="tvItems1"]';
    assert(await visible(page, child), 'children start expanded');
    await page.click('li[data-ks-item="tvItems0"] > .ks-toggle');
    assert(!(await visible(page, child)), 'collapsed');
    await page.click('li[data-ks-item="tvItems0"] > .ks-toggle');
    assert(await visible(page, child), 'expanded again');
    await page.click('li[data-ks-item="tvItems0"] > .ks-toggle');
    equal(counter.posts, 0, 'posts while expanding and collapsing');
    // A click on another item renders the page anew; the collapsed user stays collapsed.
    await Promise.all([page.waitForNavigation(), page.click('li[data-ks-item="tvItems4"] > a')]);
    assert(!(await visible(page, child)), 'still collapsed after the new page');
    assert(await visible(page, 'li[data-ks-item="tvItems4"]'), 'the other user is expanded');
  },

  async 'a click on an item highlights it with markup'(page, url) {
    await loaded(page, url);
    await Promise.all([page.waitForNavigation(), page.click('li[data-ks-item="tvItems3"] > a')]);
    const span = await page.$('li[data-ks-item="tvItems3"] > a > span');
    assert(span, 'the highlight is an element, not text');
    equal(await span.textContent(), 'bob <the> builder', 'the escaped name shows as text');
    equal(await span.evaluate((e) => e.style.backgroundColor), 'blue', 'highlight');
  },

  async 'switching tabs keeps typed text'(page, url) {
    await loaded(page, url);
    const counter = countPosts(page);
    assert(await visible(page, '#edSecond'), 'the second page is active at first');
    await page.fill('#edSecond', 'second text');
    await page.click('.ks-tab[data-ks-page="0"]');
    assert(await visible(page, '#edFirst'), 'first page shown');
    assert(!(await visible(page, '#edSecond')), 'second page hidden');
    await page.fill('#edFirst', 'first text');
    await page.click('.ks-tab[data-ks-page="1"]');
    equal(await page.inputValue('#edSecond'), 'second text', 'text on the second page');
    equal(counter.posts, 0, 'posts while switching');
    await page.click('.ks-tab[data-ks-page="0"]');
    // A full page from the server shows the page and the texts the browser had.
    await Promise.all([page.waitForNavigation(), page.click('li[data-ks-item="tvItems0"] > a')]);
    assert(await visible(page, '#edFirst'), 'the first page is still the active one');
    equal(await page.inputValue('#edFirst'), 'first text', 'first text after the new page');
    equal(await page.inputValue('#edSecond'), 'second text', 'second text after the new page');
  },
}, ['serve', 'widgets']);
