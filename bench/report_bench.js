// Benchmark of the LOD report: how long a report takes to open and draw in
// headless Chromium, how much the page adds over the meshes, and what the
// report and the sheet cost qelt-lod-mesh.
//   node bench/report_bench.js [QELT_LOD_MESH] [RUNS]
//   node bench/report_bench.js QELT_LOD_MESH RUNS PAGE.html... (compare
//   report pages already written, e.g. by two builds: each step's time,
//   the pages loaded in turn)
// Cases: a 125k-triangle character (the pirate, each triangle cut into 25)
// and a 100k-triangle skinned, animated glTF (a file per level, and every
// level in one file), each with four levels; the pirate itself. Prints a
// markdown table and the commands it ran.
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');

const root = path.join(__dirname, '..');
const support = require(path.join(root, 'tests', 'report', 'support.js'));
const { launchBrowser } = require(path.join(root, 'report', 'browser.js'));

const lodMesh = path.resolve(process.argv[2] || path.join(root, 'build', 'release', 'qelt-lod-mesh'));
const runs = Number(process.argv[3] || 7);
let scratch;

// The pirate with every triangle cut into k x k, shared edges cut alike, so
// the mesh stays closed where it was. Each corner attribute is interpolated
// from its own indices.
function subdividedObj(text, k) {
    const lists = { v: [], vt: [], vn: [] };
    const faces = [];
    let out = '';
    for (const line of text.split('\n')) {
        const f = line.trim().split(/\s+/);
        if (f[0] in lists)
            lists[f[0]].push(f.slice(1).map(Number));
        else if (f[0] === 'f')
            faces.push(f.slice(1).map((c) => c.split('/').map((x) => (x ? Number(x) - 1 : -1))));
        else if (f[0] === 'mtllib' || f[0] === 'usemtl' || f[0] === 'o' || f[0] === 'g')
            faces.push(line);
    }
    const made = { v: new Map(), vt: new Map(), vn: new Map() };
    const counts = { v: 0, vt: 0, vn: 0 };
    // A point of a triangle by integer weights over its corners' indices.
    const point = (kind, indices, weights) => {
        const terms = indices.map((index, i) => [index, weights[i]]).filter((t) => t[1] > 0)
            .sort((a, b) => a[0] - b[0]);
        const key = terms.map((t) => t[0] + ':' + t[1]).join(',');
        if (!made[kind].has(key)) {
            const size = lists[kind][0].length;
            const value = Array(size).fill(0);
            for (const [index, weight] of terms)
                for (let c = 0; c < size; ++c)
                    value[c] += lists[kind][index][c] * weight / k;
            out += kind + ' ' + value.map((x) => x.toFixed(6)).join(' ') + '\n';
            made[kind].set(key, ++counts[kind]);
        }
        return made[kind].get(key);
    };
    let body = '';
    for (const face of faces) {
        if (typeof face === 'string') {
            body += face + '\n';
            continue;
        }
        for (let c = 2; c < face.length; ++c) {
            const tri = [face[0], face[c - 1], face[c]];
            const corner = (i, j) => {
                const w = [k - i - j, i, j];
                return ['v', 'vt', 'vn'].map((kind, a) => (tri[0][a] >= 0 && tri[0][a] !== undefined
                    ? point(kind, tri.map((t) => t[a]), w) : '')).join('/');
            };
            for (let i = 0; i < k; ++i) {
                for (let j = 0; i + j < k; ++j) {
                    body += 'f ' + corner(i, j) + ' ' + corner(i + 1, j) + ' ' + corner(i, j + 1) + '\n';
                    if (i + j + 1 < k)
                        body += 'f ' + corner(i + 1, j) + ' ' + corner(i + 1, j + 1) + ' ' + corner(i, j + 1) + '\n';
                }
            }
        }
    }
    return out + body;
}

function run(args) {
    const start = process.hrtime.bigint();
    const result = spawnSync(lodMesh, args, { encoding: 'utf8' });
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    if (result.status !== 0)
        throw new Error(lodMesh + ' ' + args.join(' ') + ': ' + result.stderr);
    return { seconds, rows: support.parseSummary(result.stdout) };
}

// CPU time (ms) so far of a process and all its descendants: Chromium's
// browser, renderer and GPU processes. Unlike the wall time, it hardly
// grows when other work shares the cores.
function treeCpuMs(rootPid) {
    const children = new Map(), ticks = new Map();
    for (const entry of fs.readdirSync('/proc')) {
        if (!/^[0-9]+$/.test(entry))
            continue;
        let stat;
        try {
            stat = fs.readFileSync('/proc/' + entry + '/stat', 'utf8');
        } catch (error) {
            continue;  // gone meanwhile
        }
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        const ppid = Number(fields[1]);
        if (!children.has(ppid))
            children.set(ppid, []);
        children.get(ppid).push(Number(entry));
        ticks.set(Number(entry), Number(fields[11]) + Number(fields[12]));
    }
    let total = 0;
    const queue = [rootPid];
    while (queue.length) {
        const pid = queue.pop();
        total += ticks.get(pid) || 0;
        queue.push(...(children.get(pid) || []));
    }
    return total * 1000 / 100;  // USER_HZ is 100 on Linux
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function openTimes(browser, html, count = runs) {
    const times = [];
    for (let i = 0; i < count; ++i) {
        const page = await browser.newPage();
        await page.setViewport({ width: 1600, height: 900, deviceScaleFactor: 1 });
        const cpuBefore = treeCpuMs(browser.process().pid);
        const start = Date.now();
        await page.goto(pathToFileURL(html).href, { waitUntil: 'load' });
        await page.waitForFunction(() => document.documentElement.dataset.state, { timeout: 120000, polling: 10 });
        const wall = Date.now() - start;
        const cpu = treeCpuMs(browser.process().pid) - cpuBefore;
        // The page's own mark of the moment its first frame was on screen:
        // the clock read after polling would add the polling's delay and
        // whatever animation frames ran meanwhile.
        const state = await page.evaluate(() => ({ status: window.qeltViewer.state.status,
                                                   ms: window.qeltViewer.state.timings.painted,
                                                   read: performance.now() }));
        if (state.status !== 'ready')
            throw new Error(html + ' did not draw');
        times.push({ wall, page: state.ms, read: state.read, cpu,
                     steps: await page.evaluate(() => window.qeltViewer.state.timings) });
        await page.close();
    }
    return times;
}

// The pages given, loaded in turn RUNS times each: the median of each step
// the page marks (ms from navigation start).
async function comparePages(pages) {
    const browser = await launchBrowser();
    const times = pages.map(() => []);
    try {
        for (let i = 0; i < runs; ++i)
            for (let p = 0; p < pages.length; ++p)
                times[p].push(...await openTimes(browser, pages[p], 1));
    } finally {
        await browser.close();
    }
    const steps = Object.keys(times[0][0].steps);
    console.log('| page | ' + steps.join(' | ') + ' | Chromium CPU ms |');
    console.log('| --- |' + ' ---: |'.repeat(steps.length + 1));
    pages.forEach((page, p) => console.log('| ' + [page, ...steps.map((step) => median(times[p].map((t) => t.steps[step]))),
                                                  median(times[p].map((t) => t.cpu))].join(' | ') + ' |'));
    console.log('\nmedians of ' + runs + ' loads of each page, taken in turn in one headless Chromium, 1600x900; command:\n' +
                '  node bench/report_bench.js ' + process.argv.slice(2).join(' '));
}

async function main() {
    if (process.argv.length > 4)
        return comparePages(process.argv.slice(4).map((page) => path.resolve(page)));
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'qelt-report-bench-'));
    const cases = [];
    const pirate = path.join(root, 'examples', 'pirate.obj');
    const big = path.join(scratch, 'pirate125k.obj');
    fs.writeFileSync(big, subdividedObj(fs.readFileSync(pirate, 'utf8'), 5));
    const tube = support.writeSkinnedGltf(scratch, 'tube100k', 250, 200).file;
    cases.push({ name: 'pirate x25 (OBJ)', input: big, lods: '0.5,0.25,0.1,0.05' });
    cases.push({ name: 'skinned tube (glTF)', input: tube, lods: '0.5,0.25,0.1,0.05' });
    cases.push({ name: 'skinned tube (glTF, one file)', input: tube, lods: '0.5,0.25,0.1,0.05', oneFile: true });
    cases.push({ name: 'pirate (OBJ)', input: pirate, lods: '0.5,0.25,0.1' });

    // The fixed part of every sheet: starting and closing the browser.
    const starts = [];
    for (let i = 0; i < 3; ++i) {
        const start = Date.now();
        const bare = await launchBrowser();
        await (await bare.newPage()).close();
        await bare.close();
        starts.push((Date.now() - start) / 1000);
    }
    const browser = await launchBrowser();
    const lines = [];
    const commands = [];
    try {
        for (const c of cases) {
            const out = path.join(scratch, 'out-' + path.basename(c.input) + (c.oneFile ? '-one' : ''));
            const html = out + '.html', png = out + '.png';
            const base = ['--lods', c.lods, ...(c.oneFile ? [] : ['--separate']), '--force', '-o', out];
            const plain = [], report = [], sheet = [];
            for (let i = 0; i < 3; ++i) {
                plain.push(run([...base, c.input]).seconds);
                report.push(run([...base, '--report', html, c.input]).seconds);
            }
            const last = run([...base, '--sheet', png, c.input]);
            sheet.push(last.seconds);
            commands.push(lodMesh + ' ' + [...base, '--report', html, c.input].join(' '));
            const meshBytes = [...new Set(last.rows.map((row) => row.file))]
                .reduce((sum, file) => sum + fs.statSync(file).size, 0) +
                (c.input === tube ? fs.statSync(path.join(scratch, 'checker.png')).size : 0);
            const htmlBytes = fs.statSync(html).size;
            const times = await openTimes(browser, html);
            const source = last.rows[0];
            lines.push('| ' + [c.name, source.triangles.toLocaleString('en-US'), last.rows.length - 1,
                               (meshBytes / 1e6).toFixed(2), (htmlBytes / 1e6).toFixed(2),
                               ((htmlBytes - meshBytes) / 1e6).toFixed(2),
                               (median(report) - median(plain)).toFixed(2), (median(sheet) - median(plain)).toFixed(2),
                               median(times.map((t) => t.page)).toFixed(0),
                               Math.min(...times.map((t) => t.page)).toFixed(0) + '–' +
                                   Math.max(...times.map((t) => t.page)).toFixed(0),
                               median(times.map((t) => t.read)).toFixed(0),
                               median(times.map((t) => t.wall)).toFixed(0),
                               median(times.map((t) => t.cpu)).toFixed(0)].join(' | ') + ' |');
        }
    } finally {
        await browser.close();
        fs.rmSync(scratch, { recursive: true, force: true });
    }
    console.log('| case | source triangles | levels | meshes MB | HTML MB | HTML − meshes MB | report s | sheet s | ' +
                'open→drawn ms (median) | min–max | open→read ms | goto→drawn wall ms | Chromium CPU ms |');
    console.log('| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |');
    for (const line of lines)
        console.log(line);
    console.log('\nopen→drawn: the page\'s clock (from navigation start) when its first frame is on screen and it ' +
                'reports itself drawn, ' +
                runs + ' loads each in one running headless Chromium (SwiftShader WebGL), 1600x900 window.');
    console.log('Chromium start, one page, close (the fixed cost of a sheet): ' + median(starts).toFixed(2) +
                ' s (median of 3).');
    console.log('open→read: the page\'s clock when the benchmark, polling every 10 ms, has seen it drawn and reads ' +
                'it (what earlier runs reported as open→drawn).');
    console.log('Chromium CPU ms: user + system time of all its processes from goto to drawn (median).');
    console.log('report s, sheet s: qelt-lod-mesh with --report or --sheet minus without (medians of 3; sheet: one run).');
    console.log('commands:\n  node bench/report_bench.js ' + (process.argv.slice(2).join(' ') || '') + '\n  ' +
                commands.join('\n  '));
}

if (require.main === module) {
    main().catch((error) => {
        console.error(error);
        process.exit(1);
    });
}
module.exports = { subdividedObj };
