// The file library's forms in a real browser, on the demo site:
//   node filelib.js BASE_URL BOARD_PASSWORDS_FILE BOARD_FOLDER
// From the home page to the libraries and GAMES; the search form finds a
// word of a long description, and a search one file to a page follows its
// next-page form (which posts the key again) to the end, each file once;
// the password form of a protected file shows the page again for a wrong
// password and downloads the file for the right one; the administrator's
// form sets a short description; alice uploads a file through the upload
// page, sees it listed with its description and downloads the same bytes;
// a page with a script that she uploads comes back as a download, and its
// script never runs in the site's origin.
'use strict';

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { run } = require('harness');

const names = (page) => page.$$eval('tr.file td.name', (cells) => cells.map((c) => c.textContent.trim()));

run(async ({ browser, base, args, credentials }) => {
  const passwords = Object.fromEntries(
    fs.readFileSync(args[0], 'utf8').trim().split('\n').map((line) => line.split(' ')),
  );
  const board = args[1];

  const page = await browser.newPage();
  assert.strictEqual((await page.goto(`${base}/`)).status(), 200);
  await Promise.all([page.waitForNavigation(), page.click('text=Browse the file library')]);
  assert.strictEqual(await page.textContent('h1'), 'File library');
  await Promise.all([page.waitForNavigation(), page.click('tr.dir a >> text=GAMES')]);
  assert.strictEqual(await page.textContent('#dir'), 'GAMES');
  assert.ok((await names(page)).includes('GAME1.ZIP'));

  // The search form.
  await Promise.all([page.waitForNavigation(), page.click('text=Search >> nth=0')]);
  await page.fill('input[name=KEY]', 'nebula');
  await Promise.all([page.waitForNavigation(), page.click('input[value=Search]')]);
  assert.deepStrictEqual(await names(page), ['GAME1.ZIP']);
  assert.strictEqual(await page.inputValue('input[name=KEY]'), 'nebula');

  // One to a page: the next-page form posts KEY and LIBRARIES again.
  await page.fill('input[name=KEY]', 'game');
  await page.fill('input[name=LIBRARIES]', 'GAMES');
  await page.fill('input[name=RANGE]', '1');
  await Promise.all([page.waitForNavigation(), page.click('input[value=Search]')]);
  const seen = [];
  for (let i = 0; i < 20; i++) {
    seen.push(...(await names(page)));
    if (!(await page.$('#next'))) break;
    await Promise.all([page.waitForNavigation(), page.click('#next input[type=submit]')]);
  }
  assert.ok(seen.length >= 2, seen.join(' '));
  assert.strictEqual(new Set(seen).size, seen.length, seen.join(' '));
  assert.ok(seen.includes('GAME1.ZIP') && seen.includes('ARCADE.ZIP'), seen.join(' '));

  // The password form.
  await page.goto(`${base}/$FILELIB.send.GAMES.LOCKED.ZIP`);
  assert.match(await page.textContent('#password-page'), /LOCKED\.ZIP/);
  await page.fill('input[name=PASSWORD]', 'wrong');
  await Promise.all([page.waitForNavigation(), page.click('input[value=Download]')]);
  assert.match(await page.textContent('#password-page'), /LOCKED\.ZIP/);
  await page.fill('input[name=PASSWORD]', 'abc');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('input[value=Download]')]);
  const got = fs.readFileSync(await download.path());
  assert.ok(got.equals(fs.readFileSync(`${board}/FILES/GAMES/LOCKED.ZIP`)), 'the protected file');

  // The administrator's form.
  // PRIVATE asks for the login, which the browser then sends with the
  // library's other pages.
  const admin = await (await credentials('admin', passwords.admin)).newPage();
  assert.strictEqual((await admin.goto(`${base}/$FILELIB.files.PRIVATE.*.20`)).status(), 200);
  assert.strictEqual((await admin.goto(`${base}/$FILELIB.files.GAMES.*.20`)).status(), 200);
  await Promise.all([admin.waitForNavigation(), admin.click('text=Manage this library')]);
  await admin.selectOption('select[name=COMMAND]', 'N');
  await admin.fill('input[name=FILE]', 'README.TXT');
  await admin.fill('input[name=DESC]', 'Read me <first> "now"');
  await Promise.all([admin.waitForNavigation(), admin.click('input[value="Carry out"]')]);
  assert.strictEqual(await admin.textContent('tr.file td.short'), 'Read me <first> "now"');

  // An upload by alice: UTILS asks for her login, which the browser then
  // sends with the other pages.
  const alice = await (await credentials('alice', passwords.alice)).newPage();
  assert.strictEqual((await alice.goto(`${base}/$FILELIB.files.UTILS.*.20`)).status(), 200);
  await Promise.all([alice.waitForNavigation(), alice.click('#upload')]);
  assert.deepStrictEqual(
    await alice.$$eval('select[name=destination] option', (o) => o.map((x) => x.textContent)),
    ['UPLOADS'],
  );
  const chosen = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'lark-upload-')), 'mine.zip');
  const bytes = Buffer.alloc(70000);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + (i >> 8)) & 0xff;
  fs.writeFileSync(chosen, bytes);
  await alice.setInputFiles('input[name=userfile]', chosen);
  await alice.fill('input[name=filename]', 'mine.zip');
  await alice.fill('input[name=short]', 'My <own> file');
  await alice.fill('textarea[name=long]', 'Made in the browser test.');
  await Promise.all([alice.waitForNavigation(), alice.click('input[value=Upload]')]);
  assert.deepStrictEqual(await names(alice), ['MINE.ZIP']);
  assert.strictEqual(await alice.textContent('tr.file td.short'), 'My <own> file');
  assert.match(await alice.textContent('tr.line'), /Made in the browser test\./);
  const [upload] = await Promise.all([alice.waitForEvent('download'), alice.click('tr.file td.name a')]);
  assert.ok(fs.readFileSync(await upload.path()).equals(bytes), 'the uploaded file');
  assert.ok(fs.readFileSync(`${board}/FILES/UPLOADS/MINE.ZIP`).equals(bytes), 'the stored file');

  // An uploaded page is a download: the link leaves the list in place and
  // the page's script, which would mark the site's storage, never runs.
  await Promise.all([alice.waitForNavigation(), alice.click('#upload')]);
  const script = path.join(path.dirname(chosen), 'pic.htm');
  fs.writeFileSync(script, "<html><script>localStorage.setItem('ran', location.href)</script></html>");
  await alice.setInputFiles('input[name=userfile]', script);
  await alice.fill('input[name=filename]', 'pic.htm');
  await alice.fill('input[name=short]', 'A page');
  await Promise.all([alice.waitForNavigation(), alice.click('input[value=Upload]')]);
  const listUrl = alice.url();
  const [stored] = await Promise.all([
    alice.waitForEvent('download'),
    alice.click('tr.file td.name a >> text=PIC.HTM'),
  ]);
  assert.strictEqual(stored.suggestedFilename(), 'PIC.HTM');
  assert.strictEqual(alice.url(), listUrl, 'no page was opened');
  assert.strictEqual(await alice.evaluate(() => localStorage.getItem('ran')), null, 'the script ran');
});
