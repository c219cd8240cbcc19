// The news panel against a stand-in plug-in: what the page stores through the kuvraV1
// messages, and how it settles when another editor wrote first.
import { describe, it, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openEditor, recordFrom, deliver } from './browser.mjs';

const TIMEOUT = { timeout: 60000 };
const FOLDER = 'torvix-overdrive';
const LATER = 'fffff000'; // a tag later than any release of this page
const EARLIER = '00000010';

function reply(text) {
  return `m kuvraV1 ${text}`;
}

async function init(page, { sid, news, latest } = {}) {
  if (sid !== undefined) await deliver(page, reply(`initSid ${sid}`));
  if (news !== undefined) await deliver(page, reply(`initNews ${news}`));
  if (latest !== undefined) await deliver(page, reply(`initLatest ${latest}`));
  await deliver(page, reply('initDone '));
}

function settle(page) {
  return page.evaluate(() => new Promise((done) => setTimeout(done, 100)));
}

async function openPanel(page) {
  await page.getByRole('button', { name: /^News/ }).click();
  return page.getByRole('dialog', { name: 'News' });
}

function unreadShown(page) {
  return page.locator('#news-unread').isVisible();
}

// "m kuvraV1 syncNews EXPECTED TAG TEXT" split into its parts.
function parseSyncNews(text) {
  const match = /^m kuvraV1 syncNews (-|[0-9a-f]{8}) ([0-9a-f]{8}) ([^]*)$/.exec(text);
  assert.ok(match, `not a news sync: ${JSON.stringify(text)}`);
  return { expected: match[1], tag: match[2], text: match[3] };
}

function parseSyncLatest(text) {
  const pattern = `^m kuvraV1 syncLatest ${FOLDER} (-|[0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8})$`;
  const match = new RegExp(pattern).exec(text);
  assert.ok(match, `not a latest sync: ${JSON.stringify(text)}`);
  return { expected: match[1], tag: match[2], read: match[3] };
}

describe('news panel', TIMEOUT, () => {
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

  it('on a fresh machine makes a sid and publishes its release news', async () => {
    page = await openEditor(browser);
    const sent = await recordFrom(page);
    await init(page);
    const [sid, sync, ...rest] = await sent();
    assert.match(sid, /^m kuvraV1 newSid [0-9a-f]{16}$/);
    const news = parseSyncNews(sync);
    assert.equal(news.expected, '-');
    assert.deepEqual(rest, []);
    assert.ok(await unreadShown(page), 'new news is marked unread');
    const panel = await openPanel(page);
    assert.match(await panel.textContent(), new RegExp(news.text.slice(0, 40)));
  });

  it('keeps the stored sid and newer news, and sends nothing when all is read', async () => {
    page = await openEditor(browser);
    const sent = await recordFrom(page);
    await init(page, {
      sid: '0123456789abcdef',
      news: `${LATER} Tubes are back.\nSecond line.`,
      latest: `${LATER} ${LATER}`,
    });
    await settle(page);
    assert.deepEqual(await sent(), []);
    assert.equal(await unreadShown(page), false);
    const panel = await openPanel(page);
    assert.deepEqual(await sent(), ['m kuvraV1 getNews ']);
    assert.equal(await page.locator('#news-text').innerText(), 'Tubes are back.\nSecond line.');
    assert.match(await panel.textContent(), /Read on/);
    assert.ok(await page.getByRole('button', { name: 'Mark as read' }).isDisabled());
  });

  const older = [
    { what: 'older news', stored: `${EARLIER} Old news.`, expected: EARLIER, word: 'syncNews' },
    { what: 'an empty news file', stored: '', expected: '-', word: 'syncNews' },
    { what: 'news without a tag', stored: 'hello', expected: null, word: 'syncNewsForce' },
  ];
  for (const { what, stored, expected, word } of older) {
    it(`replaces ${what} with its release news`, TIMEOUT, async () => {
      page = await openEditor(browser);
      const sent = await recordFrom(page);
      await init(page, { sid: 'abc', news: stored });
      const texts = await sent();
      assert.equal(texts.length, 1, JSON.stringify(texts));
      if (word === 'syncNews') assert.equal(parseSyncNews(texts[0]).expected, expected);
      else assert.match(texts[0], /^m kuvraV1 syncNewsForce [0-9a-f]{8} \S/);
    });
  }

  it('takes newer news from a conflict and stops', async () => {
    page = await openEditor(browser);
    await init(page, { sid: 'abc' });
    const sent = await recordFrom(page);
    await deliver(page, reply(`syncNewsConflict ${LATER} Someone else was first.`));
    await settle(page);
    assert.deepEqual(await sent(), []);
    await openPanel(page);
    assert.equal(await page.locator('#news-text').innerText(), 'Someone else was first.');
    assert.ok(await unreadShown(page));
  });

  it('offers its news again over an older conflict, and gives up after a few rounds', async () => {
    page = await openEditor(browser);
    await init(page, { sid: 'abc' });
    const sent = await recordFrom(page);
    await deliver(page, reply(`syncNewsConflict ${EARLIER} Stale.`));
    const retry = parseSyncNews((await sent())[0]);
    assert.equal(retry.expected, EARLIER);
    for (let i = 0; i < 10; ++i) await deliver(page, reply(`syncNewsConflict ${EARLIER} Stale.`));
    const count = (await sent()).length;
    await deliver(page, reply(`syncNewsConflict ${EARLIER} Stale.`));
    assert.equal((await sent()).length, count, 'a store that keeps refusing is left alone');
  });

  it('marks news as read, and settles a conflict on the folder text', async () => {
    page = await openEditor(browser);
    await init(page, { sid: 'abc', news: `${LATER} Fresh.` });
    assert.ok(await unreadShown(page));
    await openPanel(page);
    const sent = await recordFrom(page);
    const before = Math.floor(Date.now() / 1000);
    await page.getByRole('button', { name: 'Mark as read' }).click();
    const first = parseSyncLatest((await sent())[0]);
    assert.deepEqual([first.expected, first.read], ['-', LATER]);
    assert.ok(parseInt(first.tag, 16) >= before - 5, 'the tag tells when it was written');
    assert.equal(await unreadShown(page), false);
    assert.match(await page.locator('#news-status').textContent(), /Read on/);

    // Another instance wrote first and had read only older news: ours goes on top of it.
    await deliver(page, reply(`syncLatestConflict ${LATER} ${EARLIER}`));
    const second = parseSyncLatest((await sent())[1]);
    assert.deepEqual([second.expected, second.read], [LATER, LATER]);
    assert.ok(parseInt(second.tag, 16) > parseInt(LATER, 16), 'tags only go up');

    // It had read the same news: its text stands and nothing more is sent.
    await deliver(page, reply(`syncLatestConflict fffff100 ${LATER}`));
    await settle(page);
    assert.equal((await sent()).length, 2);
    assert.equal(await unreadShown(page), false);
  });

  it('closes with Escape and gives focus back to the News button', async () => {
    page = await openEditor(browser);
    const panel = await openPanel(page);
    await page.keyboard.press('Escape');
    assert.equal(await panel.isVisible(), false);
    const focused = await page.evaluate(() => document.activeElement.id);
    assert.equal(focused, 'news-button');
  });

  it('shows a calm empty state while the plug-in has said nothing', async () => {
    page = await openEditor(browser);
    await openPanel(page);
    assert.match(await page.locator('#news-text').textContent(), /^No news/);
    assert.equal(await page.locator('#news-date').textContent(), '');
    assert.ok(await page.getByRole('button', { name: 'Mark as read' }).isDisabled());
    assert.equal(await unreadShown(page), false);
  });

  it('shows stored text as text, whatever it holds', async () => {
    page = await openEditor(browser);
    const hostile = 'Grüße ✓ <img src=x onerror="window.__hacked=1"><b>bold</b>';
    await init(page, { sid: 'abc', news: `${LATER} ${hostile}` });
    await openPanel(page);
    assert.equal(await page.locator('#news-text').textContent(), hostile);
    assert.equal(await page.locator('#news img, #news b').count(), 0);
    assert.equal(await page.evaluate(() => window.__hacked), undefined);
  });

  it('ignores kuvraV1 texts it does not know, and other module messages', async () => {
    page = await openEditor(browser);
    const sent = await recordFrom(page);
    for (const text of [
      'm kuvraV1 getNews',
      'm kuvraV1 initDone',
      'm kuvraV1 toString x',
      'm kuvraV2 initDone ',
      'm other',
    ]) {
      await deliver(page, text);
    }
    await settle(page);
    assert.deepEqual(await sent(), []);
  });
});
