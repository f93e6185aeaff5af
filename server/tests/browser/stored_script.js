// Pages that show what visitors stored, in a real browser:
//   node stored_script.js BASE_URL READ_PAGE GUESTBOOK_PAGE...
// The stored texts carry scripts that, once run, write XSS-RAN into the
// page in place of its body, or set window.xssRan. Each page is opened and left to load (its
// pictures, failed ones included); no script ran and no dialog opened.
// The reply form read through READ_PAGE offers the sender's name alone.
'use strict';

const assert = require('assert');
const { run } = require('harness');

run(async ({ browser, base, args }) => {
  const page = await browser.newPage();
  const dialogs = [];
  page.on('dialog', async (dialog) => {
    dialogs.push(dialog.message());
    await dialog.dismiss();
  });
  for (const path of args) {
    const answer = await page.goto(`${base}${path}`, { waitUntil: 'load' });
    assert.ok(answer, path);
    const ran = await page.evaluate(
      () => window.xssRan !== undefined || document.body.innerHTML === 'XSS-RAN',
    );
    assert.strictEqual(ran, false, `a stored script ran on ${path}`);
  }
  assert.deepStrictEqual(dialogs, []);

  await page.goto(`${base}${args[0]}`, { waitUntil: 'load' });
  assert.strictEqual(await page.inputValue('input[name=TO]'), 'Friendly');
});
