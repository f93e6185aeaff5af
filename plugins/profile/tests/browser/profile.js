// The user profiles in a real browser, on the demo site:
//   node profile.js BASE_URL
// A visitor registers from the home page's registration form and sees the
// new record; the new user, logged in, changes the nickname through the
// profile's form and then the password through the password form; the new
// password opens the profile and the old one is refused.
'use strict';

const assert = require('assert');
const { run } = require('harness');

const submit = (page, form) => Promise.all([page.waitForNavigation(), page.click(`${form} input[type=submit]`)]);

run(async ({ browser, base, credentials }) => {
  const visitor = await browser.newPage();
  assert.strictEqual((await visitor.goto(`${base}/`)).status(), 200);
  await Promise.all([visitor.waitForNavigation(), visitor.click('text=Register')]);
  await visitor.fill('input[name=LOGINNAME]', 'webby');
  await visitor.fill('input[name=PASSHASH]', 'pw-one');
  await visitor.fill('input[name=VERIFY]', 'pw-one');
  await visitor.fill('input[name=NICK]', 'Webby');
  await visitor.fill('input[name=CITY]', 'Bergen');
  await submit(visitor, '#register');
  assert.strictEqual(await visitor.textContent('#login'), 'WEBBY');
  assert.strictEqual(await visitor.textContent('#nick'), 'Webby');
  assert.strictEqual(await visitor.textContent('#city'), 'Bergen');

  const user = await (await credentials('webby', 'pw-one')).newPage();
  assert.strictEqual((await user.goto(`${base}/$PROFILE.show`)).status(), 200);
  await user.fill('#update input[name=NICK]', 'Webster');
  await submit(user, '#update');
  assert.strictEqual(await user.textContent('#nick'), 'Webster');

  await user.fill('input[name=OLDPASSWORD]', 'pw-one');
  await user.fill('#password input[name=PASSHASH]', 'pw-two');
  await user.fill('#password input[name=VERIFY]', 'pw-two');
  await submit(user, '#password');
  assert.strictEqual(await user.textContent('#login'), 'WEBBY');

  const renewed = await (await credentials('webby', 'pw-two')).newPage();
  assert.strictEqual((await renewed.goto(`${base}/$PROFILE.show`)).status(), 200);
  assert.strictEqual(await renewed.textContent('#nick'), 'Webster');

  // The old password: the browser ends the navigation with an error after
  // the 401; the response itself is what counts.
  const stale = await (await credentials('webby', 'pw-one')).newPage();
  const [refused] = await Promise.all([
    stale.waitForResponse(`${base}/$PROFILE.show`),
    stale.goto(`${base}/$PROFILE.show`).catch(() => null),
  ]);
  assert.strictEqual(refused.status(), 401);
});
