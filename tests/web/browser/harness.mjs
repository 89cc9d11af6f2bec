// What the browser cases share: the programs under test, a raw TCP chat client, Chromium,
// and polling with a deadline (never a fixed sleep).
import { spawn, execFileSync } from 'node:child_process';
import net from 'node:net';
import http from 'node:http';
import { chromium } from 'playwright-core';

export const CHROMIUM = process.env.QUORV_CHROMIUM || '/usr/bin/chromium';

// Polls `probe` until it returns a truthy value, or fails with `what` after `timeoutMs`.
export async function until(what, probe, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}` + (last ? `: ${last.message}` : ''));
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// A program under test, its output kept for the report.
export class Program {
  constructor(name, argv, env = {}) {
    this.name = name;
    this.output = '';
    this.child = spawn(argv[0], argv.slice(1), {
      env: { ...process.env, ...env },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    this.exited = new Promise((resolve) => {
      this.child.on('exit', (code, signal) => resolve({ code, signal }));
    });
    for (const stream of [this.child.stdout, this.child.stderr]) {
      stream.on('data', (data) => { this.output += data.toString(); });
    }
  }

  // Sends `signal` (none: only waits) and waits for the end, killing the program after
  // `timeoutMs`.
  async stop(signal = 'SIGTERM', timeoutMs = 10000) {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return this.exited;
    if (signal) this.child.kill(signal);
    const timer = setTimeout(() => this.child.kill('SIGKILL'), timeoutMs);
    const result = await this.exited;
    clearTimeout(timer);
    return result;
  }
}

export function connectable(port, host = '127.0.0.1') {
  return new Promise((resolve) => {
    const socket = net.connect({ port, host });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// A raw TCP chat client, as nc is: every byte it receives is kept.
export class TcpClient {
  static async open(port = 8000) {
    const client = new TcpClient();
    client.socket = net.connect({ port, host: '127.0.0.1' });
    client.chunks = [];
    client.closed = false;
    client.socket.on('data', (data) => { client.chunks.push(data); });
    client.socket.on('close', () => { client.closed = true; });
    client.socket.on('error', () => {});
    await new Promise((resolve, reject) => {
      client.socket.once('connect', resolve);
      client.socket.once('error', reject);
    });
    const first = await until('the TCP client\'s name', () => client.lines().length > 0 && client.lines()[0]);
    client.name = first.toString().slice('[USERNAME]'.length);
    return client;
  }

  get received() {
    if (this.chunks.length > 1) this.chunks = [Buffer.concat(this.chunks)];
    return this.chunks[0] ?? Buffer.alloc(0);
  }

  lines() {
    const received = this.received;
    const lines = [];
    for (let start = 0, end; (end = received.indexOf(0x0a, start)) >= 0; start = end + 1) {
      lines.push(received.subarray(start, end));
    }
    return lines;
  }

  // Bytes, exactly; a string is sent as UTF-8.
  send(data) {
    this.socket.write(typeof data === 'string' ? Buffer.from(data, 'utf8') : data);
  }

  has(line) {
    const wanted = typeof line === 'string' ? Buffer.from(line, 'utf8') : line;
    return this.lines().some((l) => l.equals(wanted));
  }

  close() { this.socket.destroy(); }
}

// One HTTP request with the exact bytes given (no URL normalisation), and its response.
export function rawHttp(requestText, port = 8080, host = '127.0.0.1') {
  return new Promise((resolve) => {
    const socket = net.connect({ port, host });
    let data = Buffer.alloc(0);
    socket.on('data', (chunk) => { data = Buffer.concat([data, chunk]); });
    // A reset after the response (the gateway closing on a request it refused unread) still
    // leaves the response.
    socket.on('error', () => {});
    socket.on('close', () => {
      const text = data.toString('latin1');
      const end = text.indexOf('\r\n\r\n');
      if (end < 0) {
        resolve({ status: 0, headers: {}, body: data });
        return;
      }
      const head = text.slice(0, end);
      const [statusLine, ...headerLines] = head.split('\r\n');
      const headers = {};
      for (const line of headerLines) {
        const colon = line.indexOf(':');
        headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
      }
      resolve({ status: Number(statusLine.split(' ')[1]), headers, body: data.subarray(end + 4) });
    });
    socket.write(requestText);
  });
}

export function get(path, { host = '127.0.0.1:8080', port = 8080, extra = '' } = {}) {
  return rawHttp(`GET ${path} HTTP/1.1\r\nHost: ${host}\r\n${extra}Connection: close\r\n\r\n`, port);
}

// A small web server of the test's own, for a page from another origin.
export function serveHtml(port, html, host = '127.0.0.1') {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(html);
  });
  return new Promise((resolve) => server.listen(port, host, () => resolve(server)));
}

// A TCP relay between the browser and the gateway that the test can cut, as a phone's network
// goes away when its screen locks.
export class CuttableLink {
  static async open(listenPort, targetPort) {
    const link = new CuttableLink();
    link.sockets = new Set();
    link.accepting = true;
    link.server = net.createServer((client) => {
      if (!link.accepting) { client.destroy(); return; }
      const upstream = net.connect({ port: targetPort, host: '127.0.0.1' });
      for (const s of [client, upstream]) {
        link.sockets.add(s);
        s.on('close', () => link.sockets.delete(s));
        s.on('error', () => {});
      }
      client.pipe(upstream);
      upstream.pipe(client);
      client.on('close', () => upstream.destroy());
      upstream.on('close', () => client.destroy());
    });
    await new Promise((resolve) => link.server.listen(listenPort, '127.0.0.1', resolve));
    return link;
  }

  // Every connection reset, and new ones refused until resume().
  cut() {
    this.accepting = false;
    for (const s of this.sockets) s.resetAndDestroy ? s.resetAndDestroy() : s.destroy();
  }

  resume() { this.accepting = true; }
  close() { this.server.close(); this.cut(); }
}

export async function launchChromium(extraArgs = []) {
  return chromium.launch({
    executablePath: CHROMIUM,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', ...extraArgs],
  });
}

// A chat page opened at `url` and in the room; resolves to { page, name }.
export async function openChat(browser, url = 'http://127.0.0.1:8080/', options = {}) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  await page.goto(url);
  const status = page.getByRole('status');
  const text = await until('the page in the room', async () => {
    const t = await status.textContent();
    return t.startsWith('In the room as ') && t;
  });
  return { page, context, name: text.slice('In the room as '.length) };
}

// The text of every message in the page's log, in order.
export async function logLines(page) {
  return page.getByRole('log').locator(':scope > *').allTextContents();
}

export async function waitForLine(page, line, timeoutMs) {
  return until(`"${line}" on the page`, async () => (await logLines(page)).includes(line), timeoutMs);
}

// A WebSocket client of the gateway's own origin that the test controls byte by byte (to stop
// reading, say), from `localAddress` if given, to `host`. Resolves once the upgrade is answered
// with 101.
export function rawWebSocket(port = 8080, { host = '127.0.0.1', localAddress } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ port, host, localAddress });
    let head = Buffer.alloc(0);
    const onData = (data) => {
      head = Buffer.concat([head, data]);
      const end = head.indexOf('\r\n\r\n');
      if (end < 0) return;
      socket.off('data', onData);
      const status = Number(head.toString('latin1').split(' ')[1]);
      if (status !== 101) reject(new Error(`upgrade answered ${status}`));
      resolve({ socket, rest: head.subarray(end + 4) });
    };
    socket.on('data', onData);
    socket.on('error', reject);
    socket.write(`GET /chat HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nOrigin: http://127.0.0.1:${port}\r\n` +
      'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n' +
      'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n');
  });
}

// A text frame from a client (masked, as RFC 6455 wants), for a rawWebSocket to send.
export function clientTextFrame(text) {
  const payload = Buffer.from(text, 'utf8');
  const mask = Buffer.from([0x12, 0x34, 0x56, 0x78]);
  let head;
  if (payload.length < 126) {
    head = Buffer.from([0x81, 0x80 | payload.length]);
  } else if (payload.length < 65536) {
    head = Buffer.from([0x81, 0x80 | 126, payload.length >> 8, payload.length & 0xff]);
  } else {
    head = Buffer.alloc(10);
    head[0] = 0x81;
    head[1] = 0x80 | 127;
    head.writeBigUInt64BE(BigInt(payload.length), 2);
  }
  const masked = Buffer.from(payload);
  for (let i = 0; i < masked.length; i++) masked[i] ^= mask[i % 4];
  return Buffer.concat([head, mask, masked]);
}

// Adds addresses to the namespace's loopback interface (`ip addr add ADDRESS dev lo`), so that
// a test can connect from them as other hosts would. The namespace is the case's own.
export function addLoopbackAddresses(addresses) {
  const batch = addresses.map((a) => `addr add ${a} dev lo${a.includes(':') ? ' nodad' : ''}`);
  execFileSync('ip', ['-batch', '-'], { input: batch.join('\n') + '\n' });
}

// The TCP sockets of the namespace whose local port is `port`, as `ss` lists them: state, the
// bytes waiting to be sent, the peer's address, and whether a process holds it (an orphan, one
// closed by its program that the kernel still tries to deliver, has none).
export function socketsAt(port) {
  const out = execFileSync('ss', ['-Htanp', `( sport = :${port} )`]).toString();
  return out.split('\n').filter((l) => l.trim() !== '').map((line) => {
    const [state, , sendQ, , peer] = line.trim().split(/\s+/);
    return { state, sendQ: Number(sendQ), peer: peer.replace(/:\d+$/, '').replace(/^\[|\]$/g, ''),
             owned: line.includes('users:(') };
  });
}
