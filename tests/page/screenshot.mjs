// Writes a picture of the editor as a fresh plug-in shows it.
// Usage: node screenshot.mjs OUT.png [WIDTHxHEIGHT]
import { mkdirSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { bitsOf, launchBrowser, openEditor, deliver } from './browser.mjs';

const bitsHex = (value) => bitsOf(value).toString(16).padStart(8, '0');

const [out, size = '800x400'] = process.argv.slice(2);
if (!out) {
  console.error('usage: node screenshot.mjs OUT.png [WIDTHxHEIGHT]');
  process.exit(2);
}
const [width, height] = size.split('x').map(Number);

const browser = await launchBrowser();
try {
  const page = await openEditor(browser, { width, height });
  // What the plug-in answers on a machine where no editor has stored anything yet.
  await deliver(page, 'm kuvraV1 initDone ');
  // A guitar playing through it: the meters show an input and an output level.
  await deliver(page, `l ${bitsHex(-14.5)} ${bitsHex(-8.2)}`);
  await page.waitForTimeout(200);
  mkdirSync(dirname(resolve(out)), { recursive: true });
  await page.screenshot({ path: out });
  console.log(`wrote ${out}`);
} finally {
  await browser.close();
}
