// Opens thousands of HTTP connections to the gateway, each sending half a request and then
// nothing, and opens another whenever the gateway closes one: a host that tries to take every
// descriptor. Run by the http_flood case as a child of its own, under a raised limit on open
// files (prlimit), so that no other process's limit changes.
//
//   node flood.mjs PORT ADDRESS=COUNT...   (over the IPC channel it reports what it opened;
//                                           'stop', or the channel's end, ends it)
import net from 'node:net';

const [port, ...groups] = process.argv.slice(2);
const wanted = groups.map((g) => {
  const [address, count] = g.split('=');
  return { address, count: Number(count), open: 0 };
});
const MAX_ATTEMPTS = 2000000;    // the whole run, reopenings included
const MAX_CONNECTING = 256;      // in flight at once
let attempts = 0;
let connecting = 0;
let stopping = false;
let established = 0;
const sockets = new Set();

function open(group) {
  if (stopping || attempts >= MAX_ATTEMPTS) return;
  attempts++;
  connecting++;
  group.open++;
  const socket = net.connect({ port: Number(port), host: '127.0.0.1', localAddress: group.address });
  sockets.add(socket);
  let counted = false;
  socket.on('connect', () => {
    connecting--;
    counted = true;
    established++;
    socket.write('GET / HTTP/1.1\r\nHost: 127.0.0.1');
    pump();
  });
  socket.on('error', () => {});
  socket.on('close', () => {
    if (!counted) connecting--;
    sockets.delete(socket);
    group.open--;
    pump();
  });
}

// Keeps every group at its count, a few connects at a time.
function pump() {
  for (const group of wanted) {
    while (!stopping && group.open < group.count && connecting < MAX_CONNECTING &&
           attempts < MAX_ATTEMPTS) {
      open(group);
    }
  }
}

const report = setInterval(() => {
  if (process.connected) process.send({ attempts, established });
}, 100);

function stop() {
  stopping = true;
  clearInterval(report);
  for (const socket of sockets) socket.destroy();
}

process.on('message', (message) => {
  if (message === 'stop') process.disconnect();
});
process.on('disconnect', stop);
pump();
