// The board game in a real browser, on the demo site:
//   node flipgame.js BASE_URL SCREENSHOT_FILE
// From the home page to the game; the new-game form at skill 1 gives the
// four starting pieces; a legal move gives six pieces and the computer's
// move; a crafted link for an occupied cell shows the same board with no
// computer move. The last board is saved as a picture.
'use strict';

const assert = require('assert');
const { run } = require('harness');

// The board as the page draws it: one letter a cell ("W", "B", "+" for a
// legal move, "." for an empty cell), row by row.
async function board(page) {
  return page.$$eval('table.board tr', (rows) =>
    rows.map((row) =>
      [...row.querySelectorAll('td')]
        .map((td) => {
          if (td.querySelector('a.move')) return '+';
          const piece = td.querySelector('img.piece');
          if (!piece) return '.';
          return piece.classList.contains('white') ? 'W' : 'B';
        })
        .join(''),
    ),
  );
}

const pieces = (rows) => rows.join('').replace(/[^WB]/g, '').length;

run(async ({ browser, base, args }) => {
  const page = await browser.newPage();
  assert.strictEqual((await page.goto(`${base}/`)).status(), 200);
  await Promise.all([page.waitForNavigation(), page.click('text=Play the board game')]);
  assert.strictEqual(await page.textContent('h1'), 'Board game');

  await page.selectOption('select[name=SKILL]', '1');
  await Promise.all([page.waitForNavigation(), page.click('input[type=submit]')]);
  let rows = await board(page);
  assert.strictEqual(rows.length, 8, rows.join('\n'));
  assert.strictEqual(pieces(rows), 4, rows.join('\n'));
  assert.strictEqual(await page.textContent('#skill'), '1');
  assert.strictEqual(await page.$('#cmove'), null);

  await Promise.all([page.waitForNavigation(), page.click('a.move >> nth=0')]);
  rows = await board(page);
  assert.strictEqual(pieces(rows), 6, rows.join('\n'));
  assert.match(await page.textContent('#cmove'), /The computer played row [1-8], column [1-8]\./);

  // A link for an occupied cell: the state text of this page after the
  // row and column digits of the first piece.
  const href = await page.getAttribute('a.move >> nth=0', 'href');
  const state = href.slice('$FLIPGAME.'.length + 2);
  const at = rows.join('').search(/[WB]/);
  const crafted = `${base}/$FLIPGAME.${Math.floor(at / 8)}${at % 8}${state}`;
  assert.strictEqual((await page.goto(crafted)).status(), 200);
  assert.deepStrictEqual(await board(page), rows);
  assert.strictEqual(await page.$('#cmove'), null);

  if (args[0]) await page.screenshot({ path: args[0], fullPage: true });
});
