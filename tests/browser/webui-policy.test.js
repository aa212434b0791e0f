// SPDX-License-Identifier: MIT
// The form policy designer in headless Chromium, opened from a host page: a policy is added, given
// an action and a component, and OK writes its row into the permission table, which the host page
// lists. Usage: node webui-policy.test.js path/to/secwebui_policy_host
'use strict';
const { run, submit, clickAsync, ready, assert, equal } = require('./lib/harness');

// Clicks something that submits the page and waits for the page that comes back.
function treeItem(tree, caption) {
  return `#${tree} a.ks-caption >> text="${caption}"`;
}

run({
  async 'a policy designed in the browser reaches the permission table'(page, url) {
    await page.goto(url);
    await ready(page);
    equal((await page.textContent('#lbRows')).trim(), '', 'rows before');

    await submit(page, '#btFormPolicy');
    equal(await page.title(), 'Form Policy', 'the designer is shown');
    assert(await page.isVisible(treeItem('tvComponents', 'edName')), 'edName is offered');
    assert(!(await page.isVisible(treeItem('tvComponents', 'dsLocal'))), 'a data source is not');
    assert(await page.isDisabled('#btAddPolicy'), 'Add Policy starts disabled');

    // A name with markup stays text; typing enables Add Policy without a reload.
    await page.click('#edAddPolicy');
    await page.keyboard.type('<b>Admin</b>');
    await page.waitForFunction(() => !document.getElementById('btAddPolicy').disabled);
    await submit(page, '#btAddPolicy');
    const policy = treeItem('tvPolicies', '<b>Admin</b>');
    assert(await page.isVisible(policy), 'the new policy is listed by its name');
    equal(await page.locator('#tvPolicies b').count(), 0, 'no markup from the name');
    equal(await page.locator('#tvPolicies a.ks-caption span').count(), 1, 'the highlight is markup');

    // Select the policy (an asynchronous click), choose show/hide; its picture follows.
    await clickAsync(page, policy);
    assert(await page.isEnabled('#rgPolicyType input[value="1"]'), 'the actions can be chosen');
    await submit(page, '#rgPolicyType input[value="1"]');
    assert(await page.isChecked('#rgPolicyType input[value="1"]'), 'show/hide is chosen');
    const img = await page.getAttribute('#tvPolicies li img', 'src');
    equal(img, '/files/hide.gif', 'the policy picture');
    equal(await page.evaluate(async () => (await fetch('/files/hide.gif')).status), 200, 'picture served');

    // Move edName into it.
    await clickAsync(page, treeItem('tvComponents', 'edName'));
    assert(await page.isEnabled('#btAddComp'), 'Add Component is enabled');
    await submit(page, '#btAddComp');
    assert(await page.isVisible(`#tvPolicies li.ks-folder ul >> text="edName"`), 'edName under the policy');

    await submit(page, '#btOK');
    equal(await page.title(), 'Policy host', 'back on the host page');
    equal((await page.textContent('#lbRows')).trim(), '<b>Admin</b>|edName|1|IWForm2', 'the row');
  },

  async 'Enter in the name edit adds the policy, once the key-ups are answered'(page, url) {
    await page.goto(url);
    await ready(page);
    await submit(page, '#btFormPolicy');
    await page.click('#edAddPolicy');
    await page.keyboard.type('Audit');
    await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
    await ready(page);
    assert(await page.isVisible(treeItem('tvPolicies', 'Audit')), 'the policy is listed');
  },

  async 'OK in a tab that another tab has moved past saves nothing and says the work was not saved'(page, url) {
    await page.goto(url);
    await ready(page);
    await submit(page, '#btFormPolicy');
    await page.click('#edAddPolicy');
    await page.keyboard.type('Stale');
    await page.waitForFunction(() => !document.getElementById('btAddPolicy').disabled);
    await submit(page, '#btAddPolicy');
    const other = await page.context().newPage();
    try {
      await other.goto(url);
      await ready(other);
      assert(await other.isVisible(treeItem('tvPolicies', 'Stale')), 'the session\'s designer, as it stands');
      await submit(page, '#btOK');
      equal(await page.textContent('#ks-notice'),
            'This page was changed in another window; here it is as it stands now. ' +
            'Nothing was saved, including what you entered.', 'the notice');
      equal(await page.title(), 'Form Policy', 'still the designer');
      // OK from the latest page saves the work the designer still holds.
      await submit(page, '#btOK');
      equal(await page.title(), 'Policy host', 'back on the host page');
      assert((await page.textContent('#lbRows')).includes('Stale|'), 'the row is written now');
    } finally {
      await other.close();
    }
  },
});
