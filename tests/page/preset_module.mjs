// A stand-in for the plug-in's preset store, inside the page: it answers the bar's "prV1" texts
// as the modules do, from a folder held in memory that a test can fill, damage or lock.
import { deliver } from './browser.mjs';

// The factory presets as the modules list them: name, description, the six values.
export const FACTORY = [
  ['Clean Boost', 'A clean boost of about 6 dB, the dry signal only, to push the amp harder', [0, 50, 50, 0, 72, 0]],
  ['Edge of Breakup', 'Clean when played softly, a little hair when dug in', [15, 50, 35, 100, 87, 0]],
  ['Crunch Rhythm', 'Tight mid-gain crunch for chords and riffs', [40, 55, 50, 100, 85, 0]],
  ['Classic Lead', 'Singing overdrive with a mid push for single notes', [65, 60, 60, 100, 82, 0]],
  ['Full Saturation', 'Drive all the way up: thick, compressed sustain', [100, 50, 80, 100, 87, 0]],
  ['Dark Blues', 'Warm, rounded drive with the highs rolled off', [35, 20, 45, 100, 99, 0]],
  ['Glass Chime', 'Bright, barely driven sparkle for clean parts', [10, 85, 25, 100, 77, 0]],
  ['Bass Blend', 'Dark drive blended under the dry signal to keep the low end', [60, 30, 50, 45, 58, 0]],
  ['Parallel Grit', 'Heavy drive mixed half and half for grit with attack', [90, 55, 65, 50, 59, 0]],
  ['Hot Stack', 'A hot, fuzzy wall of gain with the heat turned all the way up', [85, 45, 100, 100, 88, 0]],
];

export function hexOf(text) {
  return Buffer.from(text, 'utf8').toString('hex');
}

export function textOf(hex) {
  return Buffer.from(hex, 'hex').toString('utf8');
}

export function bitsHex(value) {
  const buffer = Buffer.alloc(4);
  buffer.writeFloatBE(value);
  return buffer.readUInt32BE(0).toString(16);
}

export function valuesHex(six) {
  return six.map(bitsHex).join(' ');
}

// The module's answer to "prV1 list" for a folder: { user: [[name, six]], damaged: [name],
// status }. User and damaged sounds are sorted together by their UTF-8 bytes, ASCII letters
// without case first.
export function listAnswer({ user = [], damaged = [], status = 'ok' } = {}) {
  const factory = FACTORY.map(
    ([name, desc, six]) => `prV1 item F ${hexOf(name)} ${hexOf(desc)} ${valuesHex(six)}`,
  );
  const own = [
    ...user.map(([name, six]) => [name, `prV1 item U ${hexOf(name)} - ${valuesHex(six)}`]),
    ...damaged.map((name) => [name, `prV1 item D ${hexOf(name)} -`]),
  ];
  const lower = (name) => Buffer.from(name.replace(/[A-Z]/g, (c) => c.toLowerCase()));
  const bytes = (name) => Buffer.from(name);
  own.sort(([a], [b]) => Buffer.compare(lower(a), lower(b)) || Buffer.compare(bytes(a), bytes(b)));
  return ['prV1 begin', ...factory, ...own.map(([, text]) => text), `prV1 end ${status}`];
}

// Installs the stand-in and returns its folder, which the test may change between requests:
// { user: [[name, six]], damaged: [name], status: 'ok' | 'unreadable', refuse: REASON | null,
// silent: true to answer nothing }. Saves, replaces and deletes change it as the module would.
export async function installPresetModule(page, contents = {}) {
  // A copy, so that what one test saves or deletes never reaches another's folder.
  const folder = { status: 'ok', refuse: null, silent: false, ...structuredClone(contents) };
  folder.user ??= [];
  folder.damaged ??= [];
  await page.exposeFunction('__presetAnswer', async (text) => {
    if (folder.silent) return;
    for (const answer of answerFor(folder, text)) await deliver(page, `m ${answer}`);
  });
  await page.evaluate(() => {
    const post = window.chrome.webview.postMessage;
    window.chrome.webview.postMessage = (text) => {
      post(text);
      if (text.startsWith('m prV1 ')) setTimeout(() => window.__presetAnswer(text.slice(2)), 0);
    };
  });
  // The list the page asked for as it opened, before the stand-in was there.
  for (const answer of listAnswer(folder)) await deliver(page, `m ${answer}`);
  return folder;
}

function sameName(a, b) {
  return a.toLowerCase() === b.toLowerCase();
}

// What the module answers, changing the folder as the module changes its files.
function answerFor(folder, text) {
  if (text === 'prV1 list') return listAnswer(folder);
  const [, op, hex, ...bits] = text.split(' ');
  const name = textOf(hex ?? '');
  if (folder.refuse) return [`prV1 error ${folder.refuse} ${hex}`];
  const at = folder.user.findIndex(([n]) => sameName(n, name));
  const six = bits.map((b) => {
    const buffer = Buffer.alloc(4);
    buffer.writeUInt32BE(parseInt(b, 16));
    return buffer.readFloatBE(0);
  });
  if (op === 'save' && at >= 0) return [`prV1 exists ${hex}`];
  if (op === 'save' || op === 'replace') {
    if (at >= 0) folder.user.splice(at, 1);
    folder.user.push([name, six]);
    return [`prV1 saved ${hex}`];
  }
  if (op === 'delete') {
    const damaged = folder.damaged.indexOf(name);
    if (at < 0 && damaged < 0) return [`prV1 error missing ${hex}`];
    if (at >= 0) folder.user.splice(at, 1);
    else folder.damaged.splice(damaged, 1);
    return [`prV1 deleted ${hex}`];
  }
  return ['prV1 error malformed -'];
}
