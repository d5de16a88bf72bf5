// Runs the Khronos glTF validator on pairs of files and fails when a
// one-file output has an error whose code its source does not have:
//
//   node validate.js SOURCE OUTPUT [SOURCE OUTPUT ...]
//
// Prints each file's counts and its issue codes (severity: 0 error,
// 1 warning, 2 info, 3 hint).
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

async function validate(file) {
    const bytes = new Uint8Array(fs.readFileSync(file));
    return validator.validateBytes(bytes, {
        uri: path.basename(file),
        maxIssues: 0,
        externalResourceFunction: (uri) => new Promise((resolve, reject) => {
            fs.readFile(path.resolve(path.dirname(file), decodeURIComponent(uri)), (error, data) =>
                error ? reject(error.toString()) : resolve(new Uint8Array(data)));
        }),
    });
}

function codes(report, severity) {
    const found = new Map();
    for (const message of report.issues.messages)
        if (message.severity === severity)
            found.set(message.code, (found.get(message.code) || 0) + 1);
    return found;
}

function describe(file, report) {
    const issues = report.issues;
    const list = [0, 1, 2, 3].map((s) => [...codes(report, s)].map(([c, n]) => `${c} x${n}`).join(', ') || '-');
    console.log(`${path.basename(file)}: ${issues.numErrors} errors, ${issues.numWarnings} warnings, ` +
                `${issues.numInfos} infos, ${issues.numHints} hints`);
    console.log(`  errors: ${list[0]}\n  warnings: ${list[1]}\n  infos: ${list[2]}\n  hints: ${list[3]}`);
}

async function main(files) {
    if (files.length === 0 || files.length % 2 !== 0) {
        console.error('usage: node validate.js SOURCE OUTPUT [SOURCE OUTPUT ...]');
        return 2;
    }
    let failed = false;
    for (let i = 0; i < files.length; i += 2) {
        const source = await validate(files[i]);
        const output = await validate(files[i + 1]);
        describe(files[i], source);
        describe(files[i + 1], output);
        const known = codes(source, 0);
        const added = [...codes(output, 0).keys()].filter((code) => !known.has(code));
        if (added.length > 0) {
            console.log(`FAIL ${path.basename(files[i + 1])}: errors its source does not have: ${added.join(', ')}`);
            failed = true;
        }
    }
    return failed ? 1 : 0;
}

main(process.argv.slice(2)).then((status) => process.exit(status), (error) => {
    console.error(String(error));
    process.exit(2);
});
