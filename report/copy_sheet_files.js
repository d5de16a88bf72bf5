// Gathers, at build time, what the contact sheet needs at run time into one
// folder: sheet.js and browser.js of this folder, and the npm packages
// puppeteer-core loads, found in node_modules/ as package-lock.json
// resolves them (esbuild and three serve the build only and stay out):
//   node copy_sheet_files.js DESTINATION
// The folder is made afresh, so a package the lockfile drops goes with it.
'use strict';
const fs = require('fs');
const path = require('path');

const kRunTimePackage = 'puppeteer-core';
const kScripts = ['sheet.js', 'browser.js'];

const here = __dirname;
const lock = JSON.parse(fs.readFileSync(path.join(here, 'package-lock.json'), 'utf8'));

// The lockfile key of package `name` required from the package at key
// `from` ('' for this folder): the nearest node_modules up from it that
// holds it, as node looks it up.
function resolve(from, name) {
    for (let base = from; ; ) {
        const key = (base ? base + '/' : '') + 'node_modules/' + name;
        if (lock.packages[key] && fs.existsSync(path.join(here, key)))
            return key;
        if (!base)
            return null;
        const cut = base.lastIndexOf('/node_modules/');
        base = cut < 0 ? '' : base.slice(0, cut);
    }
}

// The keys of every package the run-time package needs, itself included.
function closure() {
    const root = resolve('', kRunTimePackage);
    if (!root)
        throw new Error(kRunTimePackage + ' is not installed: run scripts/setup.sh');
    const keys = new Set([root]);
    const pending = [root];
    while (pending.length) {
        const from = pending.pop();
        const entry = lock.packages[from];
        const optional = new Set(Object.keys(entry.optionalDependencies || {}));
        for (const [name, meta] of Object.entries(entry.peerDependenciesMeta || {}))
            if (meta.optional)
                optional.add(name);
        const names = Object.keys({ ...entry.dependencies, ...entry.optionalDependencies, ...entry.peerDependencies });
        for (const name of names) {
            const key = resolve(from, name);
            if (!key) {
                // An optional package for another platform is not installed.
                if (optional.has(name))
                    continue;
                throw new Error(from + ' needs ' + name + ', which is not installed: run scripts/setup.sh');
            }
            if (!keys.has(key)) {
                keys.add(key);
                pending.push(key);
            }
        }
    }
    return [...keys].sort();
}

function copy(destination) {
    const keys = closure();
    fs.rmSync(destination, { recursive: true, force: true });
    fs.mkdirSync(destination, { recursive: true });
    for (const script of kScripts)
        fs.copyFileSync(path.join(here, script), path.join(destination, script));
    for (const key of keys) {
        // A package's own node_modules holds packages of their own keys,
        // copied when needed.
        const nested = path.join(here, key, 'node_modules');
        fs.cpSync(path.join(here, key), path.join(destination, key),
                  { recursive: true, filter: (source) => source !== nested });
    }
}

if (process.argv.length !== 3) {
    console.error('usage: node copy_sheet_files.js DESTINATION');
    process.exit(2);
}
try {
    copy(process.argv[2]);
} catch (error) {
    console.error('copy_sheet_files: ' + error.message);
    process.exit(1);
}
