// The message board in a real browser, on the demo site:
//   node forums.js BASE_URL SCREENSHOT_FILE
// From the home page to the conference list and GENERAL's list page; the
// search form finds the message whose text holds a word; its link opens
// the message, and the thread's root shows its replies. The last page is
// saved as a picture.
'use strict';

const assert = require('assert');
const { run } = require('harness');

run(async ({ browser, base, args }) => {
  const page = await browser.newPage();
  assert.strictEqual((await page.goto(`${base}/`)).status(), 200);
  await Promise.all([page.waitForNavigation(), page.click('text=Read the message board')]);
  assert.strictEqual(await page.textContent('h1'), 'Message board');
  await Promise.all([page.waitForNavigation(), page.click('text=General discussion')]);
  assert.strictEqual(await page.locator('tr.msg').count(), 10);

  await page.fill('input[name=KEY]', 'heliotrope');
  await Promise.all([page.waitForNavigation(), page.click('input[type=submit]')]);
  const found = await page.$$eval('tr.msg .subj', (cells) => cells.map((c) => c.textContent));
  assert.deepStrictEqual(found, ['Flowers']);
  assert.strictEqual(await page.inputValue('input[name=KEY]'), 'heliotrope');

  await Promise.all([page.waitForNavigation(), page.click('tr.msg a')]);
  assert.strictEqual(await page.textContent('h1.subj'), 'Flowers');
  assert.match(await page.textContent('pre.text'), /The heliotrope in my garden is in bloom\./);

  await page.goto(`${base}/$FORUMS.read.GENERAL.1`);
  const replies = await page.$$eval('ul.replies .subj', (cells) => cells.map((c) => c.textContent));
  assert.deepStrictEqual(replies, ['Re: Welcome', 'Re: Re: Welcome', 'Re: Welcome']);
  await Promise.all([page.waitForNavigation(), page.click('ul.replies a >> nth=1')]);
  assert.strictEqual(await page.textContent('span.from'), 'CAROL');
  assert.match(await page.textContent('p.thread'), /Start of the thread/);

  if (args[0]) await page.screenshot({ path: args[0], fullPage: true });
});
