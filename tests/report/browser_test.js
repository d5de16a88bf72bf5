// The LOD report in a real browser: qelt-lod-mesh writes the report and the
// sheet of the pirate and of a skinned, animated glTF character; headless
// Chromium opens each report from its file and the tests check, from the
// page and from screenshots, that every level is drawn with the summary's
// numbers, that the display modes and the animation work, and that the
// sheet's picture has every view. Exits 77 (skipped) without chromium.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { after, before, describe, test } = require('node:test');
const { pathToFileURL } = require('url');

const support = require('./support.js');
const { chromiumPath, launchBrowser } = require(path.join(process.env.QELT_REPORT_DIR, 'browser.js'));

if (!fs.existsSync(chromiumPath())) {
    console.log('skipped: chromium not found at ' + chromiumPath() + ' (scripts/setup.sh installs it)');
    process.exit(77);
}

// The sheet's cells: a 240-pixel square view over a 24-pixel label.
const kSheetCell = 240, kSheetLabel = 24;
let browser;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'qelt-report-test-'));

before(async () => { browser = await launchBrowser(); });
after(async () => {
    await browser.close();
    fs.rmSync(scratch, { recursive: true, force: true });
});

function freshDir(name) {
    const dir = path.join(scratch, name);
    fs.mkdirSync(dir, { recursive: true });
    return dir;
}

async function openReport(html, hash) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 720, deviceScaleFactor: 1 });
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.goto(pathToFileURL(html).href + (hash || ''), { waitUntil: 'load' });
    await page.waitForFunction(() => document.documentElement.dataset.state, { timeout: 120000 });
    const state = await page.evaluate(() => window.qeltViewer.state);
    assert.equal(state.status, 'ready', state.error);
    assert.deepEqual(errors, []);
    return page;
}

async function screenshotViewports(page) {
    const rects = await page.evaluate(() => window.qeltViewer.rects());
    const image = support.decodePng(await page.screenshot({ type: 'png' }));
    return support.viewportPixels(image, rects);
}

// The fixture's clip "Bend" runs on every one of count views and keeps
// running, and it moves every view: compared at rest (time 0) and fully
// bent (0.5 of its 1 s loop), paused, so that no timing of the machine can
// land both pictures on one pose.
async function assertClipPlaysAndMoves(page, count) {
    assert.deepEqual(await page.evaluate(() => window.qeltViewer.runningClips()), Array(count).fill(['Bend']));
    const start = await page.evaluate(() => window.qeltViewer.state.time);
    await page.waitForFunction((t) => window.qeltViewer.state.time > t + 0.2, { timeout: 30000 }, start);
    await page.evaluate(() => { window.qeltViewer.setPlaying(false); window.qeltViewer.setTime(0); });
    const first = await screenshotViewports(page);
    await page.evaluate(() => window.qeltViewer.setTime(0.5));
    const second = await screenshotViewports(page);
    await page.evaluate(() => window.qeltViewer.setPlaying(true));
    first.forEach((p, i) => assert.ok(support.changedPixels(p, second[i]) > p.total * 0.01, 'viewport ' + i + ' moved'));
}


// Each viewport has the model in it: a fair share of its pixels is not
// background.
function assertAllDrawn(pixels, what) {
    pixels.forEach((p, i) => assert.ok(p.drawn > p.total * 0.01, what + ': viewport ' + i + ' drew ' + p.drawn + ' of ' +
                                                                      p.total + ' pixels'));
}

// The page shows, and drew, what the summary printed for every level.
async function assertMatchesSummary(page, rows) {
    const shown = await page.evaluate(() => [...document.querySelectorAll('.cell')].map((cell) => ({
        label: cell.querySelector('.label').textContent,
        triangles: cell.querySelector('.triangles').textContent,
        vertices: cell.querySelector('.vertices').textContent,
        error: cell.querySelector('.error').textContent,
        errorUnits: cell.querySelector('.error-units').textContent,
        file: cell.querySelector('.file').textContent,
    })));
    const drawn = await page.evaluate(() => window.qeltViewer.drawn());
    assert.equal(shown.length, rows.length);
    const digits = (text) => Number(text.replace(/[^0-9]/g, ''));
    const real = (text) => Number(/[-0-9.e]+/.exec(text.replace(/^[^0-9]*/, ''))[0]);
    rows.forEach((row, i) => {
        assert.equal(shown[i].label, i === 0 ? 'source' : 'level ' + row.level + ' (' + row.target + ')');
        assert.equal(digits(shown[i].triangles), row.triangles);
        assert.equal(digits(shown[i].vertices), row.vertices);
        assert.ok(Math.abs(real(shown[i].error) - row.error) <= 1e-3 * row.error, shown[i].error);
        assert.ok(Math.abs(real(shown[i].errorUnits) - row.errorUnits) <= 1e-3 * row.errorUnits, shown[i].errorUnits);
        assert.equal(shown[i].file, row.file);
        assert.equal(drawn[i].triangles, row.triangles, 'triangles drawn in viewport ' + i);
    });
}

async function clickMode(page, mode) {
    await page.click('.modes button[data-mode="' + mode + '"]');
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

async function assertWireframeToggles(page, rows) {
    await clickMode(page, 'solid');
    const solid = await screenshotViewports(page);
    await clickMode(page, 'wire');
    const wire = await screenshotViewports(page);
    const drawn = await page.evaluate(() => window.qeltViewer.drawn());
    assert.equal(await page.$eval('.modes button[data-mode="wire"]', (b) => b.getAttribute('aria-pressed')), 'true');
    rows.forEach((row, i) => {
        assert.equal(drawn[i].triangles, 0);
        assert.equal(drawn[i].lines, 3 * row.triangles, 'wireframe edges of viewport ' + i);
        assert.ok(support.changedPixels(solid[i], wire[i]) > solid[i].total * 0.005, 'wireframe changed viewport ' + i);
    });
    assertAllDrawn(wire, 'wireframe');
    await clickMode(page, 'textured');
    const back = await page.evaluate(() => window.qeltViewer.drawn());
    rows.forEach((row, i) => assert.equal(back[i].triangles, row.triangles));
}

// The sheet: a column per model, front views over three-quarter views,
// every one drawn, labelled with its triangle count.
async function assertSheet(png, html, rows) {
    const image = support.decodePng(fs.readFileSync(png));
    assert.equal(image.width, kSheetCell * rows.length);
    assert.equal(image.height, 2 * (kSheetCell + kSheetLabel));
    const cellHeight = kSheetCell + kSheetLabel;
    const rects = [];
    for (let row = 0; row < 2; ++row)
        for (let column = 0; column < rows.length; ++column)
            rects.push({ left: column * kSheetCell, top: row * cellHeight, width: kSheetCell, height: kSheetCell });
    assertAllDrawn(support.viewportPixels(image, rects), 'sheet');
    const page = await openReport(html, '#sheet');
    const labels = await page.evaluate(() => [...document.querySelectorAll('.cell')].map((cell) => ({
        view: cell.dataset.view, label: cell.querySelector('.label').textContent,
        triangles: Number(cell.querySelector('.triangles').dataset.value),
        text: cell.querySelector('.triangles').textContent })));
    await page.close();
    assert.equal(labels.length, 2 * rows.length);
    labels.forEach((label, i) => {
        const row = rows[i % rows.length];
        assert.equal(label.view, i < rows.length ? 'front' : 'three-quarter');
        assert.equal(label.triangles, row.triangles);
        assert.equal(label.text, row.triangles.toLocaleString('en-US') + ' triangles');
    });
}

describe('report of the pirate (OBJ)', () => {
    let dir, rows, page;
    before(async () => {
        dir = freshDir('pirate');
        const run = support.runLodMesh(['--separate', '--lods', '0.5,0.25,0.1', '-o', path.join(dir, 'lods'), '--report',
                                        path.join(dir, 'pirate.html'), '--sheet', path.join(dir, 'pirate.png'),
                                        process.env.QELT_PIRATE_OBJ]);
        assert.equal(run.status, 0, run.stderr);
        rows = support.parseSummary(run.stdout);
        assert.equal(rows.length, 4);
        page = await openReport(path.join(dir, 'pirate.html'));
    });
    after(() => page.close());

    test('every level is drawn, with the counts and errors of the summary', async () => {
        assertAllDrawn(await screenshotViewports(page), 'pirate');
        await assertMatchesSummary(page, rows);
        const manifest = support.reportManifest(fs.readFileSync(path.join(dir, 'pirate.html'), 'utf8'));
        // The material library ships beside it: the source and every level
        // (which names the copy beside it) have it in the page.
        assert.deepEqual(manifest.notes, []);
        for (const model of manifest.models) {
            assert.deepEqual(model.mtl, ['pirate.mtl'], model.label);
            assert.ok(model.refs['pirate.mtl'], model.label);
        }
    });

    test('the wireframe button switches every level to its edges and back', async () => {
        await assertWireframeToggles(page, rows);
    });

    test('the sheet has both views of every level', async () => {
        await assertSheet(path.join(dir, 'pirate.png'), path.join(dir, 'pirate.html'), rows);
    });
});

describe('report of a skinned, animated glTF character', () => {
    let dir, rows, page;
    before(async () => {
        dir = freshDir('skinned');
        const input = support.writeSkinnedGltf(freshDir('skinned/in'), 'tube');
        const run = support.runLodMesh(['--separate', '--lods', '0.5,0.25', '-o', path.join(dir, 'lods'), '--report',
                                        path.join(dir, 'tube.html'), '--sheet', path.join(dir, 'tube.png'), input.file]);
        assert.equal(run.status, 0, run.stderr);
        rows = support.parseSummary(run.stdout);
        assert.equal(rows[0].triangles, input.triangles);
        page = await openReport(path.join(dir, 'tube.html'));
    });
    after(() => page.close());

    test('every level is drawn, with the counts and errors of the summary', async () => {
        assertAllDrawn(await screenshotViewports(page), 'tube');
        await assertMatchesSummary(page, rows);
        const manifest = support.reportManifest(fs.readFileSync(path.join(dir, 'tube.html'), 'utf8'));
        assert.deepEqual(manifest.notes, []);
        // Each model's file and its embedded buffer, moved out of its JSON;
        // the image the source refers to, and its copy beside the levels
        // that every level refers to, each in the page once.
        assert.equal(manifest.files.length, 2 * rows.length + 2);
        manifest.models.forEach((model) => assert.deepEqual(Object.keys(model.refs).sort(),
                                                            ['checker.png', 'qelt-data-0']));
    });

    test('the first clip plays on every level at one time, and the picture moves', async () => {
        await assertClipPlaysAndMoves(page, rows.length);
        const times = await page.evaluate(() => window.qeltViewer.mixerTimes());
        assert.equal(times.length, rows.length);
        assert.ok(times.every((t) => t === times[0]), times.join(' '));
    });

    test('another clip can be picked for all levels', async () => {
        await page.select('.animation select', 'Bow');
        assert.deepEqual(await page.evaluate(() => window.qeltViewer.runningClips()), rows.map(() => ['Bow']));
    });

    test('the texture and wireframe buttons change every level', async () => {
        await page.click('.animation .play');  // pause, so that only the mode changes the picture
        assert.equal(await page.evaluate(() => window.qeltViewer.state.playing), false);
        const textured = await screenshotViewports(page);
        await clickMode(page, 'solid');
        const solid = await screenshotViewports(page);
        textured.forEach((p, i) => assert.ok(support.changedPixels(p, solid[i]) > p.drawn * 0.5,
                                             'texture off in viewport ' + i));
        await clickMode(page, 'textured');
        await assertWireframeToggles(page, rows);
    });

    test('the sheet has both views of every level', async () => {
        await assertSheet(path.join(dir, 'tube.png'), path.join(dir, 'tube.html'), rows);
    });
});

// Without --separate every level is in one file (NAME_lods.gltf or .glb,
// MSFT_lod): the page holds it once and each viewport shows its level.
describe('report of the one-file output of a skinned glTF', () => {
    let dir, rows, page;
    before(async () => {
        dir = freshDir('one-file');
        const input = support.writeSkinnedGltf(freshDir('one-file/in'), 'tube');
        const run = support.runLodMesh(['--lods', '0.5,0.25', '-o', path.join(dir, 'lods'), '--report',
                                        path.join(dir, 'tube.html'), '--sheet', path.join(dir, 'tube.png'), input.file]);
        assert.equal(run.status, 0, run.stderr);
        rows = support.parseSummary(run.stdout);
        assert.equal(rows[0].triangles, input.triangles);
        assert.ok(rows.slice(1).every((row) => row.file === path.join(dir, 'lods', 'tube_lods.gltf')), run.stdout);
        page = await openReport(path.join(dir, 'tube.html'));
    });
    after(() => page.close());

    test('every level is drawn from the one file, with the counts and errors of the summary', async () => {
        assertAllDrawn(await screenshotViewports(page), 'one file');
        await assertMatchesSummary(page, rows);
        const manifest = support.reportManifest(fs.readFileSync(path.join(dir, 'tube.html'), 'utf8'));
        assert.deepEqual(manifest.notes, []);
        assert.deepEqual(manifest.models.map((model) => model.lod), rows.map((row, i) => i));
        // The source and its buffer, the one file and its buffer, two images.
        assert.equal(manifest.files.length, 6);
        assert.ok(manifest.models.slice(2).every((model) => model.main === manifest.models[1].main));
    });

    test('the clip plays on every level, skinned', async () => {
        await assertClipPlaysAndMoves(page, rows.length);
    });

    test('the sheet has both views of every level', async () => {
        await assertSheet(path.join(dir, 'tube.png'), path.join(dir, 'tube.html'), rows);
    });
});

// A mesh node that is also a joint of its skin becomes a bone holding its
// mesh in the viewer: each level's geometry goes to that mesh.
describe('report of the one-file output of a glTF whose mesh node is a joint', () => {
    let dir, rows, page;
    before(async () => {
        dir = freshDir('joint');
        const input = support.writeSkinnedGltf(freshDir('joint/in'), 'tube', 16, 24, true, true);
        const run = support.runLodMesh(['--lods', '0.5,0.25', '-o', path.join(dir, 'lods'), '--report',
                                        path.join(dir, 'tube.html'), '--sheet', path.join(dir, 'tube.png'), input.file]);
        assert.equal(run.status, 0, run.stderr);
        rows = support.parseSummary(run.stdout);
        page = await openReport(path.join(dir, 'tube.html'));
    });
    after(() => page.close());

    test('every level is drawn, with the counts and errors of the summary', async () => {
        assertAllDrawn(await screenshotViewports(page), 'joint');
        await assertMatchesSummary(page, rows);
        await assertClipPlaysAndMoves(page, rows.length);
    });

    test('the sheet has both views of every level', async () => {
        await assertSheet(path.join(dir, 'tube.png'), path.join(dir, 'tube.html'), rows);
    });
});

describe('report of a binary glTF (.glb)', () => {
    for (const separate of [true, false]) {
        test('every level is drawn, with the counts and errors of the summary' +
             (separate ? ' (a file per level)' : ' (one file)'), async () => {
            const dir = freshDir('binary-' + separate);
            const input = support.writeSkinnedGltf(freshDir('binary-' + separate + '/in'), 'tube', 16, 24, true);
            const html = path.join(dir, 'tube.html');
            const run = support.runLodMesh([...(separate ? ['--separate'] : []), '--lods', '0.5,0.25', '-o',
                                            path.join(dir, 'lods'), '--report', html, input.file]);
            assert.equal(run.status, 0, run.stderr);
            const rows = support.parseSummary(run.stdout);
            assert.equal(rows[1].file, path.join(dir, 'lods', separate ? 'tube_lod1.glb' : 'tube_lods.glb'));
            const page = await openReport(html);
            assertAllDrawn(await screenshotViewports(page), 'glb');
            await assertMatchesSummary(page, rows);
            await page.close();
            assert.deepEqual(support.reportManifest(fs.readFileSync(html, 'utf8')).notes, []);
        });
    }
});

// A small OBJ grid with a material library, for the hostile cases.
function gridObj(library) {
    let text = 'mtllib ' + library + '\nusemtl Plain\n';
    const n = 10;
    for (let y = 0; y <= n; ++y)
        for (let x = 0; x <= n; ++x)
            text += 'v ' + x / n + ' ' + y / n + ' ' + 0.05 * Math.sin(x + 2 * y) + '\nvt ' + x / n + ' ' + y / n + '\n';
    for (let y = 0; y < n; ++y) {
        for (let x = 0; x < n; ++x) {
            const v = y * (n + 1) + x + 1, up = v + n + 1;
            text += `f ${v}/${v} ${v + 1}/${v + 1} ${up + 1}/${up + 1}\nf ${v}/${v} ${up + 1}/${up + 1} ${up}/${up}\n`;
        }
    }
    return text;
}

describe('what the report takes from the disk and puts in the page', () => {
    test('file names cannot put markup into the page', async () => {
        const dir = freshDir('names');
        const input = path.join(dir, '<img src=x onerror=window.pwned=1>.obj');
        fs.writeFileSync(input, gridObj('"><svg onload=window.pwned=2>.mtl'));
        const out = path.join(dir, 'x</script><svg onload=window.pwned=3>'.replace('/', '_'));
        const html = path.join(dir, 'names.html');
        // The sheet's page is opened from beside the picture: its name must
        // survive becoming a file URL.
        const png = path.join(dir, 'sheet #1 100%.png');
        const run = support.runLodMesh(['--separate', '--lods', '0.5', '-o', out, '--report', html, '--sheet', png, input]);
        assert.equal(run.status, 0, run.stderr);
        assert.equal(support.decodePng(fs.readFileSync(png)).width, 2 * kSheetCell);
        const page = await openReport(html);
        const seen = await page.evaluate(() => ({
            pwned: window.pwned, injected: document.querySelectorAll('img, svg, iframe').length,
            files: [...document.querySelectorAll('.file')].map((e) => e.textContent),
            title: document.title, scripts: document.scripts.length }));
        await page.close();
        assert.equal(seen.pwned, undefined);
        assert.equal(seen.injected, 0);
        assert.equal(seen.files[0], input);
        assert.equal(seen.title, 'LOD report: <img src=x onerror=window.pwned=1>.obj');
    });

    test('a material library that is not there is a note for the source and each level', async () => {
        const dir = freshDir('no-library');
        const input = path.join(dir, 'grid.obj');
        fs.writeFileSync(input, gridObj('absent.mtl'));
        const html = path.join(dir, 'grid.html');
        const run = support.runLodMesh(['--separate', '--lods', '0.5', '-o', path.join(dir, 'lods'), '--report', html, input]);
        assert.equal(run.status, 0, run.stderr);
        const manifest = support.reportManifest(fs.readFileSync(html, 'utf8'));
        assert.deepEqual(manifest.notes, [input + ': absent.mtl not found',
                                          path.join(dir, 'lods', 'grid_lod1.obj') + ': absent.mtl not found']);
        const page = await openReport(html);
        assertAllDrawn(await screenshotViewports(page), 'no-library');
        await page.close();
    });

    test('files the input may not name are left out, of the source and of the levels', async () => {
        const dir = freshDir('confined');
        const models = path.join(dir, 'models');
        fs.mkdirSync(models);
        fs.writeFileSync(path.join(dir, 'secret.png'), support.makePng(4, 4, () => [255, 0, 0]));
        fs.writeFileSync(path.join(dir, 'secret.mtl'), 'newmtl Plain\nKd 1 0 0\n');
        fs.writeFileSync(path.join(models, 'good.png'), support.makePng(4, 4, () => [0, 255, 0]));
        fs.symlinkSync(path.join(dir, 'secret.png'), path.join(models, 'link.png'));
        fs.writeFileSync(path.join(models, 'grid.mtl'), 'newmtl Plain\nmap_Kd -s 1 1 1 good.png\nmap_Ks ../secret.png\n' +
                         'map_Ke link.png\nnorm ' + path.join(dir, 'secret.png') + '\nmap_d missing.png\n');
        const input = path.join(models, 'grid.obj');
        fs.writeFileSync(input, gridObj('grid.mtl'));
        // A file of the name a refused texture had, where the level is: the
        // level does not name it, so neither the copy nor the page has it.
        fs.mkdirSync(path.join(dir, 'lods'));
        fs.writeFileSync(path.join(dir, 'lods', 'link.png'), support.makePng(4, 4, () => [255, 0, 0]));
        const html = path.join(dir, 'grid.html');
        const run = support.runLodMesh(['--separate', '--lods', '0.5', '-o', path.join(dir, 'lods'), '--report', html, input]);
        assert.equal(run.status, 0, run.stderr);
        const manifest = support.reportManifest(fs.readFileSync(html, 'utf8'));
        assert.deepEqual(Object.keys(manifest.models[0].refs).sort(), ['good.png', 'grid.mtl']);
        // The level refers to the copies of the library and texture beside it.
        assert.deepEqual(Object.keys(manifest.models[1].refs).sort(), ['good.png', 'grid.mtl']);
        // The source's obj, library and texture, the level's obj and the
        // copies of the library and texture beside it.
        assert.equal(manifest.files.length, 6);
        const notes = manifest.notes.filter((note) => note.startsWith(input + ':') || note.startsWith(models + '/grid.mtl:'));
        assert.deepEqual(notes.sort(), [
            models + '/grid.mtl: ' + path.join(dir, 'secret.png') + ' left out (not a relative path)',
            models + '/grid.mtl: ../secret.png left out (outside the folders of the models)',
            models + '/grid.mtl: link.png left out (outside the folders of the models)',
            models + '/grid.mtl: missing.png not found',
        ].sort());
        // The copied library keeps the refused names only as comments.
        const copy = fs.readFileSync(path.join(dir, 'lods', 'grid.mtl'), 'utf8');
        assert.match(copy, /^map_Kd -s 1 1 1 good\.png$/m);
        assert.doesNotMatch(copy, /^[^#].*(secret|link|missing)/m);
        assert.ok(!manifest.notes.some((note) => note.startsWith(path.join(dir, 'lods'))), manifest.notes.join('\n'));
        const page = await openReport(html);
        assertAllDrawn(await screenshotViewports(page), 'grid');
        await page.close();
    });
});

// Each failure: exit status 2, the one line on stderr, nothing on stdout,
// and nothing left behind: no levels, no report, no temporary file.
describe('failures of --report and --sheet through qelt-lod-mesh', () => {
    const cases = [
        { name: 'a report in a folder that does not exist', args: (d) => ['--report', d + '/none/r.html'],
          message: (d) => 'cannot write ' + d + '/none/r.html: No such file or directory' },
        { name: 'a report over a folder', args: (d) => ['--report', d + '/taken'], setup: (d) => fs.mkdirSync(d + '/taken'),
          message: (d) => d + '/taken exists and is not a regular file', keep: ['taken'] },
        { name: 'no chromium for the sheet', args: (d) => ['--report', d + '/r.html', '--sheet', d + '/s.png'],
          env: { QELT_CHROMIUM: '/nonexistent/chromium' },
          message: (d) => 'cannot render ' + d + '/s.png: chromium not found at /nonexistent/chromium (scripts/setup.sh installs it)' },
        { name: 'no node for the sheet', args: (d) => ['--sheet', d + '/s.png'], env: { PATH: '/nonexistent' },
          message: (d) => 'cannot render ' + d + '/s.png: cannot run node: No such file or directory' },
        { name: 'an empty report name', args: () => ['--report='], message: () => '--report needs a file name' },
        { name: 'a sheet without a name', args: () => ['--sheet'], last: true, message: () => '--sheet needs a value' },
    ];
    for (const c of cases) {
        test(c.name, () => {
            const dir = freshDir('failure-' + c.name.replace(/[^a-z]+/g, '-'));
            if (c.setup)
                c.setup(dir);
            const input = path.join(dir, 'grid.obj');
            fs.writeFileSync(input, gridObj('grid.mtl'));
            const levels = ['--lods', '0.5', '-o', path.join(dir, 'lods')];
            const args = c.last ? [...levels, input, ...c.args(dir)] : [...levels, ...c.args(dir), input];
            const run = support.runLodMesh(args, c.env);
            assert.equal(run.stderr, 'qelt-lod-mesh: ' + c.message(dir) + '\n');
            assert.equal(run.status, 2);
            assert.equal(run.stdout, '');
            assert.deepEqual(fs.readdirSync(dir).sort(), ['grid.obj', ...(c.keep || [])].sort());
        });
    }

    test('a report over a planted link replaces the link, not its target', () => {
        const dir = freshDir('link');
        const input = path.join(dir, 'grid.obj');
        fs.writeFileSync(input, gridObj('grid.mtl'));
        fs.writeFileSync(path.join(dir, 'victim.txt'), 'keep me');
        fs.symlinkSync(path.join(dir, 'victim.txt'), path.join(dir, 'r.html'));
        const run = support.runLodMesh(['--separate', '--lods', '0.5', '-o', dir, '--report', path.join(dir, 'r.html'), input]);
        assert.equal(run.status, 0, run.stderr);
        assert.equal(fs.readFileSync(path.join(dir, 'victim.txt'), 'utf8'), 'keep me');
        assert.ok(fs.lstatSync(path.join(dir, 'r.html')).isFile());
    });
});

// The distance view switches levels as an engine reading the file's
// MSFT_screencoverage would: zoomed in until the source shows, then out
// step by step with the mouse wheel, the level follows the coverage, one
// level after the other, and its error at the view's size stays within the
// tolerance the switch points were placed for. Holding a level from the
// menu, and the side-by-side layout, still work.
describe('the report viewer switches levels by distance', () => {
    const cases = [
        { name: 'at the default tolerance (1 px on 1080 px)', args: ['--lods', '0.5,0.25,0.1'], pixels: 1 },
        // The pixels allowed go with levels chosen by screen error.
        { name: 'levels by --pixel-error 2 --screen-height 720', args: ['--pixel-error', '2', '--screen-height', '720'], pixels: 2 },
    ];
    for (const [c, testCase] of cases.entries()) {
        test(testCase.name, async () => {
            const dir = freshDir('distance-' + c);
            const input = support.writeSkinnedGltf(freshDir('distance-' + c + '/in'), 'tube');
            const html = path.join(dir, 'tube.html');
            const run = support.runLodMesh([...testCase.args, '-o', path.join(dir, 'lods'),
                                            '--report', html, input.file]);
            assert.equal(run.status, 0, run.stderr);
            const rows = support.parseSummary(run.stdout);
            const page = await openReport(html);
            const errors = [];
            page.on('console', (message) => {
                if (message.type() === 'error')
                    errors.push(message.text());
            });
            await page.click('.layouts button[data-layout="distance"]');
            await page.click('.animation .play');  // paused: only the camera changes the picture

            // The switch points the page uses are the file's.
            const lods = JSON.parse(fs.readFileSync(path.join(dir, 'lods', 'tube_lods.gltf'), 'utf8'));
            const finest = lods.nodes.find((node) => node.extensions && node.extensions.MSFT_lod);
            const hints = finest.extras.MSFT_screencoverage;
            const switching = await page.evaluate(() => window.qeltViewer.switching());
            assert.deepEqual(switching.hints.map((h) => h.toPrecision(6)), hints.map((h) => h.toPrecision(6)));
            assert.equal(switching.screen.pixel_error, testCase.pixels);
            rows.slice(1).forEach((row, i) => assert.ok(Math.abs(hints[i] - row.coverage) <= 1e-3 * row.coverage));

            const rect = await page.$eval('.distance .view', (e) => {
                const r = e.getBoundingClientRect();
                return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
            });
            await page.mouse.move(rect.x, rect.y);
            const step = async (deltaY) => {
                await page.mouse.wheel({ deltaY });
                return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(
                    () => resolve({ s: window.qeltViewer.switching(), drawn: window.qeltViewer.drawn(),
                                    label: document.querySelector('.distance .label').dataset.value,
                                    pixels: document.querySelector('.distance .pixel-error').dataset.value })))));
            };
            let seen = await step(-200);
            for (let k = 0; k < 40 && seen.s.level > 0; ++k)
                seen = await step(-200);
            assert.equal(seen.s.level, 0, 'the source shows close up');

            const levels = [0];
            for (let k = 0; k < 120 && !(seen.s.level === rows.length - 1 && seen.s.coverage < hints[rows.length - 2] / 2); ++k) {
                seen = await step(200);
                const { s } = seen;
                const why = 'step ' + k + ': ' + JSON.stringify(s);
                // The coverage is the sphere's diameter over the height the
                // view sees at the camera's distance.
                const visible = 2 * s.distance * Math.tan(s.fov * Math.PI / 360);
                assert.ok(Math.abs(s.coverage - s.diameter / visible) <= 1e-9 * s.coverage, why);
                assert.equal(s.level, hints.findIndex((h) => s.coverage >= h), why);
                assert.ok(s.level >= levels[levels.length - 1], why);
                // The summary prints the deviation to four digits.
                const share = rows[s.level].errorUnits / s.screen.diameter;
                assert.ok(Math.abs(s.pixels - share * s.coverage * s.height) <= 1e-3 * s.pixels, why);
                assert.ok(s.pixels <= testCase.pixels, why);
                assert.equal(Number(seen.label), s.level);
                assert.equal(Number(seen.pixels), s.pixels);
                assert.equal(seen.drawn[s.level].triangles, rows[s.level].triangles, why);
                if (levels[levels.length - 1] !== s.level)
                    levels.push(s.level);
            }
            assert.deepEqual(levels, rows.map((row, i) => i));

            // A level held from the menu shows at any distance, with its own
            // error at this size; back to auto, the coarsest shows again.
            await page.select('.distance select', '1');
            await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
            const held = await page.evaluate(() => ({ s: window.qeltViewer.switching(), drawn: window.qeltViewer.drawn(),
                                                      label: document.querySelector('.distance .label').textContent }));
            assert.equal(held.s.level, 1);
            assert.equal(held.s.auto, false);
            assert.equal(held.label, 'held: ' + 'level 1 (' + rows[1].target + ')');
            assert.equal(held.drawn[1].triangles, rows[1].triangles);
            await page.select('.distance select', '-1');
            seen = await step(0);
            assert.equal(seen.s.level, rows.length - 1);
            // Side by side, every level is drawn again.
            await page.click('.layouts button[data-layout="side"]');
            await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
            const drawn = await page.evaluate(() => window.qeltViewer.drawn());
            rows.forEach((row, i) => assert.equal(drawn[i].triangles, row.triangles));
            assert.deepEqual(errors, []);
            await page.close();
        });
    }
});
