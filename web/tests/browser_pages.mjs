// What the browser tests share: a browser of a profile of its own, the
// requests and problems a page shows, and which of its requests leave it.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { requireFile } from './arguments.mjs';

// The two browsers and puppeteer-core from the test's arguments (each
// missing one skips or fails the test, as requireFile says); puppeteer.
export function requireBrowsers(given) {
  requireFile(given, given.chromium, 'Chromium');
  requireFile(given, given.firefox, 'Firefox');
  requireFile(given, given['node-modules'] && path.join(given['node-modules'], 'puppeteer-core'), 'puppeteer-core');
  return createRequire(path.join(given['node-modules'], 'index.js'))('puppeteer-core');
}

// `check(browser)` in a browser started for it, `kind.launch` its options;
// the browser and its profile go when it ends.
export async function inFreshBrowser(puppeteer, kind, check) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zrvn-browser-'));
  const browser = await puppeteer.launch({ ...kind.launch, headless: true, userDataDir: profile });
  try {
    return await check(browser, kind);
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

// Every request `page` makes goes into `requests`; every error it raises,
// and with `console` every error or warning it logs, into `problems`.
export function watchPage(page, requests, problems, { console = true } = {}) {
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => problems.push(String(error)));
  if (console) {
    page.on('console', (message) => {
      if (message.type() === 'error' || message.type() === 'warning') {
        problems.push(message.text());
      }
    });
  }
}

// The requests a page made that leave it: data: and blob: URLs are bytes
// the page holds (its empty icon, an image saved, the player's worklet);
// anything else but the page's own files (`own`) would leave it.
export function requestsElsewhere(requests, own) {
  return requests.filter((url) => !own.includes(url) && !url.startsWith('blob:') && !url.startsWith('data:'));
}
