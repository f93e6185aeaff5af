// The harness's own test, against the demo instance:
//   node selftest.js BASE_URL DEMO_PASSWORD_FILE
// The home page and its heading; the members' folder refused without a
// login and shown with DEMO's; a fetch of an outside host fails, and the
// refusing proxy names that host.
'use strict';

const assert = require('assert');
const fs = require('fs');
const { run } = require('harness');

run(async ({ browser, base, args, credentials, proxyLog }) => {
  const password = fs.readFileSync(args[0], 'utf8').split('\n')[0];

  const page = await browser.newPage();
  const home = await page.goto(`${base}/`);
  assert.strictEqual(home.status(), 200);
  assert.strictEqual(await page.textContent('h1'), 'Larkspire demo');

  // Without credentials the browser ends the navigation with an error after
  // the 401; the response itself is what counts.
  const [refused] = await Promise.all([
    page.waitForResponse(`${base}/members/`),
    page.goto(`${base}/members/`).catch(() => null),
  ]);
  assert.strictEqual(refused.status(), 401);

  const member = await (await credentials('DEMO', password)).newPage();
  const members = await member.goto(`${base}/members/`);
  assert.strictEqual(members.status(), 200);
  assert.strictEqual(await member.textContent('h1'), 'Members');
  assert.match(await member.textContent('body'), /Only logged-in members see this page/);

  const outcome = await member.evaluate(async () => {
    try {
      await fetch('http://outside.invalid/');
      return 'fetched';
    } catch {
      return 'failed';
    }
  });
  assert.strictEqual(outcome, 'failed');
  assert.ok(proxyLog.includes('outside.invalid'), `the proxy saw: ${proxyLog.join(', ')}`);
});
