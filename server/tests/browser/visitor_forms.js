// The demo's forms as a visitor fills them in a real browser:
//   node visitor_forms.js BASE_URL ALICE_PASSWORD ADMIN_PASSWORD
// A guest is asked for a login by the upload page, is told in words why a
// registration failed and sees the one conference a guest may post to on
// the multipost page. alice reaches the upload page through her login and
// uploads a file with the fields it names; her birthday 2/30/1990 is
// refused in words; her password change is confirmed; her message saved
// unchanged through the edit form keeps its sender's address. admin posts
// to two conferences at once as the multipost page says.
// Every guest step comes first: once a login was sent from this address,
// the server asks every request without one for it.
'use strict';

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { run } = require('harness');

const submit = (page, selector) => Promise.all([page.waitForNavigation(), page.click(selector)]);
const codes = /\b(PASSWORD|MISSING|DUPLICATE|NOT_FOUND|VALUE)\b/;

run(async ({ browser, base, args, credentials }) => {
  const [alicePassword, adminPassword] = args;

  // A guest.
  const asker = await browser.newPage();
  // Without credentials to give, the browser ends the navigation with an
  // error after the 401; the response itself is what counts.
  const [asked] = await Promise.all([
    asker.waitForResponse(`${base}/$FILELIB.dir.*.upload`),
    asker.goto(`${base}/$FILELIB.dir.*.upload`).catch(() => null),
  ]);
  assert.strictEqual(asked.status(), 401, 'the upload page asks for a login');

  const guest = await browser.newPage();
  await guest.goto(`${base}/`);
  await submit(guest, 'text=Register');
  await guest.fill('input[name=LOGINNAME]', 'newcomer');
  await guest.fill('input[name=PASSHASH]', 'one');
  await guest.fill('input[name=VERIFY]', 'two');
  await submit(guest, '#register input[type=submit]');
  const refusal = await guest.textContent('#error');
  assert.match(refusal, /You are not registered: the password and the password again differ/);
  assert.doesNotMatch(refusal, /old password/);
  assert.doesNotMatch(await guest.textContent('body'), codes);

  await guest.goto(`${base}/multipost.html`);
  assert.deepStrictEqual(await guest.$$eval('#conferences .conf', (c) => c.map((x) => x.textContent)), ['GENERAL']);

  // alice.
  const alice = await (await credentials('alice', alicePassword)).newPage();
  await alice.goto(`${base}/`);
  await submit(alice, 'text=Upload a file');
  assert.deepStrictEqual(
    await alice.$$eval('select[name=destination] option', (o) => o.map((x) => x.textContent)),
    ['UPLOADS'],
  );
  assert.strictEqual(await alice.$eval('#upload', (f) => f.checkValidity()), false, 'the file and its name are needed');
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'lark-visitor-')), 'notes.txt');
  fs.writeFileSync(file, 'Notes from the browser test.\r\n');
  await alice.setInputFiles('input[name=userfile]', file);
  await alice.fill('input[name=filename]', 'notes.txt');
  assert.strictEqual(await alice.$eval('#upload', (f) => f.checkValidity()), true);
  await submit(alice, 'input[value=Upload]');
  assert.deepStrictEqual(await alice.$$eval('tr.file td.name a', (a) => a.map((x) => x.textContent)), ['NOTES.TXT']);

  await alice.goto(`${base}/$PROFILE.show`);
  await alice.fill('#update input[name=BIRTHDAY]', '2/30/1990');
  await submit(alice, '#update input[type=submit]');
  assert.match(await alice.textContent('#error'), /Nothing was stored: .* A birthday is a date written month\/day\/year/s);
  assert.doesNotMatch(await alice.textContent('body'), codes);
  await alice.goto(`${base}/$PROFILE.show`);
  assert.strictEqual(await alice.$('#birthday'), null, 'no birthday was stored');

  await alice.fill('input[name=OLDPASSWORD]', alicePassword);
  await alice.fill('#password input[name=PASSHASH]', alicePassword);
  await alice.fill('#password input[name=VERIFY]', alicePassword);
  await submit(alice, '#password input[type=submit]');
  assert.match(await alice.textContent('#changed'), /The password of ALICE was changed\./);

  await alice.goto(`${base}/$FORUMS.read.GENERAL.6`);
  const from = await alice.textContent('.from');
  const text = await alice.textContent('pre.text');
  assert.match(from, /alice@example\.org/);
  await submit(alice, 'a.edit');
  await submit(alice, 'input[value=Save]');
  assert.strictEqual(await alice.textContent('h1.subj'), 'Write to me');
  assert.strictEqual(await alice.textContent('.from'), from, 'the sender and the address stay');
  assert.strictEqual(await alice.textContent('pre.text'), text, 'the text stays');

  // admin, to two of the conferences the page names.
  const admin = await (await credentials('admin', adminPassword)).newPage();
  await admin.goto(`${base}/multipost.html`);
  const conferences = await admin.$$eval('#conferences .conf', (c) => c.map((x) => x.textContent));
  assert.ok(conferences.includes('GENERAL') && conferences.includes('LOCAL'), conferences.join(' '));
  await admin.fill(
    'textarea[name=TEXT]',
    'GENERAL\nFor everyone\nThe first text.\n\nLOCAL\nFor the neighbours\nThe second text.\n',
  );
  await submit(admin, 'input[value=Send]');
  for (const [conf, subject, body] of [
    ['GENERAL', 'For everyone', 'The first text.'],
    ['LOCAL', 'For the neighbours', 'The second text.'],
  ]) {
    await admin.goto(`${base}/$FORUMS.read.${conf}.-1`);
    assert.strictEqual(await admin.textContent('h1.subj'), subject, conf);
    assert.strictEqual((await admin.textContent('pre.text')).trim(), body, conf);
  }
});
