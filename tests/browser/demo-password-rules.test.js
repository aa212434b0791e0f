// SPDX-License-Identifier: MIT
// The demo's password rules in headless Chromium: the strength meter answers key-ups in the
// change password dialog and the user edit form, in words in a live region, and OK refuses a
// weak password with a sentence saying why. Usage: node demo-password-rules.test.js secdemo
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { run, startDemo, ready, submit, assert, equal } = require('./lib/harness');

const pictures = process.env.KS_PICTURES || os.tmpdir();

async function login(page, url, name, password) {
  await page.goto(url);
  await ready(page);
  await page.click('#edName');
  await page.keyboard.type(name);
  await page.waitForFunction(() => !document.getElementById('btLogin').disabled);
  await page.fill('#edPass', password);
  await submit(page, '#btLogin');
  equal(await page.textContent('#lbStatus'), 'logged in', 'logged in');
}

// Types into an edit key by key (each key-up asks the server) and waits for the meter's text.
async function typeAndWait(page, edit, text, expect) {
  await page.fill(edit, '');
  await page.click(edit);
  await page.keyboard.type(text);
  await page.waitForFunction((e) => document.getElementById('lbStrength').textContent === e, expect);
  await ready(page);
}

async function meter(page) {
  return page.evaluate(() => ({
    text: document.getElementById('lbStrength').textContent,
    why: document.getElementById('lbMessage').textContent,
    role: document.getElementById('lbStrength').getAttribute('role'),
    bar: document.getElementById('IWRegionMeterBar').getBoundingClientRect().width,
    track: document.getElementById('IWRegionMeter').getBoundingClientRect().width,
  }));
}

run({
  async 'the change password dialog shows the strength as one types and refuses a common password'(page, url) {
    await login(page, url, 'user', 'user');
    await submit(page, '#btChangePassword');
    await typeAndWait(page, '#edNewPassword', 'iloveyou', 'Strength: very weak.');
    const weak = await meter(page);
    equal(weak.why, 'This password is too common.', 'and why OK would refuse it');
    equal(weak.role, 'status', 'read out by screen readers');
    assert(weak.bar > 0 && weak.bar < weak.track / 2, `a short bar (${weak.bar} of ${weak.track})`);
    equal(await page.inputValue('#edNewPassword'), 'iloveyou', 'the typed password stays in the edit');
    await page.screenshot({ path: path.join(pictures, 'change-password-meter.png') });

    await typeAndWait(page, '#edNewPassword', 'violet Tuesday lantern', 'Strength: strong.');
    const strong = await meter(page);
    equal(strong.why, '', 'nothing to refuse');
    assert(strong.bar > weak.bar * 3, 'a longer bar');
    await page.screenshot({ path: path.join(pictures, 'change-password-meter-strong.png') });

    await page.fill('#edCurrentPassword', 'user');
    await page.fill('#edNewPassword', 'iloveyou');
    await page.fill('#edConfirmPassword', 'iloveyou');
    await submit(page, '#btOK');
    equal(await page.textContent('#lbMessage'), 'This password is too common.', 'OK says why');
    equal(await page.title(), 'Change Password', 'the dialog stays');

    await page.fill('#edCurrentPassword', 'user');
    await page.fill('#edNewPassword', 'violet Tuesday lantern');
    await page.fill('#edConfirmPassword', 'violet Tuesday lantern');
    await submit(page, '#btOK');
    equal(await page.textContent('#lbStatus'), 'logged in', 'a strong one is taken');
  },

  async 'the user edit form checks the typed password against the names in the form'(page, url) {
    await login(page, url, 'admin', 'admin');
    await submit(page, '#btPermissions');
    await submit(page, '#btAddUser');
    await page.fill('#edUserName', 'carol');
    await page.fill('#edFullName', 'Carol Marquez');
    await typeAndWait(page, '#edPassword', 'marquez-and-7', 'Strength: fair.');
    equal((await meter(page)).why, 'The password must not hold the full name.', 'and why');
    await page.screenshot({ path: path.join(pictures, 'edit-user-meter.png') });

    await page.fill('#edPassword', 'marquez-and-7');
    await page.fill('#edVerify', 'marquez-and-7');
    await submit(page, '#cbOK');
    equal(await page.textContent('#lbMessage'), 'The password must not hold the full name.',
          'OK says why');
    equal(await page.title(), 'Edit User', 'the form stays to correct it');
    equal(await page.inputValue('#edUserName'), 'carol', 'with what was typed');
  },
}, (() => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'secdemo-rules-'));
  return {
    start: () => startDemo(process.argv[2], dataDir),
    failOnAlerts: true,
    cleanup: () => fs.rmSync(dataDir, { recursive: true, force: true }),
  };
})());
