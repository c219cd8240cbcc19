// The preset bar against a stand-in for the plug-in's preset store: what it lists, what it sends
// when a sound is chosen, saved or deleted, what it says when the store refuses, and how it
// works from the keyboard and reads to a screen reader.
import { describe, it, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bitsOf, deliver, launchBrowser, openEditor, recordFrom, valueOf } from './browser.mjs';
import { FACTORY, hexOf, installPresetModule, listAnswer, valuesHex } from './preset_module.mjs';

const TIMEOUT = { timeout: 60000 };
const SUITE_TIMEOUT = { timeout: 240000 };
const FACTORY_NAMES = FACTORY.map(([name]) => name);
const MINE = [
  ['zebra lead', [70, 40, 55, 90, 110, 1]],
  ['Mellow', [20, 30, 40, 100, 95, 0]],
  ['Ämbient', [5, 70, 20, 60, 100, 0]],
];

function update(index, value) {
  return `s ${index.toString(16).padStart(8, '0')} ${bitsOf(value).toString(16).padStart(8, '0')}`;
}

async function setAll(page, six) {
  for (const [index, value] of six.entries()) await deliver(page, update(index, value));
}

function settle(page) {
  return page.evaluate(() => new Promise((done) => setTimeout(done, 100)));
}

// The edits among the page's texts, as [kind, index, value].
function edits(texts) {
  return texts
    .filter((t) => /^[bse] /.test(t))
    .map((t) => {
      const [kind, index, bits] = t.split(' ');
      return [kind, parseInt(index, 16), valueOf(bits)];
    });
}

// One b and one e per parameter that differs, never Bypass: what choosing `to` from `from` sends.
function expectedEdits(from, to) {
  return to.flatMap((value, index) =>
    index === 5 || value === from[index] ? [] : [['b', index, value], ['e', index, value]],
  );
}

function bar(page) {
  return {
    button: page.getByRole('button', { name: /^Preset:/ }),
    list: page.getByRole('listbox', { name: 'Presets' }),
    prev: page.getByRole('button', { name: 'Previous preset' }),
    next: page.getByRole('button', { name: 'Next preset' }),
    save: page.getByRole('button', { name: 'Save…' }),
    remove: page.getByRole('button', { name: 'Delete', exact: true }),
    status: page.locator('#preset-status'),
    said: page.locator('#preset-said'),
    dialog: page.getByRole('dialog'),
  };
}

// The bar's name as a screen reader reads it, e.g. "Preset: Classic Lead, modified".
async function barName(page) {
  const text = await bar(page).button.evaluate((el) => {
    const mark = document.getElementById('preset-mark');
    return `${document.getElementById('preset-name').textContent}${mark.hidden ? '' : ' *'}`;
  });
  return text;
}

async function openMenu(page) {
  await bar(page).button.click();
  await page.waitForFunction(() =>
    document.activeElement.id === 'preset-list' &&
    document.querySelectorAll('[role=option]').length >= 10);
}

// The listbox's options as [group, name, disabled].
function menuEntries(page) {
  return page.locator('[role=option]').evaluateAll((all) =>
    all.map((o) => [
      document.getElementById(o.parentElement.getAttribute('aria-labelledby')).textContent,
      o.querySelector('.preset-option-name').textContent,
      o.getAttribute('aria-disabled') === 'true',
    ]),
  );
}

function activeOption(page) {
  return page.evaluate(() => {
    const id = document.getElementById('preset-list').getAttribute('aria-activedescendant');
    return id ? document.getElementById(id).querySelector('.preset-option-name').textContent : null;
  });
}

function focusedId(page) {
  return page.evaluate(() => document.activeElement.id);
}

// Waits for the list the page asks for as it opens to be answered and taken in.
function listed(page) {
  return page.waitForFunction(() => presets.list.length > 0 && presets.incoming === null);
}

describe('preset bar', SUITE_TIMEOUT, () => {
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

  async function open(folder = {}, size = undefined) {
    page = await openEditor(browser, size);
    const store = await installPresetModule(page, folder);
    return store;
  }

  describe('menu', () => {
    it('lists the factory sounds, then the musician\'s own sorted, damaged ones not choosable', TIMEOUT, async () => {
      await open({ user: MINE, damaged: ['Broken'] });
      const sent = await recordFrom(page);
      await openMenu(page);
      assert.deepEqual(await sent(), ['m prV1 list'], 'each opening reads the folder');
      assert.deepEqual(await menuEntries(page), [
        ...FACTORY_NAMES.map((name) => ['Factory', name, false]),
        ['Yours', 'Broken', true],
        ['Yours', 'Mellow', false],
        ['Yours', 'zebra lead', false],
        ['Yours', 'Ämbient', false],
      ]);
      // The factory descriptions are the options' hints, to the eye and the ear.
      const hint = await page.getByRole('option', { name: 'Bass Blend' }).evaluate((o) =>
        document.getElementById(o.getAttribute('aria-describedby')).textContent);
      assert.equal(hint, FACTORY[7][1]);
      await page.getByRole('option', { name: 'Bass Blend' }).hover();
      assert.equal(await page.locator('#preset-hint').textContent(), FACTORY[7][1]);
      // A damaged file is listed as such and never chosen, by click or key.
      const broken = page.getByRole('option', { name: 'Broken damaged' });
      assert.equal(await broken.getAttribute('aria-disabled'), 'true');
      await broken.click({ force: true });
      await page.keyboard.press('Enter');
      await settle(page);
      assert.deepEqual(await sent(), ['m prV1 list']);
      assert.ok(await bar(page).list.isVisible(), 'the menu stays open');
      assert.match(await bar(page).said.textContent(), /Broken.*damaged and cannot be loaded/);
    });

    it('reads the folder again at each opening, so another editor\'s sound appears', TIMEOUT, async () => {
      const store = await open({ user: [MINE[1]] });
      await openMenu(page);
      assert.equal((await menuEntries(page)).length, 11);
      await page.keyboard.press('Escape');
      assert.ok(await bar(page).list.isHidden());
      store.user.push(['Saved elsewhere', [1, 2, 3, 4, 5, 0]]);
      await openMenu(page);
      await page.waitForFunction(() => document.querySelectorAll('[role=option]').length === 12);
      assert.deepEqual((await menuEntries(page)).at(-1), ['Yours', 'Saved elsewhere', false]);
    });

    it('says when the folder cannot be read and lists the factory sounds all the same', TIMEOUT, async () => {
      await open({ status: 'unreadable' });
      await openMenu(page);
      assert.equal((await menuEntries(page)).length, 10);
      assert.equal(await page.locator('#preset-note').textContent(),
        'Your presets folder cannot be read: only the factory presets are listed.');
    });

    it('works from the keyboard alone, as a menu button and listbox', TIMEOUT, async () => {
      await open({ user: MINE });
      await listed(page);
      const { button, list } = bar(page);
      await page.keyboard.press('Tab'); // previous
      await page.keyboard.press('Tab'); // the preset button
      assert.equal(await focusedId(page), 'preset-button');
      assert.equal(await button.getAttribute('aria-haspopup'), 'listbox');
      assert.equal(await button.getAttribute('aria-expanded'), 'false');

      const sent = await recordFrom(page);
      await page.keyboard.press('ArrowDown');
      await page.waitForFunction(() => document.querySelectorAll('[role=option]').length === 13);
      assert.equal(await button.getAttribute('aria-expanded'), 'true');
      assert.equal(await focusedId(page), 'preset-list', 'focus moves into the list');
      assert.equal(await activeOption(page), 'Clean Boost', 'with no current sound, the first');
      const moves = [
        ['ArrowDown', 'Edge of Breakup'],
        ['End', 'Ämbient'],
        ['ArrowDown', 'Ämbient'],
        ['Home', 'Clean Boost'],
        ['ArrowUp', 'Clean Boost'],
        ['PageDown', 'Dark Blues'],
        ['m', 'Mellow'],
        ['b', 'Bass Blend'], // a second after the first letter: a new search
      ];
      for (const [key, name] of moves) {
        if (key === 'b') await page.waitForTimeout(1100);
        await page.keyboard.press(key);
        assert.equal(await activeOption(page), name, `after ${key}`);
      }
      await page.keyboard.press('Enter');
      assert.equal(await list.isVisible(), false);
      assert.equal(await focusedId(page), 'preset-button', 'focus returns to the button');
      assert.equal(await barName(page), 'Bass Blend');
      assert.equal(await bar(page).said.getAttribute('aria-live'), 'polite');
      assert.equal(await bar(page).said.textContent(), 'Bass Blend');
      assert.deepEqual(edits(await sent()), expectedEdits([50, 50, 50, 100, 100, 0], FACTORY[7][2]));

      // Opening again starts on the current sound, which the list marks selected; Escape and
      // Tab close it without choosing.
      await page.keyboard.press('Space');
      await page.waitForFunction(() => presets.active >= 0);
      assert.equal(await activeOption(page), 'Bass Blend');
      assert.equal(await page.getByRole('option', { selected: true }).textContent(), 'Bass Blend');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Escape');
      assert.equal(await list.isVisible(), false);
      assert.equal(await focusedId(page), 'preset-button');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => presets.active >= 0);
      await page.keyboard.press('Tab');
      assert.equal(await list.isVisible(), false);
      assert.equal(await barName(page), 'Bass Blend');
    });
  });

  describe('choosing', () => {
    // From live values, the sound chosen: one gesture per differing value, Bypass left alone.
    const cases = [
      { what: 'a factory sound from the defaults', live: [50, 50, 50, 100, 100, 0], pick: 'Classic Lead' },
      { what: 'a factory sound on a bypassed pedal', live: [65, 10, 60, 100, 82, 1], pick: 'Classic Lead' },
      { what: 'a sound of one\'s own stored bypassed', live: [70, 40, 55, 90, 100, 0], pick: 'zebra lead' },
      { what: 'the sound already showing', live: [20, 30, 40, 100, 95, 1], pick: 'Mellow' },
    ];
    for (const { what, live, pick } of cases) {
      it(`sends one gesture per changed value for ${what}, never Bypass`, TIMEOUT, async () => {
        await open({ user: MINE });
        await setAll(page, live);
        await openMenu(page);
        const sent = await recordFrom(page);
        await page.getByRole('option', { name: pick }).click();
        const six = [...FACTORY, ...MINE.map(([n, v]) => [n, '', v])].find(([n]) => n === pick)[2];
        assert.deepEqual(edits(await sent()), expectedEdits(live, six));
        assert.deepEqual(await page.evaluate(() => values.slice()), [...six.slice(0, 5), live[5]]);
        assert.equal(await barName(page), pick, 'named, and not marked: Bypass is not compared');
      });
    }

    it('marks the name once a value differs, and clears the mark when it is back', TIMEOUT, async () => {
      await open();
      await openMenu(page);
      await page.getByRole('option', { name: 'Dark Blues' }).click();
      assert.equal(await barName(page), 'Dark Blues');
      const drive = page.getByRole('slider', { name: 'Drive' });
      await drive.press('ArrowUp');
      assert.equal(await barName(page), 'Dark Blues *');
      assert.match(await bar(page).button.textContent(), /Dark Blues, modified/);
      await drive.press('ArrowDown');
      assert.equal(await barName(page), 'Dark Blues');
      await page.getByRole('button', { name: 'Bypass' }).click();
      assert.equal(await barName(page), 'Dark Blues', 'Bypass is no part of the sound');
      await deliver(page, update(4, 12)); // the host moves Volume
      assert.equal(await barName(page), 'Dark Blues *');
    });

    it('names a sound the host recalled, once the list is known', TIMEOUT, async () => {
      await open({ user: MINE });
      await listed(page);
      assert.equal(await barName(page), 'No preset');
      await setAll(page, [60, 30, 50, 45, 58, 1]);
      assert.equal(await barName(page), 'Bass Blend');
      await setAll(page, MINE[1][1]);
      assert.equal(await barName(page), 'Mellow');
    });

    it('steps with previous and next through a fresh list, wrapping at both ends', TIMEOUT, async () => {
      const store = await open({ user: [MINE[1]], damaged: ['Broken'] });
      await listed(page);
      const { prev, next } = bar(page);
      const steps = [
        [next, 'Clean Boost'], // nothing current: next starts at the first
        [prev, 'Mellow'], // and previous from the first wraps to the last of one's own
        [next, 'Clean Boost'], // the damaged file is skipped, and next wraps to the first
        [next, 'Edge of Breakup'],
        [prev, 'Clean Boost'],
      ];
      for (const [button, name] of steps) {
        const sent = await recordFrom(page);
        await button.click();
        await page.waitForFunction((n) => presets.current?.name === n && !presets.asking, name);
        assert.equal((await sent())[0], 'm prV1 list', 'each step reads the folder');
        assert.equal(await barName(page), name);
      }
      // A sound saved elsewhere since is stepped to as well.
      store.user.push(['Zed', [1, 2, 3, 4, 5, 0]]);
      await prev.click();
      await page.waitForFunction(() => presets.current?.name === 'Zed' && !presets.asking);
      assert.deepEqual(await page.evaluate(() => values.slice(0, 5)), [1, 2, 3, 4, 5]);
    });
  });

  describe('saving and deleting', () => {
    const now = [33, 44, 55, 66, 77, 1];

    it('saves under a new name with all six values, and takes that name', TIMEOUT, async () => {
      await open();
      await setAll(page, now);
      const { save, dialog } = bar(page);
      await save.click();
      assert.ok(await dialog.isVisible());
      assert.equal(await dialog.getAttribute('aria-modal'), 'true');
      assert.equal(await focusedId(page), 'preset-name-input');
      const sent = await recordFrom(page);
      await page.keyboard.type('Crème brûlée');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.getElementById('preset-layer').hidden);
      assert.deepEqual(await sent(), [`m prV1 save ${hexOf('Crème brûlée')} ${valuesHex(now)}`]);
      assert.equal(await barName(page), 'Crème brûlée');
      assert.equal(await bar(page).status.textContent(), 'Saved \u201cCrème brûlée\u201d.');
      assert.equal(await bar(page).status.getAttribute('role'), 'status');
      assert.equal(await focusedId(page), 'preset-save', 'focus returns to Save…');
      assert.equal(await bar(page).remove.getAttribute('aria-disabled'), 'false');
    });

    it('asks before replacing a sound of that name, and replaces only when told', TIMEOUT, async () => {
      const store = await open({ user: [['Mellow', [1, 1, 1, 1, 1, 0]]] });
      await setAll(page, now);
      const { save, dialog } = bar(page);
      await save.click();
      let sent = await recordFrom(page);
      await page.keyboard.type('mellow');
      await page.keyboard.press('Enter');
      await page.getByRole('heading', { name: 'Replace preset?' }).waitFor();
      assert.match(await dialog.textContent(), /already have a preset called \u201cmellow\u201d/);
      assert.equal(await focusedId(page), 'preset-cancel', 'the safe answer has the focus');
      await page.keyboard.press('Escape');
      assert.equal(await dialog.isVisible(), false);
      assert.deepEqual(await sent(), [`m prV1 save ${hexOf('mellow')} ${valuesHex(now)}`]);
      assert.deepEqual(store.user, [['Mellow', [1, 1, 1, 1, 1, 0]]], 'nothing was replaced');

      await save.click();
      sent = await recordFrom(page);
      await page.keyboard.type('mellow');
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: 'Replace' }).click();
      await page.waitForFunction(() => document.getElementById('preset-layer').hidden);
      assert.deepEqual(await sent(), [
        `m prV1 save ${hexOf('mellow')} ${valuesHex(now)}`,
        `m prV1 replace ${hexOf('mellow')} ${valuesHex(now)}`,
      ]);
      assert.equal(await barName(page), 'mellow');
    });

    it('deletes one of the musician\'s own only after asking, and never a factory sound', TIMEOUT, async () => {
      await open({ user: MINE });
      const { remove, dialog, status } = bar(page);
      const sent = await recordFrom(page);
      await remove.click({ force: true });
      assert.equal(await dialog.isVisible(), false);
      assert.equal(await status.textContent(), 'Choose one of your own presets to delete it.');
      await openMenu(page);
      await page.getByRole('option', { name: 'Bass Blend' }).click();
      await remove.click({ force: true });
      assert.equal(await dialog.isVisible(), false, 'a factory sound cannot be deleted');

      await openMenu(page);
      await page.getByRole('option', { name: 'Mellow' }).click();
      await remove.click();
      assert.match(await dialog.textContent(), /Delete \u201cMellow\u201d from your presets folder\?/);
      await page.getByRole('button', { name: 'Cancel' }).click();
      assert.equal(await focusedId(page), 'preset-delete');
      await remove.click();
      const before = (await sent()).length;
      await dialog.getByRole('button', { name: 'Delete' }).click();
      await page.waitForFunction(() => document.getElementById('preset-layer').hidden);
      assert.deepEqual((await sent()).slice(before), [`m prV1 delete ${hexOf('Mellow')}`]);
      assert.equal(await status.textContent(), 'Deleted \u201cMellow\u201d.');
      assert.equal(await barName(page), 'No preset');
      assert.equal(await remove.getAttribute('aria-disabled'), 'true');
    });

    it('deletes a damaged file from the menu with the Delete key, after asking', TIMEOUT, async () => {
      const store = await open({ damaged: ['Broken'] });
      await openMenu(page);
      await page.keyboard.press('End');
      assert.equal(await activeOption(page), 'Broken');
      const sent = await recordFrom(page);
      await page.keyboard.press('Delete');
      assert.match(await bar(page).dialog.textContent(), /Delete \u201cBroken\u201d/);
      await page.keyboard.press('Shift+Tab'); // round to the Delete button
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.getElementById('preset-layer').hidden);
      assert.deepEqual(await sent(), [`m prV1 delete ${hexOf('Broken')}`]);
      assert.deepEqual(store.damaged, []);
      assert.equal(await focusedId(page), 'preset-button');
    });

    // Names the page refuses before asking, with the sentence the module's reason would give.
    const badNames = [
      ['', 'empty', /cannot be empty/],
      ['   ', 'empty', /cannot be empty/],
      ['x'.repeat(65), 'long', /at most 64 characters/],
      ['a/b', 'chars', /cannot hold/],
      ['a\\b', 'chars', /cannot hold/],
      ['what?', 'chars', /cannot hold/],
      ['tab\there', 'chars', /cannot hold/],
      ['..', 'dots', /cannot start with a space, end with a dot/],
      ['name.', 'dots', /end with a dot/],
      [' lead', 'dots', /start with a space/],
      ['con', 'reserved', /reserved by Windows/],
      ['LPT9.preset', 'reserved', /reserved by Windows/],
      ['classic lead', 'factory', /factory preset's name/],
    ];
    it('refuses bad names on the page, each with its sentence, and sends nothing', TIMEOUT, async () => {
      await open();
      await listed(page);
      const sent = await recordFrom(page);
      await bar(page).save.click();
      const input = page.locator('#preset-name-input');
      for (const [name, reason, sentence] of badNames) {
        await input.fill(name);
        await input.press('Enter');
        const error = await page.locator('#preset-error').textContent();
        assert.match(error, sentence, `${JSON.stringify(name)} (${reason})`);
        assert.equal(await input.getAttribute('aria-invalid'), 'true');
      }
      // 64 characters, the last an emoji of two UTF-16 units, is within the limit.
      await input.fill(`${'y'.repeat(63)}\u{1F3B8}`);
      assert.equal(await page.locator('#preset-error').textContent(), '', 'a good name clears it');
      assert.deepEqual(await sent(), []);
      assert.equal(await page.locator('#preset-error').getAttribute('role'), 'alert');
    });

    // What the module may answer instead, and the sentence the musician reads.
    const refusals = [
      ['folder', 'Your presets folder cannot be written: nothing was changed.'],
      ['write', 'The preset could not be written, perhaps for lack of disk space: nothing was lost.'],
      ['factory', 'That is a factory preset\'s name, and factory presets cannot be replaced or deleted.'],
      ['chars', 'A preset name cannot hold / \\ < > : " | ? * or control characters.'],
      ['long', 'A preset name can be at most 64 characters long.'],
      ['empty', 'Give the preset a name: it cannot be empty or only spaces.'],
      ['dots', 'A preset name cannot start with a space, end with a dot or a space, or be "." or "..".'],
      ['reserved', 'CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 are reserved by Windows: choose another name.'],
      ['malformed', 'The plug-in did not understand the request: nothing was changed.'],
      ['missing', 'That preset is no longer in your presets folder: nothing was deleted.'],
      ['someday', 'The plug-in refused the request: nothing was changed.'],
    ];
    it('shows the module\'s refusals as sentences, in the dialog or on the bar', TIMEOUT, async () => {
      const store = await open({ user: [MINE[1]] });
      const { save, remove, dialog, status } = bar(page);
      const input = page.locator('#preset-name-input');
      for (const [reason, sentence] of refusals) {
        store.refuse = reason;
        await save.click();
        await input.fill('Fine name');
        await input.press('Enter');
        await page.waitForFunction((s) =>
          document.getElementById('preset-error').textContent === s, sentence);
        assert.ok(await dialog.isVisible(), 'the dialog stays, and the name can be mended');
        await page.keyboard.press('Escape');
      }
      // A refused delete keeps the dialog open with the sentence; the bar still names the sound.
      store.refuse = null;
      await openMenu(page);
      await page.getByRole('option', { name: 'Mellow' }).click();
      store.refuse = 'missing';
      await remove.click();
      await dialog.getByRole('button', { name: 'Delete' }).click();
      await page.waitForFunction(() => document.getElementById('preset-error').textContent !== '');
      assert.equal(await page.locator('#preset-error').textContent(), refusals[9][1]);
      // An answer that comes after the dialog was closed is told on the bar.
      store.silent = true;
      await dialog.getByRole('button', { name: 'Delete' }).click();
      await page.keyboard.press('Escape');
      await deliver(page, `m prV1 error folder ${hexOf('Mellow')}`);
      assert.equal(await status.textContent(), refusals[0][1]);
      assert.equal(await barName(page), 'Mellow');
    });

    it('keeps focus inside the dialog and leaves the editor inert while it is open', TIMEOUT, async () => {
      await open();
      await bar(page).save.focus();
      await page.keyboard.press('Enter');
      const ring = [];
      for (let i = 0; i < 4; ++i) {
        await page.keyboard.press('Tab');
        ring.push(await focusedId(page));
      }
      assert.deepEqual(ring, ['preset-confirm', 'preset-cancel', 'preset-name-input', 'preset-confirm']);
      assert.ok(await page.locator('.pedal').evaluate((el) => el.inert));
      await page.keyboard.press('Escape');
      assert.ok(!(await page.locator('.pedal').evaluate((el) => el.inert)));
      assert.equal(await focusedId(page), 'preset-save');
    });
  });

  it('ignores malformed and stray module texts, and shows names only as text', TIMEOUT, async () => {
    const hostile = '<img src=x onerror="window.__hacked=1">';
    await open({ user: [[hostile, [1, 2, 3, 4, 5, 0]]] });
    await listed(page);
    const v = valuesHex([1, 2, 3, 4, 5, 0]);
    for (const text of [
      `prV1 item U ${hexOf('stray')} - ${v}`, // no begin
      'prV1 begin',
      `prV1 item U 4 - ${v}`, // half a byte
      `prV1 item U zz - ${v}`,
      `prV1 item U ${hexOf('x')} - 1 2 3`,
      `prV1 item U ${hexOf('x')} - 1 2 3 4 5 123456789`,
      `prV1 item X ${hexOf('x')} - ${v}`,
      `prV1 item D ${hexOf('x')} - ${v}`,
      `prV1 item F ${hexOf('x')} - ${v}`,
      `prV1 item U  - ${v}`, // an empty name
      `prV1 item U ${hexOf(hostile)} - ${v}`,
      `prV1 saved ${hexOf('never asked')}`,
      'prV1 exists',
      'prV1 end ok extra',
      'prV1 end ok',
      'prV1 end ok',
    ])
      await deliver(page, `m ${text}`);
    const names = await page.evaluate(() => presets.list.map((item) => item.name));
    assert.deepEqual(names, [hostile], 'only the well-formed entry between begin and end');
    await openMenu(page);
    assert.equal(await page.getByRole('option', { name: hostile }).count(), 1);
    assert.equal(await page.locator('.preset-list img').count(), 0);
    assert.equal(await page.evaluate(() => window.__hacked), undefined);
    assert.equal(await barName(page), 'No preset');
  });

  it('accepts the module\'s upper-case hexadecimal', TIMEOUT, async () => {
    page = await openEditor(browser);
    for (const text of listAnswer({ user: [['Up', [9, 9, 9, 9, 9, 0]]] }))
      await deliver(page, `m ${text.replace(/ ([0-9a-f]+)(?= |$)/g, (m) => m.toUpperCase())}`);
    assert.deepEqual(await page.evaluate(() => presets.list.at(-1).values), [9, 9, 9, 9, 9, 0]);
    assert.equal(await page.evaluate(() => presets.list.at(-1).name), 'Up');
  });

  describe('accessibility', () => {
    const require = createRequire(import.meta.url);
    const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
    async function serious() {
      await page.evaluate(axeSource);
      const result = await page.evaluate(() => axe.run(document, { preload: false }));
      return result.violations
        .filter((v) => v.impact === 'serious' || v.impact === 'critical')
        .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
    }
    for (const size of [{ width: 800, height: 400 }, { width: 1000, height: 600 }]) {
      it(`has no serious axe findings at ${size.width} x ${size.height}, menu or dialog open`, TIMEOUT, async () => {
        await open({ user: MINE, damaged: ['Broken'] }, size);
        await listed(page);
        await deliver(page, 'm kuvraV1 initDone ');
        assert.deepEqual(await serious(), [], 'closed');
        await openMenu(page);
        assert.deepEqual(await serious(), [], 'menu open');
        await page.getByRole('option', { name: 'Mellow' }).click();
        await page.getByRole('slider', { name: 'Tone' }).press('ArrowUp');
        await bar(page).save.click();
        await page.locator('#preset-name-input').fill('');
        await page.keyboard.press('Enter');
        assert.deepEqual(await serious(), [], 'save dialog with an error');
        await page.keyboard.press('Escape');
        await bar(page).remove.click();
        assert.deepEqual(await serious(), [], 'delete dialog');
      });
    }

    it('writes screenshots of the menu and the save dialog', TIMEOUT, async () => {
      const folder = process.env.SCREENSHOT_DIR || join(tmpdir(), 'torvix-page-screenshots');
      mkdirSync(folder, { recursive: true });
      await open({ user: MINE, damaged: ['Broken'] });
      await deliver(page, 'm kuvraV1 initDone ');
      await openMenu(page);
      await page.getByRole('option', { name: 'Classic Lead' }).click();
      await page.getByRole('slider', { name: 'Drive' }).press('ArrowUp');
      await openMenu(page);
      await page.keyboard.press('ArrowDown');
      await page.screenshot({ path: join(folder, 'editor-presets-menu.png') });
      await page.keyboard.press('Escape');
      await bar(page).save.click();
      await page.keyboard.type('Lead, a little hotter?');
      await page.keyboard.press('Enter');
      await page.screenshot({ path: join(folder, 'editor-presets-save.png') });
    });
  });
});
