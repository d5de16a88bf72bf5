// Bundles the viewer and the parts of three.js it uses into one script for
// the report page: node bundle.js OUTPUT. Also writes OUTPUT.sha256, the
// script's hash in the form the page's Content-Security-Policy names it,
// so that no other script can run in the page.
'use strict';
const esbuild = require('esbuild');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const output = process.argv[2];
if (!output) {
    console.error('usage: node bundle.js OUTPUT');
    process.exit(2);
}
const result = esbuild.buildSync({
    entryPoints: [path.join(__dirname, 'viewer', 'viewer.js')],
    bundle: true,
    minify: true,
    format: 'iife',
    target: 'chrome110',
    charset: 'utf8',
    legalComments: 'eof',
    loader: { '.css': 'text' },
    write: false,
    logLevel: 'error',
});
const code = result.outputFiles[0].text;
// The script goes inline into the page: these would end or confuse its
// script element.
if (/<\/script|<!--/i.test(code)) {
    console.error('bundle.js: the bundle contains a sequence that cannot stand inside a script element');
    process.exit(1);
}
const hash = 'sha256-' + crypto.createHash('sha256').update(code, 'utf8').digest('base64');
for (const [file, text] of [[output + '.sha256', hash], [output, code]]) {
    fs.writeFileSync(file + '.tmp', text);
    fs.renameSync(file + '.tmp', file);
}
