// Opens the editor page in Debian's Chromium with a stand-in for the plug-in's web view
// channel: it records every text the page posts and delivers texts as the plug-in would.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const PAGE_URL = pathToFileURL(join(here, '../../bundles/editor/index.html')).href;

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Runs in the page before its own scripts, in place of WebView2's window.chrome.webview.
function installWebviewStandIn() {
  const listeners = [];
  window.__posted = [];
  window.__deliver = (text) => {
    for (const listener of listeners) listener({ data: text });
  };
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage: (text) => window.__posted.push(text),
    addEventListener: (type, listener) => {
      if (type === 'message') listeners.push(listener);
    },
    removeEventListener: () => {},
  };
}

export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'torvix-page-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 800, height: 400 },
    timeout: 30000,
  });
  // Each wait is bounded, but generously: CI runs the page beside real hosts on two cores, where
  // an answer the page waits for has been seen to take over five seconds.
  context.setDefaultTimeout(15000);
  // Nothing may leave the machine: a request to anything but the bundle's own files fails.
  await context.route(/^(?!file:)/, (route) => route.abort());
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A fresh page on the editor; errors in its scripts are collected for the test to check.
export async function openEditor(browser, viewport = { width: 800, height: 400 }) {
  const page = await browser.context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') page.errors.push(message.text());
  });
  await page.setViewportSize(viewport);
  await page.addInitScript(installWebviewStandIn);
  await page.goto(PAGE_URL);
  await page.waitForFunction(() => window.__posted.length >= 2);
  return page;
}

export function posted(page) {
  return page.evaluate(() => window.__posted.slice());
}

// Everything the page posts from now on: call the returned function to read it, or its
// atLeast(n) to wait until n texts have come.
export async function recordFrom(page) {
  const start = await page.evaluate(() => window.__posted.length);
  const sent = () => page.evaluate((from) => window.__posted.slice(from), start);
  sent.atLeast = (count) =>
    page.waitForFunction(([from, n]) => window.__posted.length - from >= n, [start, count]);
  return sent;
}

export function deliver(page, text) {
  return page.evaluate((t) => window.__deliver(t), text);
}

// A value's 32-bit float pattern, as the messages carry it, and back from its hex.
export function bitsOf(value) {
  const buffer = Buffer.alloc(4);
  buffer.writeFloatBE(value);
  return buffer.readUInt32BE(0);
}

export function valueOf(hex) {
  const buffer = Buffer.alloc(4);
  buffer.writeUInt32BE(parseInt(hex, 16));
  return buffer.readFloatBE(0);
}
