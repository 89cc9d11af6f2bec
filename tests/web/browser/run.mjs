// Runs one browser case against the real server and quorv-web (natively, or quorv-web.exe
// under Wine), inside the network namespace that in_namespace.sh made for it.
//
//   run.mjs --case NAME --server PATH (--web PATH | --web-exe PATH) [--artifacts DIR]
//           [--expect-downloads DIR]   (the `packaged` case: the folder the gateway must serve)
//           [--chat PATH]              (the `packaged` case: a quorv-chat to join with --plain)
import { parseArgs } from 'node:util';
import { mkdirSync } from 'node:fs';
import { Program, connectable, until, launchChromium } from './harness.mjs';
import { cases } from './cases.mjs';

const { values: args } = parseArgs({
  options: {
    case: { type: 'string' },
    server: { type: 'string' },
    web: { type: 'string' },
    'web-exe': { type: 'string' },
    artifacts: { type: 'string', default: '.' },
    'expect-downloads': { type: 'string' },
    chat: { type: 'string' },
  },
});

const run = cases[args.case];
if (!run) {
  console.error(`no case "${args.case}"; the cases: ${Object.keys(cases).join(', ')}`);
  process.exit(2);
}
const underWine = Boolean(args['web-exe']);
const startTimeout = underWine ? 60000 : 15000;

class Setup {
  constructor() {
    this.programs = [];
    this.browsers = [];
    this.underWine = underWine;
    this.artifacts = args.artifacts;
    this.expectDownloads = args['expect-downloads'];
    this.chatProgram = args.chat;
    this.cleanUps = [];  // a case's own helpers to end first (async functions)
  }

  // quorv-chat in plain mode, joined to the server on this host, as a script would run it.
  startChat() {
    const chat = new Program('quorv-chat', [this.chatProgram, '--plain', '127.0.0.1']);
    this.programs.push(chat);
    return chat;
  }

  async startServer() {
    this.server = new Program('server', [args.server]);
    this.programs.push(this.server);
    await until('the chat server', () => connectable(8000), startTimeout);
    return this.server;
  }

  async stopServer() {
    await this.server.stop();
  }

  // quorv-web with `extra` options, listening on 8080 (or --port) once it returns; with
  // `openFiles`, under that limit on open descriptors (soft and hard).
  async startWeb(extra = [], port = 8080, { openFiles } = {}) {
    let argv = underWine ? ['wine', args['web-exe'], ...extra] : [args.web, ...extra];
    if (openFiles) argv = ['prlimit', `--nofile=${openFiles}:${openFiles}`, '--', ...argv];
    const web = new Program('quorv-web', argv);
    this.programs.push(web);
    await until('quorv-web listening', async () => {
      if (web.child.exitCode !== null) throw new Error(`quorv-web ended: ${web.output}`);
      return connectable(port);
    }, startTimeout);
    this.web = web;
    return web;
  }

  // quorv-web with `extra` options, expected to end by itself.
  async startProgramToEnd(extra) {
    const argv = underWine ? ['wine', args['web-exe'], ...extra] : [args.web, ...extra];
    const web = new Program('quorv-web', argv);
    this.programs.push(web);
    const timer = setTimeout(() => web.child.kill('SIGKILL'), startTimeout);
    await web.exited;
    clearTimeout(timer);
    return web;
  }

  // Stops quorv-web the way its supervisor would: SIGTERM natively; under Wine the end of its
  // standard input, as the Windows service host asks it to stop.
  async stopWeb(web = this.web) {
    if (underWine) {
      web.child.stdin.end();
      return web.stop(null, startTimeout);
    }
    return web.stop('SIGTERM');
  }

  async browser(extraArgs = []) {
    const browser = await launchChromium(extraArgs);
    this.browsers.push(browser);
    return browser;
  }

  async cleanUp() {
    for (const cleanUp of this.cleanUps) await cleanUp().catch(() => {});
    for (const browser of this.browsers) await browser.close().catch(() => {});
    for (const program of this.programs.reverse()) {
      if (program === this.web && underWine) {
        program.child.stdin.end();
      }
      await program.stop('SIGTERM', 5000).catch(() => {});
    }
  }
}

const setup = new Setup();
mkdirSync(args.artifacts, { recursive: true });
const limit = setTimeout(() => {
  console.error(`case ${args.case} did not end within its time`);
  for (const p of setup.programs) console.error(`--- ${p.name}:\n${p.output}`);
  process.exit(1);
}, underWine ? 200000 : 100000);

let failed = false;
try {
  await run(setup);
  console.log(`${args.case}: passed`);
} catch (error) {
  failed = true;
  console.error(`${args.case}: FAILED\n${error.stack || error}`);
}
await setup.cleanUp();
clearTimeout(limit);
if (failed) {
  for (const p of setup.programs) console.error(`--- ${p.name} output:\n${p.output}`);
}
process.exit(failed ? 1 : 0);
