// The editor from end to end: the real page in Debian's Chromium against the real VST 3 module
// or the real LV2 UI (E2E_FORMAT), which e2e_host or e2e_lv2_host loads under Wine from a test
// copy of its bundle. The WebView2 test double beside
// the module runs in bridge mode: it connects to this driver over a loopback socket, says which
// page to show and what the plug-in posts to it, and plays what the page says, the links it
// opens included, to the editor as the web view's events.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { bitsOf, launchBrowser, valueOf } from '../page/browser.mjs';

const TIMEOUT = { timeout: 60000 };
const WAIT = 15000; // ms for anything to arrive across the bridge
const START = 60000; // ms for the host to come up (a fresh Wine prefix is made on the first run)

function required(name) {
  const value = process.env[name];
  assert.ok(value, `${name} must be set (CTest sets it)`);
  return value;
}

// Wine shows the build machine's file system as drive Z:.
function windowsPath(unixPath) {
  return `Z:${unixPath.replaceAll('/', '\\')}`;
}

function browserUri(uri) {
  return uri.replace(/^file:\/\/\/[Zz]:\//, 'file:///');
}

function sleep(ms) {
  return new Promise((done) => setTimeout(done, ms));
}

// Polls until found() returns (or resolves to) something truthy; fails naming what did not come.
async function waitFor(found, what, limit = WAIT) {
  const end = Date.now() + limit;
  for (;;) {
    const value = await found();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(25);
  }
}

// ---- The bridge: frames "KIND LENGTH\n" and LENGTH bytes of UTF-8, both ways --------------------

async function bridgeListen() {
  const bridge = { frames: [], socket: null, onFrame: () => {} };
  let input = Buffer.alloc(0);
  const parse = () => {
    for (;;) {
      const newline = input.indexOf(10);
      if (newline < 0) return;
      const [kind, length] = input.subarray(0, newline).toString('latin1').split(' ');
      const end = newline + 1 + Number(length);
      if (input.length < end) return;
      const frame = { kind, text: input.subarray(newline + 1, end).toString('utf8') };
      input = input.subarray(end);
      bridge.frames.push(frame);
      bridge.onFrame(frame);
    }
  };
  const server = createServer((socket) => {
    assert.equal(bridge.socket, null, 'one connection only');
    bridge.socket = socket;
    socket.setNoDelay(true);
    socket.on('data', (data) => {
      input = Buffer.concat([input, data]);
      parse();
    });
    socket.on('error', () => {});
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  bridge.port = server.address().port;
  bridge.send = (kind, text) => {
    const payload = Buffer.from(text, 'utf8');
    bridge.socket.write(Buffer.concat([Buffer.from(`${kind} ${payload.length}\n`), payload]));
  };
  bridge.close = () => {
    bridge.socket?.destroy();
    server.close();
  };
  return bridge;
}

// ---- The host under Wine ------------------------------------------------------------------------

// What differs between the formats: where the module and the page sit in the bundle, how the
// host reports a gesture, and how the host moves a parameter.
const FORMATS = {
  vst3: {
    binaries: ['Contents', 'x86_64-win'],
    module: 'vantle-torvix-overdrive.vst3',
    page: /^file:\/\/\/Z:\/.*\/Contents\/Resources\/index\.html$/,
    resources: ['Contents', 'Resources'],
    // The host's lines for one page message about Drive.
    gesture: (kind, value) => [
      ...(kind === 'b' ? [['beginEdit', 'drive']] : []),
      ['performEdit', 'drive', value / 100],
      ...(kind === 'e' ? [['endEdit', 'drive']] : []),
    ],
    hostLine: /^(beginEdit|performEdit|endEdit) /,
    gestureEnd: 'endEdit drive',
    parse: (line) => {
      const [call, key, value] = line.split(' ');
      return value === undefined ? [call, key] : [call, key, Number(value)];
    },
    setVolume: ['set volume 0.75', 'set volume 0.75 0'],
    driveState: / drive=75 /,
    // The host's lines for one page message about a knob (not the footswitch).
    edit: (kind, index, value) => {
      const key = ['drive', 'tone', 'heat', 'mix', 'volume'][index];
      const normalized = value / (index === 4 ? 200 : 100);
      return kind === 'b'
        ? [['beginEdit', key], ['performEdit', key, normalized]]
        : [['performEdit', key, normalized], ['endEdit', key]];
    },
    toneState: (tone) => new RegExp(` tone=${tone} `),
  },
  lv2: {
    binaries: [],
    module: 'vantle-torvix-overdrive.dll',
    page: /^file:\/\/\/Z:\/.*\/vantle-torvix-overdrive\.lv2\/index\.html$/,
    resources: [],
    // Drive is control port 2; a gesture is bracketed by the host's touch.
    gesture: (kind, value) => [
      ...(kind === 'b' ? [['touch', '2', 'on']] : []),
      ['write', '2', value],
      ...(kind === 'e' ? [['touch', '2', 'off']] : []),
    ],
    hostLine: /^(touch|write) /,
    gestureEnd: 'touch 2 off',
    parse: (line) => {
      const [call, port, value] = line.split(' ');
      return call === 'write' ? [call, port, Number(value)] : [call, port, value];
    },
    setVolume: ['port 6 150', 'port 6 150'],
    driveState: /^state 75 /,
    edit: (kind, index, value) => {
      const port = String(2 + index);
      return kind === 'b'
        ? [['touch', port, 'on'], ['write', port, value]]
        : [['write', port, value], ['touch', port, 'off']];
    },
    toneState: (tone) => new RegExp(`^state \\S+ ${tone} `),
  },
};
const FORMAT = FORMATS[process.env.E2E_FORMAT ?? 'vst3'];

// A test copy of the shipped bundle, with the double beside the module as WebView2Loader.dll.
function bundleCopy(scratch) {
  const bundle = join(scratch, basename(required('E2E_BUNDLE')));
  cpSync(required('E2E_BUNDLE'), bundle, { recursive: true });
  const binaries = join(bundle, ...FORMAT.binaries);
  cpSync(required('E2E_DOUBLE'), join(binaries, 'WebView2Loader.dll'));
  const module = join(binaries, FORMAT.module);
  const page = join(bundle, ...FORMAT.resources, 'index.html');
  assert.ok(existsSync(page), 'the bundle carries the page');
  return module;
}

function startHost(bridge, scratch, module) {
  const emulator = required('E2E_EMULATOR');
  const args = ['-a', emulator, required('E2E_HOST'), windowsPath(module), windowsPath(scratch)];
  const child = spawn('xvfb-run', args, {
    detached: true, // its own process group, so that it ends with everything it started
    stdio: ['pipe', 'pipe', 'pipe'],
    env: {
      ...process.env,
      TORVIX_WV2_BRIDGE: `127.0.0.1:${bridge.port}`,
      TORVIX_RUNDLL32_LOG: windowsPath(join(scratch, 'rundll32.log')),
    },
  });
  const host = { child, lines: [], output: '' };
  child.on('error', (error) => (host.output += `cannot start the host: ${error}\n`));
  child.stdin.on('error', () => {}); // a host that died is reported by what waits for it
  let partial = '';
  child.stdout.on('data', (data) => {
    host.output += data;
    const parts = (partial + data).split(/\r?\n/);
    partial = parts.pop();
    host.lines.push(...parts);
  });
  child.stderr.on('data', (data) => (host.output += data));
  host.command = (text) => child.stdin.write(`${text}\n`);
  // The first line starting with prefix at or after index from.
  host.line = (prefix, from = 0) => host.lines.slice(from).find((l) => l.startsWith(prefix));
  host.stop = async () => {
    if (child.exitCode === null) {
      host.command('quit');
      const ended = () => host.line('bye') || child.exitCode !== null;
      await waitFor(ended, 'the host to quit', 10000).catch(() => {});
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {}
    }
    const env = { ...process.env, WINEPREFIX: required('TORVIX_WINEPREFIX') };
    spawnSync('/usr/lib/wine/wineserver', ['-k'], { env, timeout: 10000 });
  };
  return host;
}

// ---- The page in the browser --------------------------------------------------------------------

// Runs in the page before its own scripts, in place of WebView2's window.chrome.webview: texts
// the page posts go to the driver's binding, texts for the page come through window.__deliver.
function installBridgedWebview() {
  const listeners = [];
  window.__deliver = (text) => {
    for (const listener of listeners) listener({ data: text });
  };
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage: (text) => window.__toPlugin(String(text)),
    addEventListener: (type, listener) => {
      if (type === 'message') listeners.push(listener);
    },
    removeEventListener: () => {},
  };
}

// Opens the page the double asked for and carries the traffic both ways; the texts the page sent
// are in page.sent, in order.
async function openBridgedPage(browser, bridge, uri) {
  const page = await browser.context.newPage();
  page.errors = [];
  page.sent = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') page.errors.push(message.text());
  });
  // A popup closes only once its navigation was routed: closed earlier, its request might never
  // be made, and the editor would never hear of the link.
  const popups = { waiting: [], routed: 0 };
  popups.closeRouted = () => {
    for (; popups.routed > 0 && popups.waiting.length > 0; popups.routed -= 1) {
      popups.waiting.shift().close().catch(() => {});
    }
  };
  // Navigations away from the page become the web view's events, which the editor cancels and
  // hands to the system's handler; the browser itself never leaves the machine.
  await browser.context.route(/^(?!file:)/, async (route) => {
    const request = route.request();
    if (request.isNavigationRequest()) {
      // A new window's first request comes before its frame exists.
      let kind = 'new-window';
      try {
        if (request.frame().page() === page) kind = 'navigation';
      } catch {}
      bridge.send(kind, request.url());
      await route.abort();
      if (kind === 'new-window') popups.routed += 1;
      popups.closeRouted();
      return;
    }
    await route.abort();
  });
  browser.context.on('page', (popup) => {
    popups.waiting.push(popup);
    popups.closeRouted();
  });
  await page.exposeBinding('__toPlugin', (source, text) => {
    page.sent.push(text);
    bridge.send('message', text);
  });
  await page.addInitScript(installBridgedWebview);
  // Texts for the page go in order, the ones that came before it loaded once it has; a failed
  // delivery is the page's error and the next one still goes.
  let chain = page.goto(browserUri(uri));
  const deliver = (text) => {
    chain = chain
      .then(() => page.evaluate((t) => window.__deliver(t), text))
      .catch((error) => page.errors.push(`delivering ${text}: ${error}`));
  };
  for (const frame of bridge.frames) if (frame.kind === 'post') deliver(frame.text);
  bridge.onFrame = (frame) => frame.kind === 'post' && deliver(frame.text);
  await chain;
  return page;
}

function knob(page, name) {
  return page.getByRole('slider', { name, exact: true });
}

function readText(path) {
  return existsSync(path) ? readFileSync(path, 'utf8').replaceAll('\r\n', '\n') : null;
}

// Waits until a file the store writes (in text mode) holds expected; a file can exist before it
// is written.
async function waitForFile(path, expected, what) {
  await waitFor(() => readText(path) === expected, what).catch(() => {});
  assert.equal(readText(path), expected, what);
}

// ---- The run ------------------------------------------------------------------------------------

describe('editor end to end: page in Chromium, module under Wine', TIMEOUT, () => {
  let scratch;
  let bridge;
  let host;
  let browser;
  let page;
  let appdata;

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), 'torvix-e2e-'));
    const module = bundleCopy(scratch);
    bridge = await bridgeListen();
    browser = await launchBrowser();
    const failed = () => host.line('error') || host.child.exitCode !== null;
    // Two xvfb-run started at the same moment can pick the same display; one more try then.
    for (let attempt = 1; ; ++attempt) {
      host = startHost(bridge, scratch, module);
      await waitFor(() => host.line('ready') || failed(), 'the host to open its editor', START);
      if (!failed() || attempt === 2 || !/Xvfb failed to start/.test(host.output)) break;
      await host.stop();
    }
    assert.ok(!failed(), `the host failed:\n${host.output}`);
    const shown = await waitFor(() => bridge.frames.find((f) => f.kind === 'navigate'), 'a page');
    page = await openBridgedPage(browser, bridge, shown.text);
    appdata = host.line('appdata ').slice('appdata '.length);
    appdata = appdata.replace(/^Z:/, '').replaceAll('\\', '/');
  }, { timeout: START + 30000 });

  after(async () => {
    await host?.stop();
    // What the host said and what crossed the bridge, for a failed run's reader.
    const frames = bridge?.frames.map((f) => `${f.kind} ${JSON.stringify(f.text)}`) ?? [];
    const said = `${host?.output ?? ''}\n-- bridge frames --\n${frames.join('\n')}\n`;
    if (process.env.E2E_LOG) writeFileSync(process.env.E2E_LOG, said);
    await browser?.close();
    bridge?.close();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  it('shows the page of the module\'s own bundle with the plug-in\'s values', async () => {
    const shown = bridge.frames.find((f) => f.kind === 'navigate').text;
    assert.match(shown, FORMAT.page);
    assert.ok(shown.includes(basename(scratch)), 'the test copy, not the build\'s bundle');
    // The view sends the six values when it opens, and the editor answers the page's "g" with
    // them again.
    const defaults = [50, 50, 50, 100, 100, 0].map(
      (value, index) => `s 0000000${index} ${bitsOf(value).toString(16).padStart(8, '0')}`,
    );
    const updates = () => bridge.frames.filter((f) => f.kind === 'post' && f.text.startsWith('s '));
    await waitFor(() => updates().length >= 12, 'the view\'s six values and the answer to "g"');
    assert.deepEqual(updates().map((f) => f.text), [...defaults, ...defaults]);
    assert.deepEqual(page.sent.slice(0, 2), ['g', 'm kuvraV1 init torvix-overdrive']);
    assert.equal(await knob(page, 'Drive').getAttribute('aria-valuetext'), '50.00 %');
    assert.equal(await knob(page, 'Volume').getAttribute('aria-valuetext'), '100.00 %');
  });

  it('turns a drag on Drive into the host\'s edits and the plug-in\'s value', async () => {
    const from = host.lines.length;
    const sentFrom = page.sent.length;
    const box = await knob(page, 'Drive').boundingBox();
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y - 50, { steps: 5 });
    await page.mouse.up();
    await waitFor(() => host.line(FORMAT.gestureEnd, from), 'the end of the gesture at the host');
    // Every step the page sent reached the host, in order, bracketed as one gesture.
    const expected = [];
    for (const text of page.sent.slice(sentFrom).filter((t) => /^[bse] /.test(t))) {
      const [kind, index, bits] = text.split(' ');
      assert.equal(index, '0', `an edit of Drive only: ${text}`);
      expected.push(...FORMAT.gesture(kind, valueOf(bits)));
    }
    const edits = host.lines.slice(from).filter((l) => FORMAT.hostLine.test(l)).map(FORMAT.parse);
    assert.equal(edits.length, expected.length, `host: ${JSON.stringify(edits)}`);
    edits.forEach((edit, i) => {
      assert.deepEqual(edit.slice(0, 2), expected[i].slice(0, 2));
      const [got, want] = [edit[2], expected[i][2]];
      if (typeof want === 'number') assert.ok(Math.abs(got - want) < 1e-6, `${got} vs ${want}`);
      else assert.equal(got, want);
    });
    assert.deepEqual(expected.at(-2).slice(2), [FORMAT === FORMATS.lv2 ? 75 : 0.75]);
    host.command('state');
    const state = await waitFor(() => host.line('state ', from), 'the plug-in\'s state');
    assert.match(state, FORMAT.driveState);
  });

  it('moves the page\'s Volume knob when the host sets Volume', async () => {
    const from = host.lines.length;
    host.command(FORMAT.setVolume[0]);
    await waitFor(() => host.line(FORMAT.setVolume[1], from), 'the host to move Volume');
    const update = `s 00000004 ${bitsOf(150).toString(16)}`;
    await waitFor(() => bridge.frames.some((f) => f.kind === 'post' && f.text === update), update);
    const volume = knob(page, 'Volume');
    await waitFor(
      async () => (await volume.getAttribute('aria-valuetext')) === '150.00 %',
      'the Volume knob to show 150.00 %',
    );
  });

  it('keeps the news in the user\'s application data, through the real store', async () => {
    const vendor = join(appdata, 'Vantle.AUDIO');
    const sid = await waitFor(
      () => page.sent.find((t) => t.startsWith('m kuvraV1 newSid ')),
      'the page to make a sid (its answer to a fresh init)',
    );
    const sync = await waitFor(
      () => page.sent.find((t) => t.startsWith('m kuvraV1 syncNews - ')),
      'the page to publish its news to an empty store',
    );
    const content = sync.slice('m kuvraV1 syncNews - '.length);
    const replies = bridge.frames.filter((f) => f.kind === 'post' && f.text.startsWith('m '));
    assert.equal(replies[0].text, 'm kuvraV1 initDone ', 'a fresh store: nothing to report');
    await waitForFile(join(vendor, 'kuvra-system'), sid.slice('m kuvraV1 newSid '.length), 'sid');
    await waitForFile(join(vendor, 'kuvra-news'), content, 'the news file');
    // The panel reads the news back from the store; marking it read writes the page's own
    // folder, which the store creates.
    const from = bridge.frames.length;
    await page.getByRole('button', { name: /^News/ }).click();
    const reply = `m kuvraV1 getNews ${content}`;
    const readBack = () => bridge.frames.slice(from).some((f) => f.text === reply);
    await waitFor(readBack, 'the news read back');
    await page.locator('#news-read').click();
    const read = await waitFor(
      () => page.sent.find((t) => t.startsWith('m kuvraV1 syncLatest torvix-overdrive ')),
      'the page to sync what it has read',
    );
    // "m kuvraV1 syncLatest FOLDER EXPECTED CONTENT": the store keeps the content.
    const latest = join(vendor, 'torvix-overdrive', 'latest');
    await waitForFile(latest, read.split(' ').slice(5).join(' '), 'the latest file');
    await page.locator('#news-close').click();
  });

  // The host lines a run of page edits must come out as, in order.
  function expectedEdits(texts) {
    const lines = [];
    for (const text of texts.filter((t) => /^[be] /.test(t))) {
      const [kind, index, bits] = text.split(' ');
      lines.push(...FORMAT.edit(kind, Number.parseInt(index, 16), valueOf(bits)));
    }
    return lines;
  }

  function assertEdits(edits, expected) {
    assert.equal(edits.length, expected.length, `host: ${JSON.stringify(edits)}`);
    edits.forEach((edit, i) => {
      assert.deepEqual(edit.slice(0, 2), expected[i].slice(0, 2));
      if (typeof expected[i][2] === 'number')
        assert.ok(Math.abs(edit[2] - expected[i][2]) < 1e-6, `${edit[2]} vs ${expected[i][2]}`);
      else assert.equal(edit[2], expected[i][2]);
    });
  }

  it('switches A/B as one host gesture per differing value, and back to A exactly', async () => {
    const ab = page.getByRole('button', { name: 'A/B' });
    const tone = knob(page, 'Tone');
    await ab.click(); // B starts as a copy of A: nothing moves
    const toneEnd = FORMAT.edit('e', 1, 0).at(-1).join(' ');
    const keysFrom = host.lines.length;
    await tone.focus();
    for (let i = 0; i < 3; ++i) await page.keyboard.press('ArrowUp');
    const ends = () => host.lines.slice(keysFrom).filter((l) => l.startsWith(toneEnd)).length;
    await waitFor(() => ends() === 3, 'the three key presses at the host');
    const from = host.lines.length;
    const sentFrom = page.sent.length;
    await ab.click();
    await waitFor(() => host.line(toneEnd, from), 'the switch at the host');
    const sent = page.sent.slice(sentFrom);
    assert.deepEqual(sent.filter((t) => /^[bse] /.test(t)).map((t) => t.split(' ').slice(0, 2)),
      [['b', '1'], ['e', '1']], 'Tone alone differs between A and B');
    const edits = host.lines.slice(from).filter((l) => FORMAT.hostLine.test(l)).map(FORMAT.parse);
    assertEdits(edits, expectedEdits(sent));
    host.command('state');
    const state = await waitFor(() => host.line('state ', from), 'the plug-in\'s state');
    assert.match(state, FORMAT.toneState(50));
    assert.match(state, FORMAT.driveState);
    // The slot aside is B, kept by the editor's owner: asked again, it answers with Tone 53.
    const asked = bridge.frames.length;
    await page.evaluate(() => postToPlugin('m abV1 get'));
    const reply = await waitFor(
      () => bridge.frames.slice(asked).find((f) => f.kind === 'post' && f.text.startsWith('m abV1 ')),
      'the owner\'s slot',
    );
    assert.equal(reply.text.split(' ')[3], 'B');
    assert.equal(valueOf(reply.text.split(' ')[5]), 53);
  });

  it('opens the vendor link with the system\'s handler, not in the editor', async () => {
    const log = join(scratch, 'rundll32.log');
    const [url, pages] = [page.url(), browser.context.pages().length];
    await page.locator('a.vendor').click();
    const result = await waitFor(
      () => bridge.frames.find((f) => f.kind === 'result' && f.text.startsWith('new-window ')),
      'the editor to take the new window',
    );
    assert.equal(result.text, 'new-window 0x00000000 1', 'handled, so no window of its own');
    // The stand-in writes its own path and its command line whole, ended by a null character.
    // The system folder's copy ran, never the one planted beside the host.
    const written = () => existsSync(log) && readFileSync(log, 'utf16le').endsWith('\0');
    await waitFor(written, 'the launcher to run');
    const launcher = host.line('launcher ').slice('launcher '.length);
    const records = readFileSync(log, 'utf16le').split('\0').filter(Boolean);
    assert.deepEqual(records.map((r) => r.split('\t')), [
      [launcher, 'rundll32 url.dll,FileProtocolHandler "https://vantle.audio/"'],
    ]);
    assert.equal(page.url(), url);
    await waitFor(() => browser.context.pages().length === pages, 'the browser\'s popup to go');
    assert.deepEqual(page.errors, [], 'the page reported errors');
  });
});
