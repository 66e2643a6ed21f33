// Drives headless Chromium for the web door's tests: one JSON command a
// line on standard input, one JSON answer a line on standard output.
//
//   node browser_driver.cjs NODE_MODULES_DIR CHROMIUM_PATH
//
// {"op":"open","page":"a","url":U}    a new tab (own context) at U
// {"op":"wait","page":"a","text":T,"ms":N}   until the screen shows T
// {"op":"type","page":"a","text":T} / {"op":"press","page":"a","key":K}
// {"op":"screen","page":"a"}  {"op":"shot","page":"a","path":P}
// {"op":"close","page":"a"}   the tab closed, as a caller closes it
// Answers: {"ok":true|false,"screen":...,"error":...}.
'use strict';
const path = require('path');
const readline = require('readline');
const { chromium } = require(path.join(process.argv[2], 'playwright-core'));

const flags = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
               '--disable-component-update', '--disable-sync'];
if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');

const pages = new Map();
let browser = null;

function screenOf(page) {
  return page.evaluate(() => (window.castleScreenText ? window.castleScreenText() : ''));
}

async function run(command) {
  if (command.op === 'quit') {
    if (browser) await browser.close();
    return { ok: true };
  }
  if (command.op === 'open') {
    const context = await browser.newContext({ viewport: { width: 1024, height: 640 } });
    const page = await context.newPage();
    await page.goto(command.url);
    await page.waitForFunction(() => window.castleConnected && window.castleConnected(), null, { timeout: 10000 });
    pages.set(command.page, { context, page });
    return { ok: true };
  }
  const entry = pages.get(command.page);
  if (!entry) return { ok: false, error: 'no page ' + command.page };
  const page = entry.page;
  switch (command.op) {
  case 'wait': {
    try {
      await page.waitForFunction((text) => window.castleScreenText().includes(text), command.text,
                                 { timeout: command.ms || 10000, polling: 50 });
      return { ok: true, screen: await screenOf(page) };
    } catch (e) {
      return { ok: false, screen: await screenOf(page), error: String(e.message || e).split('\n')[0] };
    }
  }
  case 'type': await page.keyboard.type(command.text); return { ok: true };
  case 'press': await page.keyboard.press(command.key); return { ok: true };
  case 'screen': return { ok: true, screen: await screenOf(page) };
  case 'shot': await page.screenshot({ path: command.path }); return { ok: true };
  case 'close': await entry.context.close(); pages.delete(command.page); return { ok: true };
  default: return { ok: false, error: 'unknown op ' + command.op };
  }
}

async function main() {
  browser = await chromium.launch({ executablePath: process.argv[3], headless: true, args: flags });
  process.stdout.write(JSON.stringify({ ok: true, ready: true }) + '\n');
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    let answer;
    try {
      answer = await run(JSON.parse(line));
    } catch (e) {
      answer = { ok: false, error: String(e.message || e).split('\n')[0] };
    }
    process.stdout.write(JSON.stringify(answer) + '\n');
    if (JSON.parse(line).op === 'quit') break;
  }
  if (browser) await browser.close().catch(() => {});
}
main().catch((e) => {
  process.stdout.write(JSON.stringify({ ok: false, error: String(e.message || e).split('\n')[0] }) + '\n');
  process.exit(1);
});
