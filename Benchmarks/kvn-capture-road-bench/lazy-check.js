// node lazy-check.js PNG_URL CSS_WIDTH
// Counts the lazy images of a make-page.py page that a full-page screenshot shows: loads the PNG
// (served over HTTP, so that its pixels can be read) in headless Chromium and looks at the centre
// of each lazy image's box (every tenth 100 px row, an 80 px green square 20 px from the right
// edge), scaled by the PNG's width over CSS_WIDTH. Prints lazy_shown=SHOWN/TOTAL, where TOTAL
// counts the rows with a lazy image inside the PNG's height,
// and on a second line blank_rows=… the rows whose box shows no image. NODE_PATH must reach playwright-core.
const { chromium } = require('playwright-core');

(async () => {
  const [url, cssWidth] = process.argv.slice(2);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox'],
  });
  const page = await browser.newPage();
  await page.goto(url, { waitUntil: 'load' });
  const result = await page.evaluate((width) => {
    const image = document.images[0];
    const scale = image.naturalWidth / width;
    const canvas = document.createElement('canvas');
    canvas.width = 1;
    canvas.height = 1;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    let shown = 0;
    let total = 0;
    const missing = [];
    // make-page.py's rows end 50 px above the page's end, where the footer is.
    const rows = Math.floor((image.naturalHeight / scale - 50) / 100);
    for (let row = 9; row < rows; row += 10) {
      const x = Math.floor((width - 60) * scale);
      const y = Math.floor((row * 100 + 50) * scale);
      context.clearRect(0, 0, 1, 1);
      context.drawImage(image, x, y, 1, 1, 0, 0, 1, 1);
      const [r, g, b] = context.getImageData(0, 0, 1, 1).data;
      total += 1;
      // The square is pure green (0, 200, 0); every row colour has red and blue of 30 or more.
      if (g > 170 && r < 16 && b < 16) shown += 1;
      else missing.push(row);
    }
    return `lazy_shown=${shown}/${total}\nblank_rows=${missing.join(',')}`;
  }, Number(cssWidth));
  console.log(result);
  await browser.close();
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
