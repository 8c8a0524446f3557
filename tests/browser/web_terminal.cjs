// The browser terminal in Debian's chromium, headless, driven by
// playwright-core (which downloads no browser). Called by the transport
// suite as: node web_terminal.cjs URL USERID PASSWORD
// It prints one line per step reached (READY, IN_CHAT, COLOUR ..., SENT,
// OTHER_ORIGIN ...) or FAIL and the step, and exits 0 when all went well.
// With "leave GO_FILE" after them it logs in, leaves the page for another
// address in the same tab (LEFT), and once GO_FILE exists goes Back (BACK
// restored|reloaded), waits for the disconnected notice (NOTICE), calls
// again with Enter (RECONNECTED) and waits for the host to end that call at
// the login time-out (HOST_CLOSED). Every wait is bounded.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require('playwright-core');

const [url, userid, password, scenario, goFile] = process.argv.slice(2);
const NOTICE = 'press Enter to call again';
const STEP_MS = 20000;

function say(line) { process.stdout.write(line + '\n'); }

function chromiumPath() {
  if (process.env.MURM_CHROMIUM) return process.env.MURM_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    const p = path.join(dir, 'chromium');
    try { fs.accessSync(p, fs.constants.X_OK); return p; } catch (e) { /* next */ }
  }
  return null;
}

// The terminal's screen and scrollback as text.
function screen(page) {
  return page.evaluate(() => {
    const b = window.murmTerminal.buffer.active;
    const out = [];
    for (let i = 0; i < b.length; i++) out.push(b.getLine(i).translateToString(true));
    return out.join('\n');
  });
}

async function waitFor(page, text, step) {
  const deadline = Date.now() + STEP_MS;
  while (Date.now() < deadline) {
    if ((await screen(page)).includes(text)) return;
    await page.waitForTimeout(50);
  }
  throw new Error(step + ': no "' + text + '" on the screen:\n' + (await screen(page)));
}

function count(text, what) { return text.split(what).length - 1; }

// Waits until the screen holds `what` more than `before` times.
async function waitForMore(page, what, before, step) {
  const deadline = Date.now() + STEP_MS;
  while (Date.now() < deadline) {
    if (count(await screen(page), what) > before) return;
    await page.waitForTimeout(50);
  }
  throw new Error(step + ': no new "' + what + '" on the screen:\n' + (await screen(page)));
}

// Loads the page and logs in to the menu; `atPrompt` runs once the page
// shows its first prompt.
async function logIn(page, atPrompt) {
  await page.goto(url, { timeout: STEP_MS });
  await page.waitForFunction(() => window.murmTerminal !== undefined, null, { timeout: STEP_MS });
  await waitFor(page, 'User-id:', 'page');
  if (atPrompt) atPrompt();
  await page.locator('.xterm-helper-textarea').focus();
  await page.keyboard.type(userid);
  await page.keyboard.press('Enter');
  await waitFor(page, 'Password:', 'user-id');
  await page.keyboard.type(password);
  await page.keyboard.press('Enter');
  await waitFor(page, 'your choice:', 'password');
}

// Away to another address in the same tab and Back, as a caller does.
async function leaveAndComeBack(page) {
  await logIn(page);
  say('LOGGED_IN');
  await page.evaluate(() => { window.murmBefore = true; });  // survives only a restore from the cache
  await page.goto(url + 'elsewhere', { timeout: STEP_MS });
  say('LEFT');
  const deadline = Date.now() + 30000;
  while (!fs.existsSync(goFile)) {
    if (Date.now() > deadline) throw new Error('no ' + goFile);
    await page.waitForTimeout(50);
  }
  await page.goBack({ timeout: STEP_MS, waitUntil: 'commit' });  // a restore fires no load
  await page.waitForFunction(() => window.murmTerminal !== undefined, null, { timeout: STEP_MS });
  say('BACK ' + ((await page.evaluate(() => window.murmBefore === true)) ? 'restored' : 'reloaded'));
  await waitFor(page, NOTICE, 'back');
  say('NOTICE');
  const prompts = count(await screen(page), 'User-id:');
  const notices = count(await screen(page), NOTICE);
  await page.locator('.xterm-helper-textarea').focus();
  await page.keyboard.press('Enter');
  await waitForMore(page, 'User-id:', prompts, 'call again');
  say('RECONNECTED');
  await waitForMore(page, NOTICE, notices, 'host hangs up');
  say('HOST_CLOSED');
}

async function main() {
  const exe = chromiumPath();
  if (!exe) { say('FAIL no chromium on PATH'); process.exit(2); }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'murm-chromium-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  // The back/forward cache on, as in a caller's browser.
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: exe, headless: true, args, viewport: { width: 1000, height: 600 },
    ignoreDefaultArgs: ['--disable-back-forward-cache'],
  });
  try {
    const page = context.pages()[0] || await context.newPage();
    if (scenario === 'leave') return await leaveAndComeBack(page);
    await logIn(page, () => say('READY'));
    await page.keyboard.type('1');
    await page.keyboard.press('Enter');
    await waitFor(page, 'Type ? for help.', 'chat');
    say('IN_CHAT');

    // The telnet caller's line, its last word in green.
    await waitFor(page, 'grass', 'coloured line');
    const cell = await page.evaluate(() => {
      const b = window.murmTerminal.buffer.active;
      for (let i = b.length - 1; i >= 0; i--) {
        const line = b.getLine(i);
        const s = line.translateToString(true);
        const x = s.lastIndexOf('grass');
        if (x >= 0) {
          const c = line.getCell(x);
          return { palette: c.isFgPalette() !== 0, fg: c.getFgColor() };
        }
      }
      return null;
    });
    say('COLOUR ' + JSON.stringify(cell));
    await page.keyboard.type('hello from chromium');
    await page.keyboard.press('Enter');
    say('SENT');
    await waitFor(page, 'see you, browser', 'reply');
    say('GOT_REPLY');

    // A page of another origin (an opaque one) may not open the terminal.
    const other = await context.newPage();
    const wsUrl = url.replace(/^http/, 'ws').replace(/\/$/, '') + '/ws';
    const result = await other.evaluate((u) => new Promise((resolve) => {
      const ws = new WebSocket(u);
      const t = setTimeout(() => resolve('timeout'), 10000);
      ws.onopen = () => { clearTimeout(t); resolve('accepted'); };
      ws.onclose = () => { clearTimeout(t); resolve('refused'); };
    }), wsUrl);
    say('OTHER_ORIGIN ' + result);
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().then(() => process.exit(0), (e) => { say('FAIL ' + String(e.message || e).split('\n').join(' | ')); process.exit(1); });
