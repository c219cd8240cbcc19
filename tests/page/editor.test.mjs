// The editor page in Chromium: what it says to the plug-in, how it answers the plug-in, and
// how it looks and reads.
import { describe, it, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bitsOf, deliver, launchBrowser, openEditor, posted, recordFrom, valueOf } from './browser.mjs';

const TIMEOUT = { timeout: 60000 };
// The whole suite, on a machine other builds share: each test keeps its own limit above.
const SUITE_TIMEOUT = { timeout: 240000 };
const KNOBS = ['Drive', 'Tone', 'Heat', 'Mix', 'Volume'];
const DEFAULTS = [50, 50, 50, 100, 100, 0];

// What the plug-in sends when a value changes on its side.
function update(index, value) {
  return `s ${index.toString(16).padStart(8, '0')} ${bitsOf(value).toString(16).padStart(8, '0')}`;
}

// The page's side of a gesture, as the plug-in reads it: "%x %x".
function message(kind, index, value) {
  return `${kind} ${index.toString(16)} ${bitsOf(value).toString(16)}`;
}

function parseEdit(text) {
  const match = /^([bse]) ([0-9a-f]+) ([0-9a-f]+)$/.exec(text);
  assert.ok(match, `not an edit message: ${JSON.stringify(text)}`);
  return { kind: match[1], index: parseInt(match[2], 16), value: valueOf(match[3]) };
}

// One gesture: one b, any number of s, one e, all on one index, every value in range.
function assertGesture(texts, index, range = [0, 100]) {
  const edits = texts.map(parseEdit);
  assert.ok(edits.length >= 2, `a gesture needs b and e: ${texts}`);
  assert.equal(edits[0].kind, 'b');
  assert.equal(edits.at(-1).kind, 'e');
  for (const edit of edits.slice(1, -1)) assert.equal(edit.kind, 's');
  for (const edit of edits) {
    assert.equal(edit.index, index);
    assert.ok(edit.value >= range[0] && edit.value <= range[1], `out of range: ${edit.value}`);
  }
  return edits;
}

function knobTexts(page) {
  return page
    .getByRole('slider')
    .evaluateAll((all) => all.map((dial) => dial.getAttribute('aria-valuetext')));
}

function knob(page, name) {
  return page.getByRole('slider', { name, exact: true });
}

async function setAll(page, values) {
  for (const [index, value] of values.entries()) await deliver(page, update(index, value));
}

// Lets anything the page might do late happen before "nothing was sent" is checked.
function settle(page) {
  return page.evaluate(() => new Promise((done) => setTimeout(done, 100)));
}

async function center(locator) {
  const box = await locator.boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function drag(page, locator, moves, { shift = false } = {}) {
  const start = await center(locator);
  await page.mouse.move(start.x, start.y);
  if (shift) await page.keyboard.down('Shift');
  await page.mouse.down();
  for (const [dx, dy] of moves) await page.mouse.move(start.x + dx, start.y + dy, { steps: 5 });
  await page.mouse.up();
  if (shift) await page.keyboard.up('Shift');
}

describe('editor page', SUITE_TIMEOUT, () => {
  let browser;
  let page;

  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });
  afterEach(async () => {
    assert.deepEqual(page?.errors ?? [], [], 'the page reported errors');
    await page?.close();
    page = null;
  });

  it('asks for every value and opens the news when it loads', async () => {
    page = await openEditor(browser);
    await settle(page);
    assert.deepEqual(await posted(page), [
      'g', 'm kuvraV1 init torvix-overdrive', 'm abV1 get', 'm prV1 list',
    ]);
  });

  it('moves exactly the control a plug-in update names, and sends nothing back', async () => {
    page = await openEditor(browser);
    const sent = await recordFrom(page);
    const cases = [
      [0, 12.5, '12.50 %'],
      [1, 25, '25.00 %'],
      [2, 37.5, '37.50 %'],
      [3, 0, '0.00 %'],
      [4, 150, '150.00 %'],
    ];
    const shown = ['50.00 %', '50.00 %', '50.00 %', '100.00 %', '100.00 %'];
    for (const [index, value, text] of cases) {
      await deliver(page, update(index, value));
      shown[index] = text;
      assert.deepEqual(await knobTexts(page), shown, `after ${update(index, value)}`);
    }
    await deliver(page, update(5, 1));
    assert.equal(await page.locator('#footswitch').getAttribute('aria-pressed'), 'true');
    assert.equal(await page.locator('#led.lit').count(), 0);
    await deliver(page, update(5, 0));
    assert.equal(await page.locator('#footswitch').getAttribute('aria-pressed'), 'false');
    await settle(page);
    assert.deepEqual(await sent(), []);
  });

  it('ignores malformed updates and clamps values outside the range', async () => {
    page = await openEditor(browser);
    const sent = await recordFrom(page);
    for (const text of ['s 00000006 42480000', 's 00000000', 's 0000000g 42480000', 'x', '']) {
      await deliver(page, text);
    }
    await deliver(page, update(0, 250));
    await deliver(page, update(1, -3));
    await deliver(page, update(2, NaN));
    assert.equal(await knob(page, 'Drive').getAttribute('aria-valuetext'), '100.00 %');
    assert.equal(await knob(page, 'Tone').getAttribute('aria-valuetext'), '0.00 %');
    assert.equal(await knob(page, 'Heat').getAttribute('aria-valuetext'), '0.00 %');
    await settle(page);
    assert.deepEqual(await sent(), []);
    // A clamped value is what later edits start from.
    await knob(page, 'Drive').press('ArrowDown');
    assert.deepEqual(await sent(), [message('b', 0, 99), message('e', 0, 99)]);
  });

  it('holds the plug-in\'s parameter table and shows every value as the plug-in formats it', async () => {
    const program = process.env.FORMAT_SWEEP;
    assert.ok(program, 'FORMAT_SWEEP must name the format_sweep program (CTest sets it)');
    const sweep = JSON.parse(execFileSync(program, { encoding: 'utf8', timeout: 30000 })).params;
    page = await openEditor(browser);
    // The page's own copy of the table must be the plug-in's, row for row.
    const table = await page.evaluate(() => PARAMS);
    assert.deepEqual(
      table.map((p) => [p.key, p.title, p.unit, p.min, p.max, p.def, p.toggle === true]),
      sweep.map((r) => [r.key, r.title, r.unit, r.min, r.max, r.default, r.toggle]),
    );
    for (const row of sweep) {
      const texts = await page.evaluate(
        ({ index, normalized }) => normalized.map((n) => paramFormat(index, n)),
        row,
      );
      assert.deepEqual(texts, row.texts, `param_format of row ${row.index}`);
      if (row.plain_bits.length === 0) continue;
      // The same texts reach the screen and the screen reader for values from the plug-in.
      const shown = await page.evaluate(({ index, plain_bits }) => {
        const dial = document.querySelectorAll('[role=slider]')[index];
        const readout = dial.parentElement.querySelector('.readout');
        return plain_bits.map((bits) => {
          window.__deliver(`s 0000000${index} ${bits}`);
          return [dial.getAttribute('aria-valuetext'), readout.textContent];
        });
      }, row);
      const expected = row.plain_texts.map((t) => [`${t} %`, `${t} %`]);
      assert.deepEqual(shown, expected, `shown values of row ${row.index}`);
    }
  });

  describe('keyboard', () => {
    const cases = [
      { name: 'Drive', index: 0, from: 50, key: 'ArrowUp', to: 51 },
      { name: 'Drive', index: 0, from: 50, key: 'ArrowRight', to: 51 },
      { name: 'Drive', index: 0, from: 50, key: 'ArrowDown', to: 49 },
      { name: 'Drive', index: 0, from: 50, key: 'ArrowLeft', to: 49 },
      { name: 'Drive', index: 0, from: 50.3, key: 'ArrowUp', to: 51 },
      { name: 'Tone', index: 1, from: 50, key: 'PageUp', to: 60 },
      { name: 'Tone', index: 1, from: 95, key: 'PageUp', to: 100 },
      { name: 'Heat', index: 2, from: 50, key: 'PageDown', to: 40 },
      { name: 'Heat', index: 2, from: 3, key: 'PageDown', to: 0 },
      { name: 'Mix', index: 3, from: 42, key: 'Home', to: 0 },
      { name: 'Mix', index: 3, from: 42, key: 'End', to: 100 },
      { name: 'Mix', index: 3, from: 42, key: 'Enter', to: 100 },
      { name: 'Volume', index: 4, from: 100, key: 'ArrowUp', to: 101, max: 200 },
      { name: 'Volume', index: 4, from: 100, key: 'End', to: 200, max: 200 },
      { name: 'Volume', index: 4, from: 0, key: 'Enter', to: 100, max: 200 },
    ];
    for (const { name, index, from, key, to, max = 100 } of cases) {
      it(`${key} on ${name} from ${from} sends one gesture to ${to}`, TIMEOUT, async () => {
        page = await openEditor(browser);
        await deliver(page, update(index, from));
        const sent = await recordFrom(page);
        await knob(page, name).press(key);
        assert.deepEqual(await sent(), [message('b', index, to), message('e', index, to)]);
        assertGesture(await sent(), index, [0, max]);
        const text = await knob(page, name).getAttribute('aria-valuetext');
        assert.equal(text, `${to.toFixed(2)} %`);
      });
    }

    it('steps a tenth with Shift and shows the tenth it stepped to', TIMEOUT, async () => {
      page = await openEditor(browser);
      const sent = await recordFrom(page);
      for (let i = 0; i < 3; ++i) await knob(page, 'Drive').press('Shift+ArrowUp');
      const edits = (await sent()).map(parseEdit);
      assert.equal(edits.length, 6);
      assert.ok(Math.abs(edits.at(-1).value - 50.3) < 1e-4, `${edits.at(-1).value}`);
      assert.equal(await knob(page, 'Drive').getAttribute('aria-valuetext'), '50.30 %');
    });

    it('sends nothing for a key that would not change the value', TIMEOUT, async () => {
      page = await openEditor(browser);
      await setAll(page, [100, 0, 50, 100, 100]);
      const sent = await recordFrom(page);
      await knob(page, 'Drive').press('End');
      await knob(page, 'Drive').press('ArrowUp');
      await knob(page, 'Tone').press('Home');
      await knob(page, 'Heat').press('Enter');
      await knob(page, 'Volume').press('a');
      await settle(page);
      assert.deepEqual(await sent(), []);
    });
  });

  describe('mouse', () => {
    // At 800 x 400 a design pixel is a screen pixel: 200 pixels sweep the whole range.
    const drags = [
      { what: 'up', name: 'Drive', index: 0, moves: [[0, -50]], to: 75 },
      { what: 'right', name: 'Tone', index: 1, moves: [[40, 0]], to: 70 },
      { what: 'down and left', name: 'Heat', index: 2, moves: [[-20, 30]], to: 25 },
      { what: 'up with Shift', name: 'Mix', index: 3, moves: [[0, -50]], to: 97.5, from: 95,
        shift: true },
      { what: 'past the top and back', name: 'Drive', index: 0, moves: [[0, -150], [0, -100]],
        to: 75 },
      { what: 'past the bottom', name: 'Tone', index: 1, moves: [[0, 200]], to: 0 },
      { what: 'up on Volume', name: 'Volume', index: 4, moves: [[0, -50]], to: 150, max: 200 },
      // Scaled by 1.25, 50 screen pixels are 40 design pixels.
      { what: 'up at 1000 x 600', name: 'Drive', index: 0, moves: [[0, -50]], to: 70,
        size: [1000, 600] },
    ];
    for (const { what, name, index, moves, to, from, shift, max = 100, size } of drags) {
      it(`a drag ${what} is one gesture ending at ${to}`, TIMEOUT, async () => {
        const [width, height] = size ?? [800, 400];
        page = await openEditor(browser, { width, height });
        if (from !== undefined) await deliver(page, update(index, from));
        const sent = await recordFrom(page);
        await drag(page, knob(page, name), moves, { shift });
        const edits = assertGesture(await sent(), index, [0, max]);
        assert.equal(edits.at(-1).value, to);
        assert.equal(await knob(page, name).getAttribute('aria-valuetext'), `${to.toFixed(2)} %`);
      });
    }

    it('follows the pointer both ways within one drag', TIMEOUT, async () => {
      page = await openEditor(browser);
      const sent = await recordFrom(page);
      await drag(page, knob(page, 'Drive'), [[0, -40], [0, 0]]);
      const values = assertGesture(await sent(), 0).map((edit) => edit.value);
      assert.equal(Math.max(...values), 70);
      assert.equal(values.at(-1), 50);
    });

    // A key or a wheel notch on the knob being dragged joins the drag's gesture: one b ... e,
    // never a second b inside the first. The drag then goes on from the joined value.
    const joins = [
      { what: 'ArrowUp', act: (p) => p.keyboard.press('ArrowUp'), joined: 61 },
      { what: 'a wheel notch', act: (p) => p.mouse.wheel(0, -100), joined: 62 },
    ];
    for (const { what, act, joined } of joins) {
      it(`${what} during a drag on Drive is part of the drag's gesture`, TIMEOUT, async () => {
        page = await openEditor(browser);
        const sent = await recordFrom(page);
        const start = await center(knob(page, 'Drive'));
        await page.mouse.move(start.x, start.y);
        await page.mouse.down();
        await page.mouse.move(start.x, start.y - 20, { steps: 4 });
        await act(page);
        await page.mouse.move(start.x, start.y - 30, { steps: 2 });
        await page.mouse.up();
        const values = assertGesture(await sent(), 0).map((edit) => edit.value);
        assert.ok(values.includes(60), `the drag before: ${values}`);
        assert.ok(values.includes(joined), `the joined change inside the gesture: ${values}`);
        assert.equal(values.at(-1), joined + 5, 'the drag goes on from the joined value');
      });
    }

    it('a key on another knob during a drag is a gesture of its own', TIMEOUT, async () => {
      page = await openEditor(browser);
      const sent = await recordFrom(page);
      const start = await center(knob(page, 'Drive'));
      await page.mouse.move(start.x, start.y);
      await page.mouse.down();
      await page.mouse.move(start.x, start.y - 20, { steps: 4 });
      await knob(page, 'Tone').evaluate((dial) =>
        dial.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true })),
      );
      await page.mouse.up();
      const texts = await sent();
      const tone = texts.filter((t) => parseEdit(t).index === 1);
      assert.deepEqual(tone, [message('b', 1, 51), message('e', 1, 51)]);
      assertGesture(texts.filter((t) => parseEdit(t).index === 0), 0);
    });

    it('sends nothing for a click that does not move', TIMEOUT, async () => {
      page = await openEditor(browser);
      const sent = await recordFrom(page);
      await knob(page, 'Drive').click();
      await settle(page);
      assert.deepEqual(await sent(), []);
    });

    it('double-click returns a knob to its default in one gesture', TIMEOUT, async () => {
      page = await openEditor(browser);
      await setAll(page, [20, 20, 20, 20, 20]);
      for (const [index, name] of KNOBS.entries()) {
        const sent = await recordFrom(page);
        await knob(page, name).dblclick();
        const value = DEFAULTS[index];
        assert.deepEqual(await sent(), [message('b', index, value), message('e', index, value)]);
      }
    });

    it('each wheel step is a gesture of its own', TIMEOUT, async () => {
      page = await openEditor(browser);
      const { x, y } = await center(knob(page, 'Drive'));
      await page.mouse.move(x, y);
      const sent = await recordFrom(page);
      await page.mouse.wheel(0, -100);
      await sent.atLeast(2);
      await page.mouse.wheel(0, 100);
      await sent.atLeast(4);
      await page.mouse.wheel(0, 100);
      await sent.atLeast(6);
      assert.deepEqual(await sent(), [
        message('b', 0, 52),
        message('e', 0, 52),
        message('b', 0, 50),
        message('e', 0, 50),
        message('b', 0, 48),
        message('e', 0, 48),
      ]);
    });
  });

  describe('footswitch', () => {
    it('toggles bypass by click, Space and Enter, one gesture each', TIMEOUT, async () => {
      page = await openEditor(browser);
      const button = page.getByRole('button', { name: 'Bypass' });
      const sent = await recordFrom(page);
      await button.click();
      assert.equal(await button.getAttribute('aria-pressed'), 'true');
      await button.press('Space');
      assert.equal(await button.getAttribute('aria-pressed'), 'false');
      await button.press('Enter');
      assert.equal(await button.getAttribute('aria-pressed'), 'true');
      await settle(page);
      assert.deepEqual(await sent(), [
        message('b', 5, 1),
        message('e', 5, 1),
        message('b', 5, 0),
        message('e', 5, 0),
        message('b', 5, 1),
        message('e', 5, 1),
      ]);
      assert.equal(await page.locator('#led.lit').count(), 0, 'the LED is dark while bypassed');
    });
  });

  describe('A/B compare', () => {
    const A = [72, 38, 64, 85, 120, 0];
    const hex = (value) => bitsOf(value).toString(16);
    const stored = (slot, six) => `m abV1 set ${slot} ${six.map(hex).join(' ')}`;
    const shownValues = (page) =>
      page.evaluate(() => values.slice());

    it('switches with one gesture per differing value, and back to A exactly', TIMEOUT, async () => {
      page = await openEditor(browser);
      await setAll(page, A);
      let sent = await recordFrom(page);
      const ab = page.getByRole('button', { name: 'A/B' });
      await ab.click();
      // The first switch finds B unset: B starts as a copy of A and nothing moves.
      assert.deepEqual(await sent(), [stored('A', A)]);
      // B is edited, as a host or the knobs would.
      const B = [10, 38, 64, 85, 150.5, 1];
      await setAll(page, B);
      sent = await recordFrom(page);
      await ab.click();
      assert.deepEqual(await sent(), [
        message('b', 0, 72), message('e', 0, 72),
        message('b', 4, 120), message('e', 4, 120),
        message('b', 5, 0), message('e', 5, 0),
        stored('B', B),
      ]);
      assert.deepEqual(await shownValues(page), A);
      sent = await recordFrom(page);
      await ab.click();
      assert.deepEqual(await shownValues(page), B);
      assert.deepEqual((await sent()).map((t) => t.split(' ').slice(0, 2).join(' ')),
        ['b 0', 'e 0', 'b 4', 'e 4', 'b 5', 'e 5', 'm abV1']);
      await ab.click();
      assert.deepEqual(await shownValues(page), A, 'A comes back to the bit');
    });

    it('copies the showing slot into the other and says which way', TIMEOUT, async () => {
      page = await openEditor(browser);
      await setAll(page, A);
      const copy = page.getByRole('button', { name: 'Copy A\u2192B' });
      const sent = await recordFrom(page);
      await copy.click();
      assert.deepEqual(await sent(), [stored('B', A)]);
      assert.equal(await page.locator('#ab-status').textContent(), 'Copied A to B');
      // With B copied from A, switching moves nothing.
      await page.getByRole('button', { name: 'A/B' }).click();
      assert.deepEqual(await sent(), [stored('B', A), stored('A', A)]);
      assert.equal(await page.getByRole('button', { name: 'Copy B\u2192A' }).count(), 1);
      assert.equal(await page.locator('#ab-state').textContent(), 'Showing B');
    });

    it('picks up the slot its owner kept, and ignores malformed answers', TIMEOUT, async () => {
      page = await openEditor(browser);
      await setAll(page, A);
      const kept = [20, 30, 40, 50, 60, 0];
      for (const text of [
        'm abV1 slot C 0 0 0 0 0 0', 'm abV1 slot A 0 0 0', 'm abV1 slot A 1 2 3 4 5 6 7',
        'm abV1 slot -', 'm abV1 slot A 123456789 0 0 0 0 0',
      ])
        await deliver(page, text);
      assert.equal(await page.locator('#ab-state').textContent(), 'Showing A');
      await deliver(page, `m abV1 slot A ${kept.map(hex).join(' ')}`);
      assert.equal(await page.locator('#ab-state').textContent(), 'Showing B');
      const sent = await recordFrom(page);
      await page.getByRole('button', { name: 'A/B' }).click();
      const edits = (await sent()).filter((t) => !t.startsWith('m ')).map(parseEdit);
      assert.deepEqual(edits.map((e) => [e.kind, e.index, e.value]), [
        ['b', 0, 20], ['e', 0, 20], ['b', 1, 30], ['e', 1, 30], ['b', 2, 40], ['e', 2, 40],
        ['b', 3, 50], ['e', 3, 50], ['b', 4, 60], ['e', 4, 60],
      ]);
      assert.equal((await sent()).at(-1), stored('B', A));
    });

    it('works from the keyboard and announces the slot it switched to', TIMEOUT, async () => {
      page = await openEditor(browser);
      await page.getByRole('button', { name: 'A/B' }).focus();
      await page.keyboard.press('Enter');
      assert.equal(await page.locator('#ab-status').textContent(), 'Showing B');
      assert.equal(await page.locator('#ab-status').getAttribute('aria-live'), 'polite');
      await page.keyboard.press('Space');
      assert.equal(await page.locator('#ab-status').textContent(), 'Showing A');
      const described = await page.getByRole('button', { name: 'A/B' }).getAttribute('aria-describedby');
      assert.equal(await page.locator(`#${described}`).textContent(), 'Showing A');
    });
  });

  describe('meters', () => {
    // What the plug-in sends about 30 times a second: both levels' float bits.
    const levels = (input, output) =>
      `l ${bitsOf(input).toString(16).padStart(8, '0')} ${bitsOf(output).toString(16).padStart(8, '0')}`;
    // A meter's drawn level in dB and its peak mark's, read back from the picture.
    const drawn = (page, id) =>
      page.evaluate((meterId) => {
        const meter = document.getElementById(meterId);
        const cut = /inset\(0(?:px)? ([\d.]+)%/.exec(meter.querySelector('.meter-fill').style.clipPath);
        const hold = meter.querySelector('.meter-hold');
        return {
          level: cut ? -60 + 60 * (1 - Number(cut[1]) / 100) : -60,
          peak: hold.classList.contains('off') ? -60 : -60 + 0.6 * parseFloat(hold.style.left),
          clip: meter.querySelector('.meter-clip').classList.contains('lit'),
        };
      }, id);
    // Waits until a meter's bar is drawn at target dB.
    const waitDrawn = (page, id, target) =>
      page.waitForFunction(
        ([meterId, want]) => {
          const meter = document.getElementById(meterId);
          const cut = /inset\(0(?:px)? ([\d.]+)%/.exec(meter.querySelector('.meter-fill').style.clipPath);
          const level = cut ? -60 + 60 * (1 - Number(cut[1]) / 100) : -60;
          return Math.abs(level - want) < 0.05;
        },
        [id, target],
        { timeout: 3000 },
      );

    it('shows the levels the plug-in sends, in dBFS, and sends nothing back', TIMEOUT, async () => {
      page = await openEditor(browser);
      const sent = await recordFrom(page);
      await deliver(page, levels(-12, -6.5));
      await waitDrawn(page, 'meter-in', -12);
      await waitDrawn(page, 'meter-out', -6.5);
      const input = await drawn(page, 'meter-in');
      assert.ok(Math.abs(input.peak + 12) < 0.05, `peak mark at ${input.peak}`);
      assert.equal(input.clip, false);
      assert.deepEqual(await sent(), []);
    });

    it('ignores malformed levels, reads a NaN as silence and clamps to -60..0', TIMEOUT, async () => {
      page = await openEditor(browser);
      for (const text of ['l 1 2 3', 'l zz 00000000', 'l', 'l  c1400000 c1400000', 'L c1400000 c1400000'])
        await deliver(page, text);
      await page.waitForTimeout(100);
      assert.equal((await drawn(page, 'meter-in')).level, -60);
      await deliver(page, `l 7fc00000 ${bitsOf(-300).toString(16)}`);
      await deliver(page, levels(-400, -20));
      await waitDrawn(page, 'meter-out', -20);
      assert.equal((await drawn(page, 'meter-in')).level, -60);
    });

    it('holds the peak a moment while the bar falls back at its release rate', TIMEOUT, async () => {
      page = await openEditor(browser);
      await deliver(page, levels(-6, -6));
      await waitDrawn(page, 'meter-in', -6);
      await deliver(page, levels(-50, -50));
      await page.waitForTimeout(400);
      const falling = await drawn(page, 'meter-in');
      assert.ok(falling.level < -8 && falling.level > -30, `the bar falls gradually: ${falling.level}`);
      assert.ok(Math.abs(falling.peak + 6) < 0.05, `the peak mark holds: ${falling.peak}`);
      await waitDrawn(page, 'meter-in', -50);
      await page.waitForFunction(
        () => document.querySelector('#meter-in .meter-hold').style.left.startsWith('16.6'),
        null,
        { timeout: 4000 },
      );
    });

    it('lights the clip mark at 0 dBFS until the meter is clicked', TIMEOUT, async () => {
      page = await openEditor(browser);
      await deliver(page, levels(0, -3));
      await deliver(page, levels(-20, -3));
      await page.waitForFunction(() =>
        document.querySelector('#meter-in .meter-clip').classList.contains('lit'));
      assert.equal((await drawn(page, 'meter-out')).clip, false, 'only the meter that reached 0');
      await page.waitForTimeout(300);
      assert.equal((await drawn(page, 'meter-in')).clip, true, 'the mark stays after the peak');
      await page.getByRole('button', { name: 'In level' }).click();
      assert.equal((await drawn(page, 'meter-in')).clip, false);
      await deliver(page, levels(1e6, 1e6));
      await page.waitForFunction(() =>
        document.querySelector('#meter-out .meter-clip').classList.contains('lit'));
    });

    it('tells a screen reader the level when asked, never on its own', TIMEOUT, async () => {
      page = await openEditor(browser);
      const status = page.locator('#level-status');
      assert.equal(await status.getAttribute('aria-live'), 'polite');
      await deliver(page, levels(-12, -60));
      await waitDrawn(page, 'meter-in', -12);
      await deliver(page, levels(-13, -60));
      assert.equal(await status.textContent(), '', 'updates are not announced');
      // Tab order: the preset bar, News, Manual, five knobs, the maker's link, the footswitch,
      // then the meters.
      await page.getByRole('button', { name: 'Out level' }).focus();
      assert.match(await status.textContent(), /^Output silent, peak silent$/);
      await page.getByRole('button', { name: 'In level' }).focus();
      await page.keyboard.press('Enter');
      assert.match(await status.textContent(), /^Input -1[23]\.\d dBFS, peak -12\.0 dBFS$/);
      const help = await page.getByRole('button', { name: 'In level' }).getAttribute('aria-describedby');
      assert.match(await page.locator(`#${help}`).textContent(), /clear the clip/);
    });

    it('draws nothing while the page is hidden and catches up when it shows', TIMEOUT, async () => {
      page = await openEditor(browser);
      await page.evaluate(() => {
        window.__frames = 0;
        const request = window.requestAnimationFrame.bind(window);
        window.requestAnimationFrame = (callback) => {
          window.__frames += 1;
          return request(callback);
        };
        window.__hidden = false;
        Object.defineProperty(document, 'hidden', { get: () => window.__hidden });
        window.__hidden = true;
        document.dispatchEvent(new Event('visibilitychange'));
      });
      for (let i = 0; i < 10; ++i) await deliver(page, levels(-10 - i, -20));
      await page.waitForTimeout(200);
      assert.equal(await page.evaluate(() => window.__frames), 0, 'no frame was asked for');
      assert.equal((await drawn(page, 'meter-in')).level, -60);
      await page.evaluate(() => {
        window.__hidden = false;
        document.dispatchEvent(new Event('visibilitychange'));
      });
      await waitDrawn(page, 'meter-in', -19);
    });
  });

  describe('accessibility and layout', () => {
    it('has no serious or critical axe findings, with news open or closed', TIMEOUT, async () => {
      const require = createRequire(import.meta.url);
      page = await openEditor(browser);
      await deliver(page, 'm kuvraV1 initDone ');
      // Evaluated, not added as a script tag, which the page's content policy refuses.
      await page.evaluate(readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8'));
      const serious = async () => {
        // No preloading: it would fetch the style sheets, which the page's policy forbids.
        const result = await page.evaluate(() => axe.run(document, { preload: false }));
        return result.violations
          .filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      };
      assert.deepEqual(await serious(), []);
      await page.getByRole('button', { name: /News/ }).click();
      assert.deepEqual(await serious(), []);
    });

    it('labels every control for a screen reader and shows keyboard focus', TIMEOUT, async () => {
      page = await openEditor(browser);
      for (const [index, name] of KNOBS.entries()) {
        const dial = knob(page, name);
        assert.equal(await dial.getAttribute('aria-valuemin'), '0');
        assert.equal(await dial.getAttribute('aria-valuemax'), index === 4 ? '200' : '100');
        assert.equal(await dial.getAttribute('aria-valuenow'), String(DEFAULTS[index]));
      }
      assert.equal(await page.getByRole('button', { name: 'Bypass', pressed: false }).count(), 1);
      // The preset bar's five controls come first, above the pedal.
      for (const name of ['Previous preset', /^Preset:/, 'Next preset', 'Save…', 'Delete']) {
        await page.keyboard.press('Tab');
        const focused = page.getByRole('button', { name, exact: typeof name === 'string' });
        assert.ok(await focused.evaluate((el) => el === document.activeElement), `${name}`);
      }
      await page.keyboard.press('Tab'); // News
      await page.keyboard.press('Tab'); // Manual
      await page.keyboard.press('Tab'); // Drive
      const ring = await knob(page, 'Drive').evaluate((el) => getComputedStyle(el).boxShadow);
      assert.notEqual(ring, 'none', 'a focused knob shows a focus ring');
    });

    it('opens links to the web in the browser, never inside the editor', TIMEOUT, async () => {
      page = await openEditor(browser);
      const links = await page.locator('a').evaluateAll((all) => all.map((a) => a.href));
      assert.ok(links.length >= 2);
      for (const href of links) assert.match(href, /^https:\/\//);
    });

    const sizes = [
      [800, 400],
      [1000, 600],
      [640, 480],
      [1400, 420],
      [420, 300],
    ];
    for (const [width, height] of sizes) {
      it(`fits ${width} x ${height} whole, in proportion, unscrolled`, TIMEOUT, async () => {
        page = await openEditor(browser, { width, height });
        const layout = await page.evaluate(() => {
          const box = (el) => el.getBoundingClientRect();
          const scroller = document.scrollingElement;
          return {
            scroll: [scroller.scrollWidth, scroller.scrollHeight],
            pedal: box(document.querySelector('.pedal')).toJSON(),
            bar: box(document.querySelector('.preset-bar')).toJSON(),
            parts: [...document.querySelectorAll('.pedal button, .pedal a, .dial, .readout')]
              .filter((el) => el.checkVisibility())
              .map((el) => box(el).toJSON()),
            barParts: [...document.querySelectorAll('.preset-bar button, .preset-status')]
              .filter((el) => el.checkVisibility())
              .map((el) => box(el).toJSON()),
          };
        });
        assert.ok(layout.scroll[0] <= width && layout.scroll[1] <= height, 'no scrolling');
        const { pedal, bar } = layout;
        assert.ok(bar.left >= 0 && bar.top >= 0, 'the preset bar starts inside the window');
        assert.ok(bar.bottom < pedal.top, 'and sits above the pedal');
        assert.ok(pedal.right <= width + 0.5 && pedal.bottom <= height + 0.5, 'which ends inside');
        // The bar takes the top of the 800 x 400 design; the pedal keeps its width and the rest.
        const scale = Math.min(width / 800, height / 400);
        const proportional = [pedal.width - 788 * scale, pedal.height - 350 * scale];
        assert.ok(proportional.every((error) => Math.abs(error) < 1), 'scaled whole');
        const within = (part, box) =>
          part.left >= box.left && part.right <= box.right &&
          part.top >= box.top && part.bottom <= box.bottom;
        for (const part of layout.parts)
          assert.ok(within(part, pedal), `control at ${JSON.stringify(part)} is clipped`);
        for (const part of layout.barParts)
          assert.ok(within(part, bar), `bar control at ${JSON.stringify(part)} is clipped`);
        // The knobs keep their size: the bar's room came out of the pedal's margins.
        const dial = layout.parts.find((part) => part.width > 100 * scale);
        assert.ok(Math.abs(dial.width - 122 * scale) < 1, `a knob is ${dial.width} wide`);
      });
    }

    it('writes screenshots at 800 x 400 and 1000 x 600', TIMEOUT, async () => {
      const folder = process.env.SCREENSHOT_DIR || join(tmpdir(), 'torvix-page-screenshots');
      mkdirSync(folder, { recursive: true });
      for (const [width, height] of [[800, 400], [1000, 600]]) {
        page = await openEditor(browser, { width, height });
        await deliver(page, 'm kuvraV1 initDone ');
        await page.screenshot({ path: join(folder, `editor-${width}x${height}.png`) });
        assert.deepEqual(page.errors, []);
        await page.close();
      }
      page = await openEditor(browser);
      await setAll(page, [72, 38, 64, 85, 120, 0]);
      await deliver(page, 'm kuvraV1 initDone ');
      await page.getByRole('button', { name: /News/ }).click();
      await page.screenshot({ path: join(folder, 'editor-news.png') });
    });
  });
});
