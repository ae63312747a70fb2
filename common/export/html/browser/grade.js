// Takes self-grading test pages through a real browser: for each page, answers its questions,
// presses "Grade the Test", accepts the closing message, reads the results page and its pictures,
// and follows "Retake Test" where asked. Prints one JSON array with a record per page on
// standard output.
//
//   node grade.js CHROMIUM PLAYWRIGHT_CORE_DIR JOB [JOB ...]
//
// A JOB is JSON: {"page": file, "answers": {...}, "retake": true}; an answer names a radio
// group with the 1-based position of the button to click, or a text field with the text to type.
// With "grade": false the page is only opened and its pictures read (a page with no grading).
// Chromium runs headless on a fresh profile, offline.
// With QUORVEL_DRIVER_TRACE set, each step's time goes to standard error.
'use strict';

const path = require('path');
const { pathToFileURL } = require('url');

const [chromiumPath, playwrightDir, ...jobs] = process.argv.slice(2);
if (!chromiumPath || !playwrightDir || jobs.length === 0) {
  process.stderr.write('usage: node grade.js CHROMIUM PLAYWRIGHT_CORE_DIR JOB [JOB ...]\n');
  process.exit(2);
}
const { chromium } = require(path.resolve(playwrightDir));

// Every wait is a bound against a hang, never a figure the page must meet: the events come far
// sooner, also on a busy machine.
const WAIT_MS = 60000;

const started = Date.now();
function trace(step) {
  if (process.env.QUORVEL_DRIVER_TRACE) process.stderr.write(`${Date.now() - started} ms ${step}\n`);
}

// The pictures of the document, once each has loaded or failed (the results document is
// never closed in this browser, so its load event never comes).
async function pictures(page) {
  await page.waitForFunction(() => Array.from(document.images).every((i) => i.complete), null, { timeout: WAIT_MS });
  return page.evaluate(() => Array.from(document.images).map((i) => ({
    src: i.getAttribute('src'), alt: i.alt, width: i.naturalWidth, height: i.naturalHeight,
    tagWidth: i.getAttribute('width'), tagHeight: i.getAttribute('height'),
  })));
}

async function run(page, { page: file, answers = {}, retake = false, grade = true }) {
  const record = { errors: [], dialogs: [] };
  const onError = (e) => record.errors.push(String(e));
  const onDialog = (d) => { record.dialogs.push(d.message()); d.accept(); };
  page.on('pageerror', onError);
  page.on('dialog', onDialog);
  trace(`open ${file}`);
  await page.goto(pathToFileURL(path.resolve(file)).href);
  record.testPictures = await pictures(page);
  trace('loaded');
  if (!grade) {
    page.off('pageerror', onError);
    page.off('dialog', onDialog);
    return record;
  }

  for (const [name, answer] of Object.entries(answers)) {
    if (typeof answer === 'number') await page.locator(`input[name="${name}"]`).nth(answer - 1).check();
    else await page.locator(`input[name="${name}"]`).fill(answer);
  }
  await page.locator('input[type="submit"][value="Grade the Test"]').click({ noWaitAfter: true });
  await page.waitForFunction(() => document.title.endsWith(' Results'), null, { timeout: WAIT_MS });
  trace('graded');
  record.results = await page.evaluate(() => document.documentElement.outerHTML);
  record.resultPictures = await pictures(page);
  trace('pictures');

  if (retake) {
    await page.getByRole('link', { name: 'Retake Test' }).click();
    await page.waitForSelector('input[value="Grade the Test"]', { timeout: WAIT_MS });
    record.retake = await page.evaluate(() => ({
      title: document.title,
      fields: document.querySelectorAll('input[type="radio"], input[type="text"]').length,
      checked: document.querySelectorAll('input:checked').length,
    }));
  }
  trace('retaken');
  page.off('pageerror', onError);
  page.off('dialog', onDialog);
  return record;
}

(async () => {
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    timeout: WAIT_MS,
    // Tests run as root, where Chromium's sandbox cannot start.
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
  });
  trace('launched');
  try {
    // One page serves every job: each starts by loading its test page afresh.
    const page = await (await browser.newContext({ offline: true })).newPage();
    page.setDefaultTimeout(WAIT_MS);
    const records = [];
    for (const job of jobs) records.push(await run(page, JSON.parse(job)));
    process.stdout.write(JSON.stringify(records));
  } finally {
    await browser.close();
  }
})().catch((e) => {
  process.stderr.write(`${e && e.stack ? e.stack : e}\n`);
  process.exit(1);
});
