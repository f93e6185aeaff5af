// The demo's database pages in a real browser:
//   node continent.js BASE_URL
// The home page shows the five cities of its $RUN; its continent form,
// posted with Asia chosen, gives the page of Japan under the heading Asia;
// the link of Japan leads to the country page; a city link of the list
// page leads to the city's page.
'use strict';

const assert = require('assert');
const { run } = require('harness');

run(async ({ browser, base }) => {
  const page = await browser.newPage();
  assert.strictEqual((await page.goto(`${base}/`)).status(), 200);
  const five = await page.$$eval('a[href*="CITYNAME"]', (links) => links.map((a) => a.textContent));
  assert.deepStrictEqual(five.slice(0, 5), ['Alexandria', 'Barcelona', 'Berlin', 'Brasília', 'Cairo']);

  await page.selectOption('select[name=CONTINENT]', 'Asia');
  await Promise.all([page.waitForNavigation(), page.click('input[type=submit][value=Show]')]);
  assert.strictEqual(await page.textContent('h1'), 'Asia');
  assert.deepStrictEqual(await page.$$eval('li a', (links) => links.map((a) => a.textContent)), ['Japan']);

  await Promise.all([page.waitForNavigation(), page.click('text=Japan')]);
  assert.strictEqual(await page.textContent('h1'), 'Japan');
  assert.deepStrictEqual(await page.$$eval('li a', (links) => links.map((a) => a.textContent)),
    ['Kyoto', 'Osaka', 'Tokyo']);

  assert.strictEqual((await page.goto(`${base}/$LARKDB.query.list.CITIES`)).status(), 200);
  await Promise.all([page.waitForNavigation(), page.click('text=Reykjavík')]);
  assert.strictEqual(await page.textContent('h1'), 'Reykjavík');
});
