// Renders the contact sheet of a report page with headless Chromium:
//   node sheet.js REPORT.html OUTPUT.png
// The page is opened from its file in sheet mode; it may load nothing but
// itself and what it makes in memory. On failure one line on stderr says
// why, and the exit status is 1.
'use strict';
const fs = require('fs');
const { pathToFileURL } = require('url');
const { launchBrowser } = require('./browser.js');

async function render(htmlPath, pngPath) {
    const browser = await launchBrowser();
    try {
        const page = await browser.newPage();
        await page.setViewport({ width: 800, height: 600, deviceScaleFactor: 1 });
        page.setDefaultTimeout(120000);
        // As a URL: a '#', '%' or space in the path is part of the name.
        const pageUrl = pathToFileURL(htmlPath).href;
        await page.setRequestInterception(true);
        page.on('request', (request) => {
            const url = request.url();
            const own = url.split('#')[0] === pageUrl;
            if (own || url.startsWith('data:') || url.startsWith('blob:'))
                request.continue();
            else
                request.abort();
        });
        await page.goto(pageUrl + '#sheet', { waitUntil: 'load' });
        await page.waitForFunction(() => document.documentElement.dataset.state, { timeout: 120000 });
        const state = await page.evaluate(() => window.qeltViewer.state);
        if (state.status !== 'ready')
            throw new Error(state.error || 'the page did not draw');
        const grid = await page.evaluate(() => {
            const r = document.querySelector('.grid').getBoundingClientRect();
            return { width: Math.ceil(r.width), height: Math.ceil(r.height) };
        });
        await page.setViewport({ width: grid.width, height: grid.height, deviceScaleFactor: 1 });
        await page.evaluate(() => new Promise((resolve) => {
            window.qeltViewer.redraw();
            requestAnimationFrame(() => requestAnimationFrame(resolve));
        }));
        const png = await page.screenshot({ type: 'png', clip: { x: 0, y: 0, width: grid.width, height: grid.height } });
        fs.writeFileSync(pngPath, png);
    } finally {
        await browser.close();
    }
}

if (process.argv.length !== 4) {
    console.error('usage: node sheet.js REPORT.html OUTPUT.png');
    process.exit(2);
}
render(process.argv[2], process.argv[3]).catch((error) => {
    console.error(String(error && error.message || error).split('\n')[0]);
    process.exit(1);
});
