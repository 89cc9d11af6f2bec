// The chat page: one WebSocket to the gateway at /chat, which bridges it to the chat server.
// Everything others send is put on the page as text, never as markup.
'use strict';

const MAX_LINE_BYTES = 65536;     // the server's limit for one line
const MAX_RETRY_SECONDS = 30;
const MAX_HISTORY = 1000;         // lines that Up and Down recall
const MAX_LOG_LINES = 5000;       // the oldest leave the page beyond this
const PALETTE_SIZE = 8;           // .c0 to .c7 in style.css
const TITLE = document.title;

const log = document.getElementById('log');
const state = document.getElementById('state');
const me = document.getElementById('me');
const form = document.getElementById('composer');
const input = document.getElementById('message');
const notice = document.getElementById('notice');
const encoder = new TextEncoder();

let socket = null;
let token = '';          // the session to resume after a dropped WebSocket
let myName = '';
let inRoom = false;
let retrySeconds = 1;
let retryTimer = 0;
let lostReason = '';
const sent = [];
let recall = 0;          // index into `sent`; sent.length is the line being typed
let draft = '';
let unread = 0;
let unreadMentions = 0;

// Control characters, and the characters that reorder text or show nothing, made visible rather
// than obeyed: C0 controls as their control pictures (ESC as ␛), DEL as ␡, C1 controls as ␦, the
// others as their code point in brackets ([U+202E]). Tab stays, and so do tag characters after
// U+1F3F4 (the flags of England, Scotland and Wales), as quorv-chat keeps them.
// INVISIBLE: [first, last] code point ranges, written in at build time from the list that
// quorv-chat uses too (common/invisible_characters.inc, by web/embed_page.cmake).
const INVISIBLE = [/* @INVISIBLE_CHARACTERS@ */];
const BLACK_FLAG = 0x1f3f4;
const PLAIN = /^[\x20-\x7e]*$/;

function isInvisible(code) {
  return INVISIBLE.some(([first, last]) => code >= first && code <= last);
}

function isTag(code) {
  return code >= 0xe0020 && code <= 0xe007f;
}

function visible(text) {
  if (PLAIN.test(text)) return text;
  let out = '';
  let previous = 0;  // the last character kept as it is
  for (const c of text) {
    const code = c.codePointAt(0);
    const before = previous;
    previous = 0;
    if (code === 0x09) {
      out += c;
      previous = code;
    } else if (code < 0x20) {
      out += String.fromCodePoint(0x2400 + code);
    } else if (code === 0x7f) {
      out += '\u2421';
    } else if (code >= 0x80 && code <= 0x9f) {
      out += '\u2426';
    } else if (isInvisible(code) && !(isTag(code) && (before === BLACK_FLAG || isTag(before)))) {
      out += '[U+' + code.toString(16).toUpperCase().padStart(4, '0') + ']';
    } else {
      out += c;
      previous = code;
    }
  }
  return out;
}

// The same name always gets the same colour, on every page and after every reload.
function colourOf(name) {
  let hash = 0x811c9dc5;
  for (let i = 0; i < name.length; i++) {
    hash ^= name.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return 'c' + (hash % PALETTE_SIZE);
}

function bdi(text, className) {
  const element = document.createElement('bdi');
  if (className) element.className = className;
  element.textContent = text;
  return element;
}

// One element per line; its text is exactly what a person reads: "sender: text".
function addLine(kind, sender, text) {
  const nearBottom = log.scrollHeight - log.scrollTop - log.clientHeight < 40;
  const line = document.createElement('div');
  line.className = 'msg ' + kind;
  if (sender !== null) {
    line.append(bdi(sender, 'who ' + colourOf(kind === 'mine' ? myName : sender)), ': ');
  }
  line.append(bdi(visible(text), 'text'));
  const mention = kind === 'chat' && myName !== '' && text.includes(myName);
  if (mention) line.classList.add('mention');
  log.append(line);
  while (log.childElementCount > MAX_LOG_LINES) log.firstElementChild.remove();
  if (nearBottom || kind === 'mine') log.scrollTop = log.scrollHeight;
  if (document.hidden && kind !== 'mine') {
    unread++;
    if (mention) unreadMentions++;
    showUnread();
  }
}

function showUnread() {
  if (unread === 0) {
    document.title = TITLE;
  } else if (unreadMentions === 0) {
    document.title = '(' + unread + ') ' + TITLE;
  } else {
    document.title = '(' + unread + ', ' + unreadMentions + ' @) ' + TITLE;
  }
}

function setState(name, text) {
  state.dataset.state = name;
  state.textContent = text;
}

function say(text) {
  notice.textContent = text;
}

function connect() {
  clearTimeout(retryTimer);
  retryTimer = 0;
  lostReason = '';
  setState('connecting', 'Connecting…');
  const url = new URL('/chat', location.href);
  url.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
  if (token) url.searchParams.set('session', token);
  const ws = new WebSocket(url);
  socket = ws;
  ws.onmessage = (event) => {
    if (socket === ws) receive(JSON.parse(event.data));
  };
  ws.onclose = () => {
    if (socket === ws) lost();
  };
}

function receive(message) {
  switch (message.type) {
    case 'session':
      if (token && !message.resumed) {
        addLine('system', null, 'You were away too long: you are back with a new name.');
      }
      token = message.token;
      if (message.dropped > 0) {
        addLine('system', null, message.dropped.toLocaleString('en') +
                ' earlier messages could not be kept while you were away.');
      }
      break;
    case 'name':
      myName = message.name;
      inRoom = true;
      retrySeconds = 1;
      me.textContent = 'You are ' + myName;
      me.hidden = false;
      setState('in-room', 'In the room as ' + myName);
      break;
    case 'system':
      addLine('system', null, message.text);
      break;
    case 'self':
      addLine('mine', 'me', message.text);
      break;
    case 'chat':
      addLine('chat', message.name, message.text);
      break;
    case 'other':
      addLine('other', null, message.text);
      break;
    case 'refused':
      say(message.reason);
      break;
    case 'lost':
      // The gateway lost the chat server: this session is over, the next one starts afresh.
      token = '';
      lostReason = message.reason;
      break;
  }
}

function lost() {
  socket = null;
  inRoom = false;
  const wait = retrySeconds;
  retrySeconds = Math.min(retrySeconds * 2, MAX_RETRY_SECONDS);
  const why = lostReason ? ' (' + lostReason + ')' : '';
  setState('lost', 'Connection lost' + why + '. Retrying in ' + wait + ' s…');
  retryTimer = setTimeout(connect, wait * 1000);
}

// A phone that comes back to the page, or a network that comes back, need not wait out the
// retry delay.
function reconnectNow() {
  if (socket === null && retryTimer !== 0) connect();
}

form.addEventListener('submit', (event) => {
  event.preventDefault();
  const text = input.value;
  if (text.trim() === '') return;
  const bytes = encoder.encode(text).length;
  if (bytes > MAX_LINE_BYTES) {
    say('Too long to send: ' + bytes.toLocaleString('en') + ' bytes, and the limit is ' +
        MAX_LINE_BYTES.toLocaleString('en') + '. Shorten it.');
    return;
  }
  if (socket === null || socket.readyState !== WebSocket.OPEN || !inRoom) {
    say('Not connected: your message is kept here until you can send it.');
    return;
  }
  socket.send(text);
  if (sent[sent.length - 1] !== text) sent.push(text);
  if (sent.length > MAX_HISTORY) sent.shift();
  recall = sent.length;
  draft = '';
  input.value = '';
  say('');
  input.focus();
});

input.addEventListener('keydown', (event) => {
  if (event.key === 'ArrowUp' && recall > 0) {
    if (recall === sent.length) draft = input.value;
    recall--;
    input.value = sent[recall];
  } else if (event.key === 'ArrowDown' && recall < sent.length) {
    recall++;
    input.value = recall === sent.length ? draft : sent[recall];
  } else {
    return;
  }
  event.preventDefault();
  input.setSelectionRange(input.value.length, input.value.length);
});

input.addEventListener('input', () => {
  if (notice.textContent !== '') say('');
});

document.addEventListener('visibilitychange', () => {
  if (!document.hidden) {
    unread = 0;
    unreadMentions = 0;
    showUnread();
    reconnectNow();
  }
});
window.addEventListener('online', reconnectNow);

connect();
