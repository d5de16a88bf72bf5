// Headless Chromium as the sheet renderer, the browser tests and the
// benchmark start it: Debian's chromium (or $QELT_CHROMIUM), WebGL through
// SwiftShader, no network, a fresh profile removed when it closes.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

function chromiumPath() {
    return process.env.QELT_CHROMIUM || '/usr/bin/chromium';
}

const kFlags = [
    '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage', '--hide-scrollbars',
    '--mute-audio', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
];

async function launchBrowser() {
    const executablePath = chromiumPath();
    if (!fs.existsSync(executablePath))
        throw new Error('chromium not found at ' + executablePath + ' (scripts/setup.sh installs it)');
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qelt-chromium-'));
    const removeProfile = () => {
        try {
            fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 50 });
        } catch (error) {
            // A profile left in the temporary folder harms nothing.
        }
    };
    try {
        const browser = await puppeteer.launch({ executablePath, headless: true, userDataDir: profile, args: kFlags,
                                                 timeout: 60000 });
        // The profile goes once the browser's processes have ended.
        const close = browser.close.bind(browser);
        browser.close = async () => {
            try {
                await close();
            } finally {
                removeProfile();
            }
        };
        return browser;
    } catch (error) {
        removeProfile();
        throw error;
    }
}

module.exports = { chromiumPath, launchBrowser };
