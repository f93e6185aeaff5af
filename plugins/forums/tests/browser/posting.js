// Posting and private mail in a real browser, on the demo site:
//   node posting.js BASE_URL BOARD_PASSWORDS_FILE
// alice posts a message of two paragraphs from GENERAL's form and sees it
// under her name, the empty line between them kept and no line for the
// phone field she left empty; her reply from the reply form, with a phone
// number, has one "Re: ", starts with that number and joins the first
// message's replies; she sends a mail to BOB from the MAIL form, which
// bob sees in his MAIL list and alice's list does not show.
'use strict';

const assert = require('assert');
const fs = require('fs');
const { run } = require('harness');

const subjects = (page) => page.$$eval('tr.msg .subj', (cells) => cells.map((c) => c.textContent));

run(async ({ base, args, credentials }) => {
  const passwords = Object.fromEntries(
    fs.readFileSync(args[0], 'utf8').trim().split('\n').map((line) => line.split(' ')),
  );
  // GENERAL lets guests write, so its pages never ask for a login; the
  // private mail does, and from then on the browser sends the login.
  const user = async (name) => {
    const page = await (await credentials(name, passwords[name])).newPage();
    assert.strictEqual((await page.goto(`${base}/$FORUMS.List.MAIL.0.10`)).status(), 200);
    return page;
  };
  const alice = await user('alice');
  assert.strictEqual((await alice.goto(`${base}/$FORUMS.post.GENERAL`)).status(), 200);
  await alice.fill('input[name=SUBJ]', 'From the browser');
  await alice.fill('textarea[name=TEXT]', 'The first paragraph.\n\nThe second paragraph.');
  await Promise.all([alice.waitForNavigation(), alice.click('input[type=submit]')]);
  assert.strictEqual(await alice.textContent('h1.subj'), 'From the browser');
  assert.strictEqual(await alice.textContent('span.from'), 'ALICE');
  // The optional phone field, left empty, adds no line; the empty line
  // between the paragraphs stays.
  assert.strictEqual(await alice.textContent('pre.text'), 'The first paragraph.\n\nThe second paragraph.\n');
  const first = await alice.textContent('span.num');

  await Promise.all([alice.waitForNavigation(), alice.click('a.reply')]);
  assert.strictEqual(await alice.inputValue('input[name=SUBJ]'), 'Re: From the browser');
  await alice.fill('textarea[name=TEXT]', 'And a reply.');
  await alice.fill('input[name=PHONE]', '555 0100');
  await Promise.all([alice.waitForNavigation(), alice.click('input[type=submit]')]);
  assert.strictEqual(await alice.textContent('h1.subj'), 'Re: From the browser');
  assert.strictEqual(await alice.textContent('pre.text'), 'PHONE: 555 0100\n\nAnd a reply.\n');
  await alice.goto(`${base}/$FORUMS.read.GENERAL.${first}`);
  const replies = await alice.$$eval('ul.replies .subj', (cells) => cells.map((c) => c.textContent));
  assert.deepStrictEqual(replies, ['Re: From the browser']);

  assert.strictEqual((await alice.goto(`${base}/$FORUMS.post.MAIL`)).status(), 200);
  await alice.fill('input[name=TO]', 'bob');
  await alice.fill('input[name=SUBJ]', 'Mail from the browser');
  await alice.fill('textarea[name=TEXT]', 'Only for Bob.');
  await Promise.all([alice.waitForNavigation(), alice.click('input[type=submit]')]);

  const bob = await user('bob');
  assert.strictEqual((await bob.goto(`${base}/$FORUMS.List.MAIL.0.10`)).status(), 200);
  assert.ok((await subjects(bob)).includes('Mail from the browser'));
  await alice.goto(`${base}/$FORUMS.List.MAIL.0.10`);
  const own = await subjects(alice);
  assert.ok(own.includes('Lunch?'));
  assert.ok(!own.includes('Mail from the browser') && !own.includes('Welcome, Bob'), own.join(', '));
});
