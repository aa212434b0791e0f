// SPDX-License-Identifier: MIT
// The demo in headless Chromium, as a person uses it: typing, logging in and out, opening the
// dialogs, changing a password. Usage: node demo.test.js path/to/secdemo
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { run, startDemo, ready, assert, equal } = require('./lib/harness');

async function open(page, url) {
  await page.goto(url);
  await ready(page);
}

async function typeName(page, name) {
  await page.click('#edName');
  await page.keyboard.type(name);
  await page.waitForFunction(() => !document.getElementById('btLogin').disabled);
}

async function login(page, name, password) {
  await typeName(page, name);
  await page.fill('#edPass', password);
  await Promise.all([page.waitForNavigation(), page.click('#btLogin')]);
  await ready(page);
}

async function logout(page) {
  await Promise.all([page.waitForNavigation(), page.click('#btLogout')]);
  await ready(page);
  equal(await page.textContent('#lbStatus'), 'logged out', 'status after logout');
  assert(await page.isDisabled('#btLogin'), 'Login is disabled after logout');
  equal(await page.inputValue('#edName'), '', 'the name is emptied');
}

// Clicks a dialog button (an asynchronous event that shows another form) and waits for it.
async function openDialog(page, button) {
  await Promise.all([page.waitForNavigation(), page.click(button)]);
  await ready(page);
}

// Closes the dialog shown with its Cancel or Close button; back on the main form.
async function closeDialog(page, button) {
  await Promise.all([page.waitForNavigation(), page.click(button)]);
  await ready(page);
  await page.waitForSelector('#lbStatus');
}

// The dialogs the main form opens, by button, and a control each shows; a dialog not yet part
// of the build is skipped.
const dialogs = [
  { button: '#btChangePassword', shows: '#edNewPassword', close: '#btCancel', built: true },
  { button: '#btPermissions', shows: '#tvUsers', close: '#btClose', built: true },
  { button: '#btFormPolicy', shows: '#tvPolicies', close: '#btCancel', built: true },
];

const cases = {
  async 'typing a name enables Login; the administrator opens and closes every dialog'(page, url) {
    await open(page, url);
    equal(await page.textContent('#lbStatus'), 'not logged in', 'fresh status');
    assert(await page.isDisabled('#btLogin'), 'Login starts disabled');
    assert(!(await page.isVisible('#edCompany')), 'the customer panel starts hidden');
    await page.click('#edName');
    await page.keyboard.type('a');
    await page.waitForFunction(() => !document.getElementById('btLogin').disabled);
    await page.keyboard.press('Backspace');
    await page.waitForFunction(() => document.getElementById('btLogin').disabled);
    equal(await page.evaluate(() => document.activeElement.id), 'edName', 'focus stays in the name');

    await login(page, 'admin', 'admin');
    equal(await page.textContent('#lbStatus'), 'logged in', 'status');
    assert(await page.isVisible('#edCompany'), 'the customer panel shows');
    assert(await page.isEditable('#edPhone'), 'the administrator may edit the phone');
    equal(await page.getAttribute('#IWImageFile1', 'src'), '/files/members_48.png', 'image');
    const img = await page.evaluate(() => document.getElementById('IWImageFile1').naturalWidth);
    equal(img, 48, 'the coloured picture loads');

    for (const d of dialogs) {
      assert(await page.isVisible(d.button), `${d.button} shows for the administrator`);
      if (!d.built) continue;
      const before = page.url();
      await openDialog(page, d.button);
      assert(!(await page.$('#lbStatus')), `${d.button} shows another form`);
      if (d.shows) await page.waitForSelector(d.shows);
      await closeDialog(page, d.close);
      equal(page.url(), before, 'back on the main page');
      equal(await page.textContent('#lbStatus'), 'logged in', `still logged in after ${d.button}`);
    }
    await logout(page);
    assert(!(await page.isVisible('#btPermissions')), 'the dialog buttons hide again');
  },

  async 'the user changes his password, logs out and logs in with the new one'(page, url) {
    await open(page, url);
    await login(page, 'user', 'user');
    assert(await page.isEditable('#edCompany'), 'the user may edit the company');
    assert(!(await page.isEditable('#edPhone')), 'the phone is read-only for the user');
    assert(!(await page.isVisible('#btPermissions')), 'no security dialog for the user');
    await openDialog(page, '#btChangePassword');
    await page.fill('#edCurrentPassword', 'user');
    await page.fill('#edNewPassword', 'Straße 9');
    await page.fill('#edConfirmPassword', 'Straße 9');
    await Promise.all([page.waitForNavigation(), page.click('#btOK')]);
    await ready(page);
    equal(await page.textContent('#lbStatus'), 'logged in', 'back on the main form');
    await logout(page);

    await login(page, 'user', 'user');
    equal(await page.textContent('#lbStatus'), 'wrong password or username', 'the old password');
    await page.fill('#edPass', 'Straße 9');
    await Promise.all([page.waitForNavigation(), page.click('#btLogin')]);
    await ready(page);
    equal(await page.textContent('#lbStatus'), 'logged in', 'the new password');
  },

  async 'the administrator adds a user, who then logs in and sees what the policies allow'(page, url) {
    await open(page, url);
    await login(page, 'admin', 'admin');
    await openDialog(page, '#btPermissions');
    await openDialog(page, '#btAddUser');
    await page.fill('#edUserName', 'carol');
    await page.fill('#edFullName', 'Carol Example');
    await page.fill('#edPassword', 'Kennwort 7');
    await page.fill('#edVerify', 'Kennwort 7');
    await openDialog(page, '#cbOK');
    equal(await page.title(), 'Security Settings', 'back on the security form');
    await closeDialog(page, '#btClose');
    await logout(page);

    await login(page, 'carol', 'Kennwort 7');
    equal(await page.textContent('#lbStatus'), 'logged in', 'the new user logs in');
    // She holds no permission yet: every policy stays in force.
    assert(!(await page.isVisible('#edCompany')), 'the customer panel stays hidden');
    equal(await page.getAttribute('#IWImageFile1', 'src'), '/files/members_48.png', 'image');
  },

  async 'Enter in the password logs in; Escape in a dialog cancels it'(page, url) {
    await open(page, url);
    await typeName(page, 'admin');
    await page.fill('#edPass', 'admin');
    await Promise.all([page.waitForNavigation(), page.press('#edPass', 'Enter')]);
    await ready(page);
    equal(await page.textContent('#lbStatus'), 'logged in', 'status after Enter');
    await openDialog(page, '#btChangePassword');
    await page.fill('#edCurrentPassword', 'admin');
    await Promise.all([page.waitForNavigation(), page.press('#edCurrentPassword', 'Escape')]);
    await ready(page);
    equal(await page.textContent('#lbStatus'), 'logged in', 'back on the main form');
  },

  async 'a second tab of the session, after the first logged out, gets the current page'(page, url) {
    await open(page, url);
    await login(page, 'admin', 'admin');
    const second = await page.context().newPage();
    const alerts = [];
    second.on('dialog', (d) => { alerts.push(d.message()); d.dismiss(); });
    try {
      await open(second, url);
      equal(await second.textContent('#lbStatus'), 'logged in', 'the second tab, logged in');
      // The first tab's page is the latest again once it is reloaded.
      await open(page, url);
      await logout(page);
      // Its page is now older than the session: the click reloads the current page, which
      // says why.
      await Promise.all([second.waitForNavigation(), second.click('#btPermissions')]);
      await ready(second);
      equal(await second.textContent('#lbStatus'), 'logged out', 'the second tab after the click');
      assert(!(await second.isVisible('#btPermissions')), 'the dialog button is gone');
      equal(await second.textContent('#ks-notice'),
            'This page was changed in another window; here it is as it stands now. Nothing was saved.',
            'the notice');
      equal(alerts.join('|'), '', 'no alert');
    } finally {
      await second.close();
    }
  },

  async 'the guest sees the customer data read-only'(page, url) {
    await open(page, url);
    await login(page, 'guest', '');
    equal(await page.textContent('#lbStatus'), 'logged in', 'status');
    for (const id of ['#edCompany', '#edContact', '#edCountry', '#edPhone'])
      assert(!(await page.isEditable(id)), `${id} is read-only`);
    assert(!(await page.isVisible('#btChangePassword')), 'no password to change');
  },
};

// secdemo on a free port with a data folder of its own, from another working directory.
const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'secdemo-browser-'));
run(cases, {
  start: () => startDemo(process.argv[2], dataDir),
  failOnAlerts: true,
  cleanup: () => fs.rmSync(dataDir, { recursive: true, force: true }),
});
