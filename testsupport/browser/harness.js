// The real-browser tests' harness: runs one test script against a server on
// the loopback address, in Debian's headless Chromium driven by
// playwright-core (installed into build-browser/ by scripts/browser-setup.sh).
//
//   node SCRIPT BASE_URL [ARG ...]      (NODE_PATH names build-browser/node_modules
//                                        and this folder; server/tests/browser.h sets it)
//
// A script calls
//   run(async ({ browser, base, args, credentials, proxyLog }) => { ... })
// where `base` is BASE_URL without a trailing "/", `args` the further
// arguments, `credentials(user, password)` answers a new context that logs in
// with Basic, and `proxyLog` the hosts the refusing proxy has turned away so
// far. Every action has a default time-out of 15 s. The process exits 0 when
// the body returned, or 1 with the failure printed; the browser and the
// proxy are closed in every case.
//
// Nothing leaves the machine: Chromium asks for time, update and account
// servers on its own, so every request that is not for a loopback address
// goes to a proxy on 127.0.0.1 that answers 502, and Chromium resolves no
// host name itself.
'use strict';

const http = require('http');
const { chromium } = require('playwright-core');

const ACTION_TIMEOUT_MS = 15000;
const WHOLE_RUN_TIMEOUT_MS = 120000;

// A proxy that refuses every request and every CONNECT, noting the host.
async function startRefusingProxy() {
  const log = [];
  const sockets = new Set();
  const note = (host) => {
    log.push(host);
    console.error(`refusing proxy: turned away ${host}`);
  };
  const server = http.createServer((req, res) => {
    let host = req.headers.host || '';
    try {
      host = new URL(req.url).hostname;
    } catch {
      // A relative URL: the Host header names the target.
    }
    note(host.replace(/:\d+$/, ''));
    res.writeHead(502, { 'Content-Type': 'text/plain', Connection: 'close' });
    res.end('refused: this test may reach loopback addresses only\n');
  });
  server.on('connect', (req, socket) => {
    note(req.url.replace(/:\d+$/, ''));
    socket.end('HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  server.on('clientError', (err, socket) => socket.destroy());
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return {
    port: server.address().port,
    log,
    close: () =>
      new Promise((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
}

// New contexts get the default time-out (browser.newPage makes its page's
// context through newContext too).
function withDefaultTimeouts(browser) {
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    context.setDefaultTimeout(ACTION_TIMEOUT_MS);
    context.setDefaultNavigationTimeout(ACTION_TIMEOUT_MS);
    return context;
  };
  return browser;
}

async function run(body) {
  const [baseArg, ...args] = process.argv.slice(2);
  if (!baseArg) {
    console.error('usage: node SCRIPT BASE_URL [ARG ...]');
    process.exit(1);
  }
  const base = baseArg.replace(/\/+$/, '');
  const watchdog = setTimeout(() => {
    console.error(`browser test: still running after ${WHOLE_RUN_TIMEOUT_MS / 1000} s`);
    process.exit(1);
  }, WHOLE_RUN_TIMEOUT_MS);
  watchdog.unref();

  let status = 1;
  let proxy;
  let browser;
  try {
    proxy = await startRefusingProxy();
    const root = typeof process.getuid === 'function' && process.getuid() === 0;
    const launchArgs = [
      `--proxy-server=http://127.0.0.1:${proxy.port}`,
      '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1',
    ];
    if (root) launchArgs.push('--no-sandbox');
    browser = withDefaultTimeouts(
      await chromium.launch({
        executablePath: process.env.LARK_CHROMIUM || '/usr/bin/chromium',
        headless: true,
        chromiumSandbox: !root,
        args: launchArgs,
        timeout: 30000,
      }),
    );
    const credentials = (username, password) => browser.newContext({ httpCredentials: { username, password } });
    await body({ browser, base, args, credentials, proxyLog: proxy.log });
    status = 0;
  } catch (err) {
    console.error('browser test failed:', (err && err.stack) || err);
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (proxy) await proxy.close();
    clearTimeout(watchdog);
  }
  process.exit(status);
}

module.exports = { run };
