// node chromium-shot.js URL WIDTH OUT.png [SCALE]
// A full-page screenshot of URL in headless Chromium (Debian's chromium, driven by npm's
// playwright-core), viewport WIDTH x 900 at the device scale factor SCALE (default 1); prints
// seconds=… (navigation to written file) and height=…. Set CHROMIUM to another executable if
// needed; NODE_PATH must reach playwright-core.
const { chromium } = require('playwright-core');

(async () => {
  const [url, width, out, scale] = process.argv.slice(2);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox'],
  });
  const page = await browser.newPage({
    viewport: { width: Number(width), height: 900 },
    deviceScaleFactor: Number(scale || 1),
  });
  const started = process.hrtime.bigint();
  await page.goto(url, { waitUntil: 'load' });
  await page.screenshot({ path: out, fullPage: true });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const height = await page.evaluate(
    () => Math.max(document.body.scrollHeight, document.documentElement.scrollHeight));
  console.log(`seconds=${seconds.toFixed(3)} height=${height}`);
  await browser.close();
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
