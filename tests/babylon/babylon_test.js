// The one-file output of qelt-lod-mesh (NAME_lods.glb, levels tied by
// MSFT_lod) in a real engine: Babylon.js, as npm's babylonjs and
// babylonjs-loaders pin it beside this file, in headless Chromium. The page
// and the levels come from a web server of the test's own on the loopback
// address, as an application would fetch them; the loader reads the file
// whole, or level by level through range requests. For each skinned,
// animated character it checks that the loader uses MSFT_lod, that every
// level loads (coarsest first), that the finest is the one shown at the
// end, that the skeleton and the clips are there and play, and that nothing
// is logged as an error. Fails, never skips, when chromium or the packages
// are missing.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { after, before, describe, test } = require('node:test');

const support = require('../report/support.js');
const { launchBrowser } = require(path.join(process.env.QELT_REPORT_DIR, 'browser.js'));

const here = __dirname;
const pinned = JSON.parse(fs.readFileSync(path.join(here, 'package.json'), 'utf8')).dependencies;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'qelt-babylon-test-'));

// What the server serves: a URL path for each file, nothing else.
const served = new Map([
    ['/client_page.html', path.join(here, 'client_page.html')],
    ['/load_levels.js', path.join(here, 'load_levels.js')],
    ['/node_modules/babylonjs/babylon.js', path.join(here, 'node_modules/babylonjs/babylon.js')],
    ['/node_modules/babylonjs-loaders/babylonjs.loaders.min.js',
     path.join(here, 'node_modules/babylonjs-loaders/babylonjs.loaders.min.js')],
]);
const kTypes = { '.html': 'text/html', '.js': 'text/javascript', '.glb': 'model/gltf-binary' };

// Serves whole files, or one byte range of them ("Range: bytes=A-B").
function serve(request, response) {
    const name = new URL(request.url, 'http://localhost').pathname;
    if (name === '/favicon.ico') {
        response.writeHead(204).end();  // asked for by the browser itself
        return;
    }
    const file = served.get(name);
    if (!file) {
        response.writeHead(404).end();
        return;
    }
    const bytes = fs.readFileSync(file);
    const headers = { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream', 'Accept-Ranges': 'bytes' };
    const range = /^bytes=(\d+)-(\d+)$/.exec(request.headers.range || '');
    if (!range) {
        response.writeHead(200, headers).end(bytes);
        return;
    }
    const start = Number(range[1]), end = Math.min(Number(range[2]), bytes.length - 1);
    response.writeHead(206, Object.assign(headers, { 'Content-Range': `bytes ${start}-${end}/${bytes.length}` }))
        .end(bytes.subarray(start, end + 1));
}

let browser, server, origin;
const ranges = [];

before(async () => {
    for (const file of served.values())
        assert.ok(fs.existsSync(file), file + ' is missing: scripts/setup.sh installs the pinned Babylon.js');
    server = http.createServer((request, response) => {
        if (request.headers.range)
            ranges.push(request.url + ' ' + request.headers.range);
        serve(request, response);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    origin = 'http://127.0.0.1:' + server.address().port;
    browser = await launchBrowser();
});
after(async () => {
    if (browser)
        await browser.close();
    if (server)
        server.close();
    fs.rmSync(scratch, { recursive: true, force: true });
});

// The characters: the report tests' skinned, textured tube with two clips
// (its mesh node beside the skeleton, or itself the root joint), and the
// figure Blender wrote as FBX (tests/scene_read/make_fixtures.py), read into
// glTF by qelt-scene-read. Each level carries its own vertices, so that a
// loader reading ranges draws every level in turn; with --keep-vertices the
// levels share the source's vertices and keep only their indices, all in
// one buffer view, which the first range brings whole.
const tube = (dir) => support.writeSkinnedGltf(dir, 'tube', 16, 24, true).file;
const characters = [
    { name: 'a skinned glTF tube, two clips', make: tube, stem: 'tube', args: [], eachInTurn: true },
    { name: 'a skinned glTF tube whose mesh node is its root joint',
      make: (dir) => support.writeSkinnedGltf(dir, 'tube', 16, 24, true, true).file, stem: 'tube', args: [],
      eachInTurn: true },
    { name: 'the FBX figure made by Blender', make: () => path.join(process.env.QELT_SCENE_FIXTURES, 'figure.fbx'),
      stem: 'figure', args: [], eachInTurn: true },
    { name: 'the tube\'s levels as indices into its vertices (--keep-vertices)', make: tube, stem: 'tube',
      args: ['--keep-vertices'], eachInTurn: false },
];

// The JSON chunk of a .glb.
function glbJson(file) {
    const bytes = fs.readFileSync(file);
    return JSON.parse(bytes.toString('utf8', 20, 20 + bytes.readUInt32LE(12)));
}

// Writes the character's levels with qelt-lod-mesh; returns the summary's
// rows, the one file's skins and clips, and its URL on the server.
function makeLevels(character, key) {
    const dir = path.join(scratch, key);
    fs.mkdirSync(path.join(dir, 'in'), { recursive: true });
    const input = character.make(path.join(dir, 'in'));
    const run = support.runLodMesh(['--lods', '0.5,0.25,0.1', ...character.args, '-o', path.join(dir, 'lods'), input]);
    assert.equal(run.status, 0, run.stderr);
    const rows = support.parseSummary(run.stdout);
    const file = path.join(dir, 'lods', character.stem + '_lods.glb');
    assert.ok(rows.slice(1).every((row) => row.file === file), run.stdout);
    const json = glbJson(file);
    assert.equal(json.skins.length, 1);
    assert.ok(json.animations.length > 0);
    const url = '/' + key + '/' + character.stem + '_lods.glb';
    served.set(url, file);
    return { rows, url, joints: json.skins[0].joints.map((j) => json.nodes[j].name),
             clips: json.animations.map((a) => a.name) };
}

async function loadInBabylon(url, rangeRequests) {
    const page = await browser.newPage();
    const errors = [];
    page.on('console', (message) => {
        if (message.type() === 'error')
            errors.push('console: ' + message.text());
    });
    page.on('pageerror', (error) => errors.push('page: ' + String(error)));
    page.on('requestfailed', (request) => errors.push('request failed: ' + request.url()));
    await page.setViewport({ width: 640, height: 480, deviceScaleFactor: 1 });
    await page.goto(origin + '/client_page.html', { waitUntil: 'load' });
    const record = await page.evaluate((u, r) => window.loadLevels(u, r), origin + url, rangeRequests);
    await page.close();
    return { record, errors };
}

for (const [c, character] of characters.entries()) {
    describe('Babylon.js loads ' + character.name, () => {
        let levels;
        before(() => { levels = makeLevels(character, 'c' + c); });

        for (const rangeRequests of [false, true]) {
            test(rangeRequests ? 'level by level, through range requests' : 'read whole', async () => {
                const rangesBefore = ranges.length;
                const { record, errors } = await loadInBabylon(levels.url, rangeRequests);
                const { rows } = levels;
                const count = rows.length - 1;  // levels below the source
                assert.deepEqual(errors, []);
                assert.equal(record.version, pinned.babylonjs);
                assert.equal(record.plugin, 'gltf');
                assert.ok(record.extensions.includes('MSFT_lod'), record.extensions.join(' '));
                assert.equal(record.lodEnabled, true);

                // Every level of the node is made, coarsest first, and each
                // coarser one is dropped once the next is in; the loader
                // signals each level, finest last.
                const names = (k) => record.created.filter((n) => n.endsWith('_LOD' + k));
                const nodes = names(0).map((n) => n.replace(/_LOD0$/, ''));
                assert.ok(nodes.length > 0, record.created.join(' '));
                for (let k = 0; k <= count; ++k)
                    assert.deepEqual(names(k), nodes.map((n) => n + '_LOD' + k), 'level ' + k + ' made');
                const made = record.created.filter((n) => /_LOD\d+$/.test(n));
                assert.deepEqual(made, [...Array(count + 1).keys()].reverse().flatMap((k) => nodes.map((n) => n + '_LOD' + k)));
                assert.deepEqual(record.disposed, made.slice(0, count * nodes.length));
                assert.deepEqual(record.nodeLods.map((l) => l.index), [...Array(count + 1).keys()]);

                // Read level by level, the loader fetches the header, then
                // byte ranges as levels are due. Each signal finds one whole
                // level of every node on screen, its triangles those of the
                // summary's row: the next finer one each time, or, when the
                // first range brought several, never a coarser one.
                if (rangeRequests) {
                    assert.ok(ranges.length - rangesBefore >= 3, 'range requests: ' + ranges.slice(rangesBefore).join(', '));
                    let last = count + 1;
                    record.nodeLods.forEach((lod, i) => {
                        const level = Number(/_LOD(\d+)$/.exec(lod.shown[0].name)[1]);
                        assert.deepEqual(lod.shown.map((m) => m.name), nodes.map((n) => n + '_LOD' + level));
                        assert.equal(lod.shown.reduce((sum, m) => sum + m.triangles, 0), rows[level].triangles,
                                     'triangles shown at level ' + level);
                        assert.ok(lod.shown.every((m) => m.skinned), 'level ' + level + ' skinned');
                        if (character.eachInTurn)
                            assert.equal(level, count - i, 'signal ' + i);
                        assert.ok(level <= last, 'level ' + level + ' after ' + last);
                        last = level;
                    });
                    assert.ok(record.nodeLods[0].shown[0].name !== nodes[0] + '_LOD0', 'a coarser level came first');
                }

                // At the end only the finest level, the source's triangles,
                // skinned, is enabled and drawn.
                assert.deepEqual(record.shown.map((m) => m.name), nodes.map((n) => n + '_LOD0'));
                assert.ok(record.shown.every((m) => m.skinned), JSON.stringify(record.shown));
                assert.equal(record.shown.reduce((sum, m) => sum + m.triangles, 0), rows[0].triangles);
                assert.equal(record.drawnTriangles, rows[0].triangles);

                // The skeleton (a bone for every joint, and for the joints'
                // ancestors) and every clip; the first clip moves a bone and
                // the finest level is still what is drawn.
                assert.equal(record.skeletons.length, 1);
                assert.deepEqual(levels.joints.filter((j) => !record.skeletons[0].bones.includes(j)), []);
                assert.deepEqual(record.animationGroups.map((g) => g.name), levels.clips);
                assert.ok(record.animationGroups.every((g) => g.targets > 0 && g.to > g.from), JSON.stringify(record.animationGroups));
                assert.equal(record.played.playing, true);
                assert.ok(record.played.bonesMoved >= 1, JSON.stringify(record.played));
                assert.equal(record.drawnWhilePlaying, rows[0].triangles);
            });
        }
    });
}
