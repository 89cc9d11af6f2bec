// The browser cases: each gets a fresh network namespace, server and quorv-web (see run.mjs).
import assert from 'node:assert/strict';
import {
  mkdtempSync, mkdirSync, writeFileSync, symlinkSync, readFileSync, readdirSync, rmSync,
} from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import {
  logLines, until, TcpClient, rawHttp, get, serveHtml, CuttableLink, openChat, waitForLine, rawWebSocket,
  clientTextFrame, addLoopbackAddresses, socketsAt,
} from './harness.mjs';
import net from 'node:net';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const GATEWAY = 'http://127.0.0.1:8080/';
const HERE = path.dirname(fileURLToPath(import.meta.url));

// The characters both chat clients show as their code, from the one list they are built from.
function invisibleRanges() {
  const list = readFileSync(path.join(HERE, '../../../common/invisible_characters.inc'), 'utf8');
  return [...list.matchAll(/^\{0x([0-9A-F]+), 0x([0-9A-F]+)\},/gm)]
    .map((m) => [parseInt(m[1], 16), parseInt(m[2], 16)]);
}
const codeMark = (c) => `[U+${c.toString(16).toUpperCase().padStart(4, '0')}]`;

// A WebSocket session of the gateway's own origin that reads its first messages and then stops
// reading; resolves to { socket, name }, or null when the gateway refuses it.
async function silentSession(options) {
  let ws;
  try {
    ws = await rawWebSocket(8080, options);
  } catch {
    return null;
  }
  let head = ws.rest;
  const name = await new Promise((resolve) => {
    const find = () => {
      const m = /"type":"name","name":"([^"]+)"/.exec(head.toString());
      if (m) { ws.socket.off('data', onData); ws.socket.pause(); resolve(m[1]); }
    };
    const onData = (data) => { head = Buffer.concat([head, data]); find(); };
    ws.socket.on('data', onData);
    ws.socket.on('close', () => resolve(null));
    find();
  });
  return name ? { socket: ws.socket, name } : null;
}

// The flood of half requests (flood.mjs) in a process of its own, its limit on open files raised
// to the hard limit for it alone; `groups`: "ADDRESS=COUNT" each. Its last report is in `.last`.
function startFlood(s, groups) {
  const child = spawn('sh', ['-c', 'ulimit -n "$(ulimit -Hn)" && exec "$@"', 'flood', process.execPath,
                             path.join(HERE, 'flood.mjs'), '8080', ...groups],
                      { stdio: ['ignore', 'inherit', 'inherit', 'ipc'] });
  const flood = { child, last: { attempts: 0, established: 0 } };
  child.on('message', (m) => { flood.last = m; });
  flood.exited = new Promise((resolve) => child.on('exit', resolve));
  flood.stop = async () => {
    if (child.connected) child.send('stop');
    const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
    await flood.exited;
    clearTimeout(timer);
  };
  s.cleanUps.push(flood.stop);
  return flood;
}

const messageBox = (page) => page.getByRole('textbox', { name: 'Message' });
const statusText = (page) => page.getByRole('status').textContent();

async function send(page, text) {
  await messageBox(page).fill(text);
  await messageBox(page).press('Enter');
}

// A WebSocket of the page's own origin opened by script, bypassing the page's checks; resolves
// to the messages it got once `expectType` arrived.
async function rawSocket(page, frames, expectType) {
  return page.evaluate(async ({ frames, expectType }) => {
    const ws = new WebSocket(location.origin.replace(/^http/, 'ws') + '/chat');
    const got = [];
    await new Promise((resolve, reject) => {
      ws.onmessage = (e) => {
        const m = JSON.parse(e.data);
        got.push(m);
        if (m.type === 'name') {
          for (const f of frames) ws.send(f);
        }
        if (m.type === expectType) resolve();
      };
      ws.onclose = () => reject(new Error('closed: ' + JSON.stringify(got)));
    });
    return got;
  }, { frames, expectType });
}

async function baseline(s) {
  await s.startServer();
  await s.startWeb();
}

// Reads the file at a pace that makes the download last about 20 s, and checks it whole.
async function slowDownload(s, folder, content) {
  await s.startServer();
  await s.startWeb(['--downloads', folder]);
  const paceBytesPerMs = content.length / 20000;
  const received = await new Promise((resolve, reject) => {
    const socket = net.connect({ port: 8080, host: '127.0.0.1' });
    const pieces = [];
    let bytes = 0;
    const started = Date.now();
    socket.on('error', reject);
    socket.on('data', (data) => {
      pieces.push(data);
      bytes += data.length;
      const ahead = bytes / paceBytesPerMs - (Date.now() - started);
      if (ahead > 0) { socket.pause(); setTimeout(() => socket.resume(), ahead); }
    });
    socket.on('end', () => resolve({ all: Buffer.concat(pieces), ms: Date.now() - started }));
    socket.write('GET /downloads/quorv-chat-windows-x86_64.exe HTTP/1.1\r\n' +
                 'Host: 127.0.0.1:8080\r\nConnection: close\r\n\r\n');
  });
  assert.ok(received.ms > 16000, `the download took ${received.ms} ms, too quick to show it`);
  const split = received.all.indexOf('\r\n\r\n');
  assert.match(received.all.subarray(0, split).toString(), /^HTTP\/1\.1 200/);
  const body = received.all.subarray(split + 4);
  assert.equal(body.length, content.length, 'the whole file arrived');
  assert.ok(body.equals(content), 'byte for byte');
}

export const cases = {
  // Two pages and a raw TCP client chat with each other, byte for byte.
  async chat(s) {
    await baseline(s);
    const browser = await s.browser();
    const a = await openChat(browser);
    const b = await openChat(browser);
    const c = await TcpClient.open();
    await waitForLine(a.page, `${c.name} joined QUORV server`);

    const fromA = 'héllo from A 🎉 | a bar, "quotes" & <angles>';
    await messageBox(a.page).fill(fromA);
    await a.page.getByRole('button', { name: 'Send' }).click();
    await waitForLine(b.page, `${a.name}: ${fromA}`);
    await waitForLine(a.page, `me: ${fromA}`);
    await until('the TCP client to get A\'s line', () => c.has(`${a.name}|${fromA}`));

    await send(b.page, 'from B');
    await waitForLine(a.page, `${b.name}: from B`);
    await until('the TCP client to get B\'s line', () => c.has(`${b.name}|from B`));

    const fromC = 'from nc: ünïcødé ✓ 日本語';
    c.send(fromC + '\n');
    await waitForLine(a.page, `${c.name}: ${fromC}`);
    await waitForLine(b.page, `${c.name}: ${fromC}`);

    // The box is empty and keeps focus after sending; Up recalls the line sent.
    assert.equal(await messageBox(b.page).inputValue(), '');
    assert.equal(await b.page.evaluate(() => document.activeElement.id), 'message');
    await messageBox(a.page).press('ArrowUp');
    assert.equal(await messageBox(a.page).inputValue(), fromA);
    await messageBox(a.page).press('ArrowDown');
    assert.equal(await messageBox(a.page).inputValue(), '');

    // An empty line is not sent: the next line the TCP client gets from A is the one after it.
    const before = c.lines().length;
    await send(a.page, '   ');
    await send(a.page, 'after the blank');
    await until('A\'s next line', () => c.lines().length > before);
    assert.deepEqual(c.lines().slice(before).map(String), [`${a.name}|after the blank`]);

    // A mention of B's name is marked on B's page.
    await send(a.page, `hello ${b.name}`);
    const mention = b.page.getByRole('log').locator('.mention');
    await until('the mention marked', async () => (await mention.count()) === 1);

    // While B's tab is hidden its title counts unread lines, and mentions apart.
    const setHidden = (hidden) => b.page.evaluate((h) => {
      Object.defineProperty(document, 'hidden', { value: h, configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    await setHidden(true);
    await send(a.page, 'unread one');
    await send(a.page, `unread two for ${b.name}`);
    await until('the unread count in the title', async () => (await b.page.title()) === '(2, 1 @) QUORV chat');
    await setHidden(false);
    assert.equal(await b.page.title(), 'QUORV chat');

    // Stopped as its supervisor stops it, the gateway closes every session cleanly: the pages
    // are told, and the room sees them leave.
    const stopped = await s.stopWeb();
    assert.deepEqual(stopped, { code: 0, signal: null });
    for (const page of [a, b]) assert.ok(c.has(`[SYSTEM]${page.name} left the chat`), `${page.name} left`);
    await until('the page to show the loss', async () => (await statusText(a.page)).startsWith('Connection lost'));
  },

  // Markup, script, escape sequences, invalid UTF-8 and a right-to-left override from a TCP
  // client show as text and run nothing.
  async hostile(s) {
    await baseline(s);
    const browser = await s.browser();
    const a = await openChat(browser);
    const c = await TcpClient.open();
    const lines = [
      ['<img src=x onerror="window.__pwned=1">', '<img src=x onerror="window.__pwned=1">'],
      ['<script>window.__pwned=2</script>', '<script>window.__pwned=2</script>'],
      ['\x1b[31mred\x1b[0m \x07bell', '\u241b[31mred\u241b[0m \u2407bell'],
      [Buffer.from([0x62, 0x61, 0x64, 0xff, 0xfe, 0xc3, 0x21]), 'bad\ufffd\ufffd\ufffd!'],
      ['\u202eexe.txt', '[U+202E]exe.txt'],
      ['a\u0085b\u2066c', 'a\u2426b[U+2066]c'],
    ];
    // Every character of the list quorv-chat marks shows as its code, each range's first and
    // last; a flag's tag characters stay.
    const ends = invisibleRanges().flatMap(([first, last]) => (first === last ? [first] : [first, last]));
    assert.ok(ends.length > 20, 'the list is there');
    lines.push([ends.map((c) => `<${String.fromCodePoint(c)}>`).join(''),
                ends.map((c) => `<${codeMark(c)}>`).join('')]);
    const england = '\u{1F3F4}\u{E0067}\u{E0062}\u{E0065}\u{E006E}\u{E0067}\u{E007F}';
    lines.push([`flag ${england} \u{E0067}`, `flag ${england} [U+E0067]`]);
    for (const [sent, shown] of lines) {
      c.send(Buffer.concat([typeof sent === 'string' ? Buffer.from(sent) : sent, Buffer.from('\n')]));
      await waitForLine(a.page, `${c.name}: ${shown}`);
    }
    const log = a.page.getByRole('log');
    assert.equal(await log.locator('img, script').count(), 0);
    assert.equal(await a.page.evaluate(() => window.__pwned), undefined);
  },

  // A page from another origin can't open the WebSocket; neither can a missing or null Origin.
  async foreign_origin(s) {
    await baseline(s);
    const c = await TcpClient.open();
    await serveHtml(9090, `<!doctype html><title>other site</title><script>
      const ws = new WebSocket('ws://127.0.0.1:8080/chat');
      ws.onopen = () => { document.title = 'opened'; ws.send('sent from another site'); };
      ws.onclose = () => { if (document.title !== 'opened') document.title = 'refused'; };
    </script>`);
    const browser = await s.browser();
    const page = await (await browser.newContext()).newPage();
    await page.goto('http://127.0.0.1:9090/');
    await until('the other site\'s WebSocket to end', async () => (await page.title()) !== 'other site');
    assert.equal(await page.title(), 'refused');

    const upgrade = (origin) => rawHttp('GET /chat HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n' +
      'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n' +
      'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n' + (origin ? `Origin: ${origin}\r\n` : '') + '\r\n');
    for (const origin of ['http://evil.example', 'null', '', 'http://127.0.0.1:9090',
                          'https://127.0.0.1:8080', 'http://127.0.0.1:8080.evil.example']) {
      assert.equal((await upgrade(origin)).status, 403, `Origin "${origin}"`);
    }
    // Nobody but the TCP client itself joined the room.
    const joins = c.lines().map(String).filter((l) => l.includes(' joined QUORV server'));
    assert.deepEqual(joins, [`[SYSTEM]${c.name} joined QUORV server`]);
  },

  // A DNS-rebinding page: its host name leads to the gateway, and the gateway refuses it.
  async foreign_host(s) {
    await baseline(s);
    const browser = await s.browser(['--host-resolver-rules=MAP rebind.test 127.0.0.1']);
    const context = await browser.newContext();
    const direct = await (await context.newPage()).goto('http://rebind.test:8080/');
    assert.equal(direct.status(), 421);

    // The attacker's page, under the rebound name and the gateway's port, as the visitor's
    // browser would hold it after the name switched to the gateway's address.
    await context.route('http://rebind.test:8080/attack', (route) => route.fulfill({
      contentType: 'text/html',
      body: `<!doctype html><title>attack</title><script>
        const results = {};
        fetch('/').then((r) => r.text()).then((t) => { results.page = t.includes('role="log"'); done(); },
                                                  () => { results.page = false; done(); });
        const ws = new WebSocket('ws://rebind.test:8080/chat');
        ws.onopen = () => { results.ws = true; done(); };
        ws.onclose = () => { if (!('ws' in results)) { results.ws = false; done(); } };
        function done() { if ('page' in results && 'ws' in results) document.title = JSON.stringify(results); }
      </script>`,
    }));
    const page = await context.newPage();
    await page.goto('http://rebind.test:8080/attack');
    const title = await until('the attack page to finish', async () => {
      const t = await page.title();
      return t.startsWith('{') && t;
    });
    assert.deepEqual(JSON.parse(title), { page: false, ws: false });
    for (const host of ['evil.example', 'evil.example:8080', '127.0.0.1.evil.example', '']) {
      assert.equal((await get('/', { host })).status, host === '' ? 421 : 421, `Host "${host}"`);
    }
    assert.equal((await get('/', { host: 'localhost:8080' })).status, 200);
  },

  // A line over 65,536 bytes is refused on the page and never reaches the server; the gateway
  // refuses it as well when a script bypasses the page.
  async long_line(s) {
    await baseline(s);
    const browser = await s.browser();
    const a = await openChat(browser);
    const c = await TcpClient.open();
    const long = 'x'.repeat(70000);
    await send(a.page, long);
    await until('the page\'s refusal', () => a.page.getByText(/Too long to send: 70,000 bytes/).isVisible());
    assert.equal((await messageBox(a.page).inputValue()).length, 70000);

    const got = await rawSocket(a.page, ['y'.repeat(70000), 'one\rtwo\nthree'], 'self');
    const name = got.find((m) => m.type === 'name').name;
    const refused = got.find((m) => m.type === 'refused');
    assert.match(refused.reason, /70,000 bytes/);
    await until('the line after the refused one', () => c.has(`${name}|one two three`));
    assert.ok(c.lines().every((l) => l.length < 1000), 'no long line reached the server');
  },

  // The server restarts: the page shows the loss, comes back by itself, and the typed text
  // stays; /healthz follows the server.
  async relay_restart(s) {
    await baseline(s);
    const browser = await s.browser();
    const a = await openChat(browser);
    assert.equal((await get('/healthz')).status, 200);
    await messageBox(a.page).fill('half-typed draft');
    await s.stopServer();
    await until('the loss shown', async () => /^Connection lost.*Retrying in \d+ s/.test(await statusText(a.page)));
    const down = await get('/healthz');
    assert.equal(down.status, 503);
    assert.match(down.body.toString(), /127\.0\.0\.1:8000/);
    await s.startServer();
    await until('the page back in the room', async () => (await statusText(a.page)).startsWith('In the room as '), 40000);
    assert.equal(await messageBox(a.page).inputValue(), 'half-typed draft');
    const c = await TcpClient.open();
    await messageBox(a.page).press('Enter');
    await until('the kept text sent', () => c.lines().some((l) => String(l).endsWith('|half-typed draft')));
    assert.equal((await get('/healthz')).status, 200);
  },

  // The WebSocket drops (a phone locks its screen) and comes back within 60 s: the same name,
  // and what was said meanwhile; the others never saw it leave.
  async resume(s) {
    await baseline(s);
    const link = await CuttableLink.open(8081, 8080);
    const browser = await s.browser();
    const a = await openChat(browser, 'http://127.0.0.1:8081/');
    const c = await TcpClient.open();
    await waitForLine(a.page, `${c.name} joined QUORV server`);
    link.cut();
    await until('the loss shown', async () => (await statusText(a.page)).startsWith('Connection lost'));
    c.send('while you were away\n');
    await until('the echo', () => c.has('[SELF]while you were away'));
    link.resume();
    await until('the page back', async () => (await statusText(a.page)) === `In the room as ${a.name}`, 40000);
    await waitForLine(a.page, `${c.name}: while you were away`);
    await send(a.page, 'back again');
    await until('A\'s line under its old name', () => c.has(`${a.name}|back again`));
    assert.ok(!c.lines().some((l) => String(l).includes(`${a.name} left`)), 'nobody saw A leave');
    link.close();
  },

  // A phone-sized screen: the message box and the button on screen, the log above them, no
  // sideways scrolling; also with the on-screen keyboard taking the lower part.
  async phone(s) {
    await baseline(s);
    const browser = await s.browser();
    const viewport = { width: 360, height: 740 };
    const a = await openChat(browser, GATEWAY, { viewport, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
    const c = await TcpClient.open();
    c.send('A line long enough to wrap on a phone screen, with an emoji 🎉 and a link-like text http://example.invalid/x\n');
    await send(a.page, 'hello from the phone');
    await waitForLine(a.page, 'me: hello from the phone');
    for (const [scheme, height] of [['light', 740], ['dark', 740], ['light', 420]]) {
      await a.page.emulateMedia({ colorScheme: scheme });
      await a.page.setViewportSize({ width: 360, height });
      const box = await messageBox(a.page).boundingBox();
      const button = await a.page.getByRole('button', { name: 'Send' }).boundingBox();
      const log = await a.page.getByRole('log').boundingBox();
      for (const [what, r] of [['message box', box], ['Send', button]]) {
        assert.ok(r.x >= 0 && r.x + r.width <= 360 && r.y >= 0 && r.y + r.height <= height,
                  `${what} on screen at 360x${height}: ${JSON.stringify(r)}`);
      }
      assert.ok(log.y + log.height <= box.y, 'the log above the message box');
      assert.ok(log.height > 100, `room for the conversation at 360x${height}`);
      assert.ok(await a.page.evaluate(() => document.documentElement.scrollWidth <= 360), 'no sideways scrolling');
      await a.page.screenshot({ path: path.join(s.artifacts, `phone-360x${height}-${scheme}.png`) });
    }
  },

  // axe-core finds no serious or critical violation, light and dark, in the room and while
  // reconnecting.
  async accessibility(s) {
    await baseline(s);
    const browser = await s.browser();
    const a = await openChat(browser);
    const b = await openChat(browser);
    await send(b.page, `hi ${a.name}`);
    await send(a.page, 'my own line');
    const c = await TcpClient.open();
    c.send('\x1b[1m from a terminal\n');
    await waitForLine(a.page, `${c.name}: \u241b[1m from a terminal`);
    const axe = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
    const check = async (when) => {
      for (const scheme of ['light', 'dark']) {
        await a.page.emulateMedia({ colorScheme: scheme });
        await a.page.evaluate(axe);
        const result = await a.page.evaluate(() => window.axe.run(document));
        const bad = result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
        assert.deepEqual(bad.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(' ')}`), [],
                         `${when}, ${scheme}`);
      }
    };
    await check('in the room');
    await s.stopServer();
    await until('the loss shown', async () => (await statusText(a.page)).startsWith('Connection lost'));
    await check('reconnecting');
  },

  // Every response carries the security headers; /downloads/ serves the folder's files and
  // nothing outside it.
  async headers_downloads(s) {
    const top = mkdtempSync('/tmp/quorv-web-downloads-');
    const folder = path.join(top, 'downloads');
    mkdirSync(folder);
    mkdirSync(path.join(top, 'outside'));
    writeFileSync(path.join(top, 'outside', 'secret.txt'), 'secret');
    writeFileSync(path.join(folder, 'quorv-chat-linux-x86_64'), 'the linux client');
    writeFileSync(path.join(folder, "notes & more's.txt"), 'notes');
    let symlinks = true;
    try {
      symlinkSync(path.join(top, 'outside', 'secret.txt'), path.join(folder, 'escape.txt'));
      symlinkSync(path.join(top, 'outside'), path.join(folder, 'escape-dir'));
    } catch {
      symlinks = false;
    }
    await s.startServer();
    await s.startWeb(['--downloads', folder]);

    for (const target of ['/', '/app.js', '/style.css', '/healthz', '/nothing', '/downloads/',
                          '/downloads/nothing']) {
      const r = await get(target);
      assert.match(r.headers['content-security-policy'] ?? '', /script-src 'self'/, target);
      assert.match(r.headers['content-security-policy'], /connect-src 'self'/, target);
      assert.match(r.headers['content-security-policy'], /frame-ancestors 'none'/, target);
      assert.doesNotMatch(r.headers['content-security-policy'], /unsafe-inline/, target);
      assert.equal(r.headers['x-content-type-options'], 'nosniff', target);
      assert.equal(r.headers['referrer-policy'], 'no-referrer', target);
      assert.equal(r.headers.server, 'quorv-web', target);
    }
    const refused = await get('/', { host: 'evil.example' });
    assert.equal(refused.headers['x-content-type-options'], 'nosniff');

    // The WebSocket handshakes that Beast itself refuses (no key: 400; another version: 426)
    // say so in plain text with the same headers, and name no library or version.
    const upgrade = (extra) => rawHttp('GET /chat HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n' +
      'Origin: http://127.0.0.1:8080\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' + extra + '\r\n');
    for (const [extra, status] of [['Sec-WebSocket-Version: 13\r\n', 400],
                                   ['Sec-WebSocket-Version: 12\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n', 426]]) {
      const r = await upgrade(extra);
      assert.equal(r.status, status, extra);
      assert.equal(r.headers['content-type'], 'text/plain; charset=utf-8', extra);
      assert.equal(r.headers.server, 'quorv-web', extra);
      assert.match(r.headers['content-security-policy'] ?? '', /frame-ancestors 'none'/, extra);
      assert.doesNotMatch(r.body.toString() + JSON.stringify(r.headers), /beast|boost/i, extra);
    }

    const listing = (await get('/downloads/')).body.toString();
    assert.match(listing, /quorv-chat-linux-x86_64/);
    assert.match(listing, /notes &amp; more&#39;s\.txt/);
    assert.doesNotMatch(listing, /escape/);
    const file = await get('/downloads/quorv-chat-linux-x86_64');
    assert.equal(file.status, 200);
    assert.equal(file.body.toString(), 'the linux client');
    assert.match(file.headers['content-disposition'], /attachment/);
    assert.equal((await get("/downloads/notes%20%26%20more's.txt")).body.toString(), 'notes');

    const outside = [
      '/downloads/../outside/secret.txt', '/downloads/%2e%2e/outside/secret.txt',
      '/downloads/%2E%2E%2Foutside%2Fsecret.txt', '/downloads/..%5coutside%5csecret.txt',
      '/downloads/%5c..%5coutside%5csecret.txt', `/downloads/${encodeURIComponent(top)}%2Foutside%2Fsecret.txt`,
      `/downloads//${top.slice(1)}/outside/secret.txt`, '/downloads/C:%5cwindows%5cwin.ini',
      '/downloads/.%2e/outside/secret.txt', '/downloads/...', '/downloads/NUL',
      // No valid UTF-8: on Windows the path can't even be made (the conversion throws), and once
      // that ended quorv-web.exe.
      '/downloads/%ff', '/downloads/%c0%ae%c0%ae/outside/secret.txt', '/downloads/%ed%a0%80',
      '/downloads/quorv-chat-linux-x86_64%80',
    ];
    if (symlinks) outside.push('/downloads/escape.txt', '/downloads/escape-dir/secret.txt');
    for (const target of outside) {
      const r = await get(target);
      assert.ok(r.status === 404 || r.status === 400, `${target}: ${r.status}`);
      assert.doesNotMatch(r.body.toString(), /secret/, target);
    }
    assert.equal((await get('/downloads/quorv-chat-linux-x86_64')).status, 200, 'still serving');
  },

  // A download that keeps moving is never cut, however long it takes in all (a phone on a weak
  // link fetching the Windows client): read at a pace that makes the whole outlast the
  // gateway's 15 s idle limit, with more than the kernel's buffers can hold still to come.
  async slow_download(s) {
    const folder = mkdtempSync('/tmp/quorv-web-slow-');
    const content = randomBytes(40 * 1024 * 1024);
    writeFileSync(path.join(folder, 'quorv-chat-windows-x86_64.exe'), content);
    try {
      await slowDownload(s, folder, content);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  },

  // Requests are bounded: headers, bodies, and the time a connection may sit idle.
  async http_limits(s) {
    await baseline(s);
    const big = await rawHttp(`GET / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nX-Big: ${'h'.repeat(20000)}\r\n\r\n`);
    assert.equal(big.status, 431);
    const body = await rawHttp('POST / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Length: 100000\r\n\r\n');
    assert.equal(body.status, 413);
    const put = await rawHttp('PUT /x HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
    assert.equal(put.status, 405);
    // A connection that sends half a request and then nothing is closed after a while: sooner
    // than one idle between two requests (15 s), since a new connection gets a short deadline
    // for its first.
    const started = Date.now();
    const idle = await rawHttp('GET / HTTP/1.1\r\nHost: 127.0.0.1');
    assert.equal(idle.body.length, 0);
    assert.ok(Date.now() - started < 12000, `closed after ${Date.now() - started} ms`);
  },

  // A browser that stops reading is dropped once 1 MiB waits for it; the server never waits
  // for it, and everyone who reads gets every line.
  async slow_reader(s) {
    await baseline(s);
    const stuck = await rawWebSocket();
    let head = stuck.rest;
    const name = await new Promise((resolve) => {
      const find = () => {
        const m = /"type":"name","name":"([^"]+)"/.exec(head.toString());
        if (m) { stuck.socket.off('data', onData); stuck.socket.pause(); resolve(m[1]); }
      };
      const onData = (data) => { head = Buffer.concat([head, data]); find(); };
      stuck.socket.on('data', onData);
      find();
    });
    const reader = await TcpClient.open();
    const flood = net.connect({ port: 8000, host: '127.0.0.1' });
    flood.on('data', () => {});  // its own echoes, read and dropped
    await new Promise((resolve) => flood.once('connect', resolve));
    const lines = 400;
    const line = 'x'.repeat(60000);
    for (let i = 0; i < lines; i++) flood.write(`${line} ${i}\n`);
    flood.write('last line\n');
    await until('the reader to get every line', () => reader.lines().some((l) => String(l).endsWith('|last line')), 90000);
    assert.equal(reader.lines().filter((l) => l.length > 60000).length, lines);

    // The stuck WebSocket, read again, holds less than was sent and then ends: the gateway
    // dropped it.
    let got = head.length;
    stuck.socket.on('data', (data) => { got += data.length; });
    const ended = new Promise((resolve) => stuck.socket.on('close', resolve));
    stuck.socket.resume();
    await until('the stuck WebSocket to end', () => Promise.race([ended.then(() => true),
      new Promise((resolve) => setTimeout(() => resolve(false), 200))]), 30000);
    assert.ok(got < lines * 60000, `${got} bytes reached the stuck browser`);
    // The server never had to give up on the stuck session's connection, and the session is
    // held for its browser's return: nobody saw it leave.
    assert.doesNotMatch(s.server.output, new RegExp(`Error broadcasting to ${name}`));
    assert.ok(!reader.has(`[SYSTEM]${name} left the chat`), 'the stuck session is held');
    flood.destroy();
  },

  // Start-up failures: a taken port ends it with status 2 and one line on standard error; any
  // other failure with 1.
  async startup(s) {
    await s.startServer();
    const holder = net.createServer(() => {});
    await new Promise((resolve) => holder.listen(8080, '0.0.0.0', resolve));
    const run = async (extra) => {
      const web = await s.startProgramToEnd(extra);
      return { ...(await web.exited), output: web.output };
    };
    const taken = await run([]);
    assert.equal(taken.code, 2, taken.output);
    assert.match(taken.output, /^Failed to start quorv-web: listen tcp :8080: .*--port\)\r?\n$/);
    holder.close();
    const badListen = await run(['--listen', 'not-an-address']);
    assert.equal(badListen.code, 1, badListen.output);
    const usage = await run(['--port', 'eighty']);
    assert.equal(usage.code, 1, usage.output);
    assert.match(usage.output, /--port: not a port number/);
  },

  // At most so many sessions from one address: the next WebSocket is refused, the others go on.
  async session_limits(s) {
    await s.startServer();
    await s.startWeb(['--max-per-address', '2']);
    const browser = await s.browser();
    const a = await openChat(browser);
    const opened = await a.page.evaluate(async () => {
      const attempt = () => new Promise((resolve) => {
        const ws = new WebSocket(location.origin.replace(/^http/, 'ws') + '/chat');
        ws.onmessage = (e) => { if (JSON.parse(e.data).type === 'name') resolve(true); };
        ws.onclose = () => resolve(false);
      });
      return [await attempt(), await attempt()];
    });
    assert.deepEqual(opened, [true, false]);
    const c = await TcpClient.open();
    await send(a.page, 'still here');
    await until('the first page still chatting', () => c.has(`${a.name}|still here`));

    // IPv6 peers count by their /64, the block a host makes its addresses in: forty addresses
    // of one host get two sessions; another /64 gets its own.
    const host = Array.from({ length: 40 }, (_, i) => `fd00:1::${(i + 1).toString(16)}`);
    addLoopbackAddresses([...host, 'fd00:2::1'].map((a) => `${a}/128`));
    const sessions = [];
    for (const localAddress of host) sessions.push(await silentSession({ host: '::1', localAddress }));
    assert.equal(sessions.filter(Boolean).length, 2);
    assert.ok(await silentSession({ host: '::1', localAddress: 'fd00:2::1' }), 'another /64');
  },

  // A host that opens connections by the thousand, each with half a request, from one address
  // and from thirty: the gateway keeps at most 64 from one peer and 512 in all, well under its
  // limit on open files (here 4,096), and everyone else is still served: the page loads and
  // chats.
  async http_flood(s) {
    await s.startServer();
    await s.startWeb([], 8080, { openFiles: 4096 });
    const browser = await s.browser();
    const others = Array.from({ length: 30 }, (_, i) => `127.0.1.${i + 1}`);
    const flood = startFlood(s, ['127.0.0.2=4500', ...others.map((a) => `${a}=150`)]);
    await until('9,000 connections opened', () => flood.last.attempts >= 9000, 60000);
    const page = await until('the page served', async () => {
      const r = await get('/');
      return r.status === 200 && r;
    }, 30000);
    assert.match(page.body.toString(), /role="log"/);
    const a = await openChat(browser);
    const c = await TcpClient.open();
    await send(a.page, 'served through the flood');
    await until('the page\'s line', () => c.has(`${a.name}|served through the flood`));
    const held = socketsAt(8080).filter((x) => x.owned && x.state === 'ESTAB');
    const fromOne = held.filter((x) => x.peer.endsWith('127.0.0.2')).length;
    assert.ok(fromOne <= 65, `${fromOne} connections held from one peer`);
    assert.ok(held.length <= 512 + 4, `${held.length} connections held`);
    assert.ok(flood.last.attempts > 9000, 'the flood went on all the while');
    await flood.stop();
    await send(a.page, 'after the flood');
    await until('the page\'s next line', () => c.has(`${a.name}|after the flood`));
  },

  // One host hoards: sessions from its IPv4 address and from addresses of its IPv6 /64 stop
  // reading while another of its sessions floods the room. Each of them is dropped once 1 MiB
  // waits for it, with a reset, so that the kernel keeps nothing for it (a socket closed the
  // ordinary way stays on as an orphan with megabytes it still tries to send), and the others
  // chat on.
  async hoarding(s) {
    const v6 = Array.from({ length: 20 }, (_, i) => `fd00:1::${(i + 1).toString(16)}`);
    addLoopbackAddresses(v6.map((a) => `${a}/128`));
    await baseline(s);
    const browser = await s.browser();
    const a = await openChat(browser);
    const c = await TcpClient.open();

    const flooder = await rawWebSocket(8080, { localAddress: '127.0.0.2' });
    flooder.socket.on('data', () => {});  // it reads: its own echoes
    const stuck = [];
    for (let i = 0; i < 20; i++) stuck.push(await silentSession({ localAddress: '127.0.0.2' }));
    for (const localAddress of v6) stuck.push(await silentSession({ host: '::1', localAddress }));
    const hoarders = stuck.filter(Boolean);
    assert.ok(hoarders.length >= 20, `${hoarders.length} sessions`);

    const line = 'x'.repeat(60000);
    for (let i = 0; i < 120; i++) flooder.socket.write(clientTextFrame(`${line} ${i}`));
    flooder.socket.write(clientTextFrame('last line'));
    await until('the TCP client to get every line', () => c.lines().some((l) => String(l).endsWith('|last line')), 90000);
    await until('the page to get the last line', async () => (await logLines(a.page)).some((l) => l.endsWith(': last line')), 60000);

    // The gateway has let go of every hoarding session's connection but the flooder's, and
    // nothing of them is left in the kernel: no socket at port 8080 that no process holds but
    // still has bytes to send.
    const hoarding = (x) => x.peer.endsWith('127.0.0.2') || x.peer.startsWith('fd00:1::');
    await until('every hoarding session dropped', () =>
      socketsAt(8080).filter((x) => x.owned && x.state === 'ESTAB' && hoarding(x)).length === 1, 60000);
    const orphans = socketsAt(8080).filter((x) => !x.owned && x.sendQ > 0);
    assert.deepEqual(orphans, [], 'orphaned sockets with unsent data');

    await send(a.page, 'still chatting');
    await until('the page\'s line', () => c.has(`${a.name}|still chatting`));
    c.send('and back\n');
    await waitForLine(a.page, `${c.name}: and back`);
    flooder.socket.destroy();
  },

  // A page that stops reading with less than 1 MiB waiting for it is let go once it has answered
  // no ping for 30 s, by Beast itself; with a reset as well, so that what it did not take leaves
  // the kernel with it.
  async silent_page(s) {
    await baseline(s);
    const c = await TcpClient.open();
    const silent = await silentSession({ localAddress: '127.0.0.2' });
    assert.ok(silent, 'the silent session opened');
    for (let i = 0; i < 10; i++) c.send(`${'y'.repeat(60000)} ${i}\n`);  // 600 KB in all
    const ofSilent = () => socketsAt(8080).filter((x) => x.owned && x.peer.endsWith('127.0.0.2'));
    await until('bytes waiting at the gateway for the silent page',
                () => ofSilent().some((x) => x.sendQ > 0));
    await until('the silent page let go', () => ofSilent().length === 0, 60000);
    assert.deepEqual(socketsAt(8080).filter((x) => !x.owned && x.sendQ > 0), [],
                     'orphaned sockets with unsent data');
    c.send('still here\n');
    await until('the echo', () => c.has('[SELF]still here'));
    assert.ok(!c.has(`[SYSTEM]${silent.name} left the chat`), 'its session is held');
  },

  // A packaged gateway as installed, started with no option: a desktop page and a phone-sized
  // one chat with each other, with a raw TCP client (as nc) and, given --chat, with quorv-chat;
  // the downloads installed with it are served byte for byte (--expect-downloads names that
  // folder; without it, nothing is served). scripts/check-packages.sh runs it on the .deb's
  // programs and on what setup.exe installs.
  async packaged(s) {
    await s.startServer();
    await s.startWeb();
    const health = await get('/healthz');
    assert.deepEqual([health.status, health.body.toString()], [200, 'ok\n']);
    const browser = await s.browser();
    const desk = await openChat(browser, GATEWAY, { viewport: { width: 1280, height: 800 } });
    const phone = await openChat(browser, GATEWAY, {
      viewport: { width: 360, height: 740 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2,
    });
    const c = await TcpClient.open();
    await waitForLine(desk.page, `${c.name} joined QUORV server`);
    const chat = s.chatProgram ? s.startChat() : null;
    const chatName = chat && await until('quorv-chat to be named', () => {
      const m = /^\[USERNAME\](.+)$/m.exec(chat.output);
      return m && m[1];
    });

    await send(desk.page, 'hello from the desktop ✓');
    await send(phone.page, 'hello from the phone 📱');
    c.send('hello from nc\n');
    if (chat) chat.child.stdin.write('hello from quorv-chat\n');
    const lines = [`${desk.name}: hello from the desktop ✓`, `${phone.name}: hello from the phone 📱`,
                   `${c.name}: hello from nc`];
    if (chat) lines.push(`${chatName}: hello from quorv-chat`);
    for (const [who, page] of [['desktop', desk.page], ['phone', phone.page]]) {
      for (const line of lines) {
        const own = line.startsWith(`${who === 'desktop' ? desk.name : phone.name}: `);
        await waitForLine(page, own ? `me: ${line.slice(line.indexOf(': ') + 2)}` : line);
      }
    }
    for (const [name, text] of [[desk.name, 'hello from the desktop ✓'],
                                [phone.name, 'hello from the phone 📱']]) {
      await until(`the TCP client to get "${text}"`, () => c.has(`${name}|${text}`));
      if (chat) await until(`quorv-chat to get "${text}"`, () => chat.output.includes(`${name}|${text}`));
    }
    await phone.page.screenshot({ path: path.join(s.artifacts, 'packaged-phone-360x740.png') });

    const folder = s.expectDownloads;
    if (!folder) {
      assert.equal((await get('/downloads/')).status, 404);
      return;
    }
    const names = readdirSync(folder).sort();
    assert.ok(names.length > 0, `${folder} is empty`);
    const listing = (await get('/downloads/')).body.toString();
    for (const name of names) {
      assert.ok(listing.includes(`>${name}<`), `${name} not listed:\n${listing}`);
      const file = await get(`/downloads/${encodeURIComponent(name)}`);
      assert.equal(file.status, 200, name);
      assert.ok(file.body.equals(readFileSync(path.join(folder, name))), `${name}: other bytes`);
    }
    console.log(`served ${names.length} downloads byte for byte: ${names.join(', ')}`);
  },
};
