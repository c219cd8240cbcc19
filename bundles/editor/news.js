'use strict';
// The news panel. Every editor of the user shares one news text through the plug-in's
// kuvraV1 messages, and each product folder keeps a "latest" text of its own: here, which news
// the user has read. Both texts start with a version tag, eight hex digits of the seconds since
// 1970 when the text was written, then a space; the plug-in only replaces a text when the
// writer names the tag it last saw, so a write based on stale news comes back as a conflict.

const NEWS_FOLDER = 'torvix-overdrive';
const KUVRA = 'kuvraV1 ';
const TAG = /^[0-9a-f]{8} /;

// What this release has to say. It is published to the shared news when it is newer than
// what is there, so the other editors show it too.
const RELEASE_NEWS = {
  tag: '6b1c8e80', // 2026-12-12
  text:
    'Torvix Overdrive 1.1 has a new face: a pedal you can play. Drag a knob up or across ' +
    '(hold Shift for fine moves), scroll over it, or double-click it to return to its ' +
    'default. Stomp the footswitch to bypass.',
};

const news = {
  sid: null,
  text: '', // the shared news as last seen, tag included; '' when there is none
  latest: '', // this folder's latest text: its tag, then the tag of the news last read
  reading: null, // tag of the news the user last marked as read, until it is stored
  retries: 0,
};
const MAX_RETRIES = 3; // a conflict means another editor wrote; a few rounds settle it

function postKuvra(text) {
  postToPlugin(`m ${KUVRA}${text}`);
}

function tagOf(text) {
  return TAG.test(text) ? text.slice(0, 8) : null;
}

function bodyOf(text) {
  return TAG.test(text) ? text.slice(9) : '';
}

// A tag later than both the clock and the previous tag, so versions only ever go up.
function nextTag(previous) {
  const now = Math.floor(Date.now() / 1000);
  const after = previous ? parseInt(previous, 16) + 1 : 0;
  return Math.max(now, after).toString(16).padStart(8, '0');
}

// The sync payload: the tag the page expects the stored text to have ("-" for none), then
// the new text with its own tag.
function syncPayload(stored, content) {
  return `${stored === '' ? '-' : stored.slice(0, 8)} ${content}`;
}

function randomSid() {
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

function publishRelease() {
  const storedTag = tagOf(news.text);
  if (storedTag && parseInt(storedTag, 16) >= parseInt(RELEASE_NEWS.tag, 16)) return;
  const content = `${RELEASE_NEWS.tag} ${RELEASE_NEWS.text}`;
  // A stored text without a tag was not written by an editor that keeps to the tags; one
  // shorter than a tag could never be matched, so it is overwritten.
  if (news.text !== '' && !storedTag) postKuvra(`syncNewsForce ${content}`);
  else postKuvra(`syncNews ${syncPayload(news.text, content)}`);
  news.text = content;
}

function storeRead() {
  const newsTag = tagOf(news.text);
  if (!newsTag || bodyOf(news.latest) === newsTag) return;
  const content = `${nextTag(tagOf(news.latest))} ${newsTag}`;
  postKuvra(`syncLatest ${NEWS_FOLDER} ${syncPayload(news.latest, content)}`);
  news.reading = newsTag;
  news.latest = content;
}

function isUnread() {
  const newsTag = tagOf(news.text);
  return newsTag !== null && bodyOf(news.latest) !== newsTag;
}

function tagDate(tag) {
  const date = new Date(parseInt(tag, 16) * 1000);
  return date.toLocaleDateString('en-GB', { day: 'numeric', month: 'short', year: 'numeric' });
}

function renderNews() {
  const tag = tagOf(news.text);
  const body = bodyOf(news.text).trim();
  const unread = isUnread();
  document.getElementById('news-unread').hidden = !unread || body === '';
  document.getElementById('news-date').textContent = tag && body ? tagDate(tag) : '';
  document.getElementById('news-text').textContent = body || 'No news. All quiet for now.';
  document.getElementById('news-text').classList.toggle('empty', !body);
  const readTag = tagOf(news.latest);
  const status = document.getElementById('news-status');
  if (!body) status.textContent = '';
  else if (unread) status.textContent = 'Unread';
  else status.textContent = `Read on ${tagDate(readTag)}`;
  document.getElementById('news-read').disabled = !body || !unread;
}

function onInitDone() {
  if (!news.sid) {
    news.sid = randomSid();
    postKuvra(`newSid ${news.sid}`);
  }
  publishRelease();
}

// Another editor wrote first: its text stands, and ours is offered again on top of it only
// where it still says something newer.
function onNewsConflict(text) {
  news.text = text;
  if (++news.retries <= MAX_RETRIES) publishRelease();
}

function onLatestConflict(text) {
  news.latest = text;
  const wanted = news.reading;
  news.reading = null;
  if (wanted === tagOf(news.text) && ++news.retries <= MAX_RETRIES) storeRead();
}

const NEWS_REPLIES = {
  initSid: (arg) => (news.sid = arg),
  initNews: (arg) => (news.text = arg),
  initLatest: (arg) => (news.latest = arg),
  initDone: onInitDone,
  getNews: (arg) => {
    news.text = arg;
    publishRelease();
  },
  syncNewsConflict: onNewsConflict,
  syncLatestConflict: onLatestConflict,
};

// Takes a module message without its "m "; anything but a known kuvraV1 reply is ignored.
function handleKuvra(text) {
  if (!text.startsWith(KUVRA)) return;
  const rest = text.slice(KUVRA.length);
  const space = rest.indexOf(' ');
  const word = rest.slice(0, space);
  if (space < 0 || !Object.hasOwn(NEWS_REPLIES, word)) return;
  NEWS_REPLIES[word](rest.slice(space + 1));
  renderNews();
}

function setNewsOpen(open) {
  const panel = document.getElementById('news');
  const button = document.getElementById('news-button');
  panel.hidden = !open;
  button.setAttribute('aria-expanded', String(open));
  if (open) {
    postKuvra('getNews ');
    document.getElementById('news-close').focus();
  } else {
    button.focus();
  }
}

function buildNews() {
  const panel = document.getElementById('news');
  document.getElementById('news-button').addEventListener('click', () => setNewsOpen(panel.hidden));
  document.getElementById('news-close').addEventListener('click', () => setNewsOpen(false));
  document.getElementById('news-read').addEventListener('click', () => {
    news.retries = 0;
    storeRead();
    renderNews();
    document.getElementById('news-close').focus();
  });
  panel.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') setNewsOpen(false);
  });
  renderNews();
  postKuvra(`init ${NEWS_FOLDER}`);
}
