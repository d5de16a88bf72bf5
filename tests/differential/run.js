// Differential test: the tool's response must equal, byte for byte, the one
// computed by the JavaScript API of the same npm meshoptimizer release.
//
//   node run.js PATH_TO_TOOL_BINARY PATH_TO_pirate.obj [RELEASE]
//
// RELEASE is the meshoptimizer release the tool's backend runs (e.g. 1.3.0,
// or 1.2 for a native library); the reference must be the npm release of
// the same version, else the run is skipped with exit status 77 and the
// reason on standard output. Prints one line per case and "N passed, M
// failed"; exits 1 on any failure. Requests of failing cases are kept under
// os.tmpdir() for replay.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { computeResponse, installedRelease, MAGIC, VERSION } = require('./reference.js');

// ---- request encoding -------------------------------------------------

// mesh: { positions: Float32Array(3V), attributes: Float32Array(V*A), A,
//         weights: number[A], indices: Uint32Array(I) }
function encodeRequest(mesh, target, targetError, options) {
	const V = mesh.positions.length / 3;
	const I = mesh.indices.length;
	const A = mesh.A;
	const out = Buffer.alloc(36 + 4 * (3 * V + V * A + A + I));
	MAGIC.copy(out, 0);
	const header = [VERSION, V, I, A, target, options];
	header.forEach((value, k) => out.writeUInt32LE(value, 8 + 4 * k));
	out.writeFloatLE(targetError, 32);
	let at = 36;
	for (const f of mesh.positions) at = out.writeFloatLE(f, at);
	for (const f of mesh.attributes) at = out.writeFloatLE(f, at);
	for (const f of mesh.weights) at = out.writeFloatLE(f, at);
	for (const i of mesh.indices) at = out.writeUInt32LE(i, at);
	return out;
}

// ---- meshes -------------------------------------------------------------

// OBJ with v/vt/vn corners; corners that differ in position, uv or normal
// become separate vertices (attributes: normal xyz, uv), polygons are fanned.
function parseObj(text) {
	const v = [];
	const vt = [];
	const vn = [];
	const ids = new Map();
	const positions = [];
	const attributes = [];
	const indices = [];
	const resolve = (token, list) => {
		if (token === undefined || token === '') return -1;
		const k = parseInt(token, 10);
		return k < 0 ? list.length + k : k - 1;
	};
	const corner = (token) => {
		const [pi, ti, ni] = token.split('/');
		const p = resolve(pi, v);
		const t = resolve(ti, vt);
		const n = resolve(ni, vn);
		const key = p + '/' + t + '/' + n;
		let id = ids.get(key);
		if (id === undefined) {
			id = ids.size;
			ids.set(key, id);
			positions.push(...v[p]);
			attributes.push(...(n >= 0 ? vn[n] : [0, 0, 0]), ...(t >= 0 ? vt[t] : [0, 0]));
		}
		return id;
	};
	for (const line of text.split('\n')) {
		const f = line.trim().split(/\s+/);
		if (f[0] === 'v') v.push(f.slice(1, 4).map(Number));
		else if (f[0] === 'vt') vt.push(f.slice(1, 3).map(Number));
		else if (f[0] === 'vn') vn.push(f.slice(1, 4).map(Number));
		else if (f[0] === 'f') {
			const c = f.slice(1).map(corner);
			for (let k = 1; k + 1 < c.length; ++k) indices.push(c[0], c[k], c[k + 1]);
		}
	}
	return {
		positions: new Float32Array(positions),
		attributes: new Float32Array(attributes),
		A: 5,
		weights: [0.5, 0.5, 0.5, 1, 1],
		indices: new Uint32Array(indices),
	};
}

// n x n vertices over [0,1]^2 with a wavy height; attrs(x, y) gives the
// attributes of a vertex.
function wavyGrid(n, A, attrs, weights) {
	const positions = [];
	const attributes = [];
	const indices = [];
	for (let j = 0; j < n; ++j) {
		for (let i = 0; i < n; ++i) {
			const x = i / (n - 1);
			const y = j / (n - 1);
			positions.push(x, y, 0.05 * Math.sin(9 * x) * Math.cos(7 * y));
			attributes.push(...attrs(x, y));
		}
	}
	for (let j = 0; j + 1 < n; ++j) {
		for (let i = 0; i + 1 < n; ++i) {
			const a = j * n + i;
			indices.push(a, a + 1, a + n, a + 1, a + n + 1, a + n);
		}
	}
	return {
		positions: new Float32Array(positions),
		attributes: new Float32Array(attributes),
		A,
		weights,
		indices: new Uint32Array(indices),
	};
}

// Closed, bumpy icosphere (shared midpoints, so no borders); attributes are
// the unit normals of the undisplaced sphere.
function bumpySphere(subdivisions) {
	const t = (1 + Math.sqrt(5)) / 2;
	let verts = [
		[-1, t, 0], [1, t, 0], [-1, -t, 0], [1, -t, 0],
		[0, -1, t], [0, 1, t], [0, -1, -t], [0, 1, -t],
		[t, 0, -1], [t, 0, 1], [-t, 0, -1], [-t, 0, 1],
	].map(unit);
	let faces = [
		[0, 11, 5], [0, 5, 1], [0, 1, 7], [0, 7, 10], [0, 10, 11],
		[1, 5, 9], [5, 11, 4], [11, 10, 2], [10, 7, 6], [7, 1, 8],
		[3, 9, 4], [3, 4, 2], [3, 2, 6], [3, 6, 8], [3, 8, 9],
		[4, 9, 5], [2, 4, 11], [6, 2, 10], [8, 6, 7], [9, 8, 1],
	];
	for (let s = 0; s < subdivisions; ++s) {
		const mid = new Map();
		const midpoint = (a, b) => {
			const key = a < b ? a + ',' + b : b + ',' + a;
			if (!mid.has(key)) {
				mid.set(key, verts.length);
				verts.push(unit(verts[a].map((c, k) => c + verts[b][k])));
			}
			return mid.get(key);
		};
		const next = [];
		for (const [a, b, c] of faces) {
			const ab = midpoint(a, b);
			const bc = midpoint(b, c);
			const ca = midpoint(c, a);
			next.push([a, ab, ca], [b, bc, ab], [c, ca, bc], [ab, bc, ca]);
		}
		faces = next;
	}
	const positions = [];
	const attributes = [];
	for (const [x, y, z] of verts) {
		const r = 1 + 0.08 * Math.sin(5 * x) * Math.sin(4 * y + 1) * Math.cos(3 * z);
		positions.push(r * x, r * y, r * z);
		attributes.push(x, y, z);
	}
	return {
		positions: new Float32Array(positions),
		attributes: new Float32Array(attributes),
		A: 3,
		weights: [1, 1, 1],
		indices: new Uint32Array(faces.flat()),
	};
}

function unit(p) {
	const l = Math.hypot(p[0], p[1], p[2]);
	return p.map((c) => c / l);
}

// ---- the table ----------------------------------------------------------

const OPTIONS = [0x0, 0x1, 0x40, 0x41];
const TARGETS = [1.0, 0.5, 0.1];
const ERRORS = [0.0, 0.01, 1.0];

function targetCount(I, fraction) {
	return Math.max(3, Math.floor((I * fraction) / 3) * 3);
}

function buildCases(pirateText) {
	const pirate = parseObj(pirateText);
	const smooth = (x, y) => [x, y, 0.5 + 0.5 * Math.sin(6 * x * y), Math.cos(4 * x)];
	// name, mesh, and which (options, target, error) to cross.
	const meshes = [
		['pirate', pirate, OPTIONS, TARGETS, ERRORS],
		// Normals weighted 0 (one of them -0.0): only position and uv count.
		['pirate uv weights only', { ...pirate, weights: [-0, 0, 0, 1, 1] }, OPTIONS, TARGETS, ERRORS],
		['grid', wavyGrid(24, 4, smooth, [1, 1, 1, 1]), OPTIONS, TARGETS, ERRORS],
		['grid some zero weights', wavyGrid(24, 4, smooth, [1, 0, 0.5, 0]), OPTIONS, TARGETS, ERRORS],
		['sphere', bumpySphere(3), OPTIONS, TARGETS, ERRORS],
		// Many vertices and the most attributes: the module's memory grows
		// many times during one call.
		[
			'big grid 32 attributes',
			wavyGrid(160, 32, (x, y) => Array.from({ length: 32 }, (_, k) => Math.sin((k + 1) * x + k * y)), Array.from({ length: 32 }, (_, k) => (k % 3) / 2)),
			[0x0, 0x41],
			[0.1],
			[0.01, 1.0],
		],
	];
	const cases = [];
	for (const [name, mesh, options, targets, errors] of meshes) {
		for (const option of options) {
			for (const fraction of targets) {
				for (const error of errors) {
					const T = targetCount(mesh.indices.length, fraction);
					cases.push({
						name: `${name} options=0x${option.toString(16)} target=${T}/${mesh.indices.length} error=${error}`,
						request: encodeRequest(mesh, T, error, option),
					});
				}
			}
		}
	}
	return cases;
}

// ---- running ------------------------------------------------------------

function firstDifference(a, b) {
	const n = Math.min(a.length, b.length);
	for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return i;
	return n;
}

function describe(response) {
	if (response.length < 20) return `${response.length} bytes`;
	return `N=${response.readUInt32LE(12)} error=${response.readFloatLE(16)}`;
}

// Versions as major.minor.patch, a missing part read as 0 (CMake packages
// may say "1.2"); false when they differ or one is unknown.
function sameRelease(a, b) {
	if (!a || !b) return false;
	const parts = (v) => {
		const p = v.split('.').map(Number);
		while (p.length < 3) p.push(0);
		return p.slice(0, 3).join('.');
	};
	return parts(a) === parts(b);
}

async function main() {
	const [tool, objPath, release] = process.argv.slice(2);
	if (!tool || !objPath) {
		console.error('usage: node run.js PATH_TO_TOOL_BINARY PATH_TO_pirate.obj [RELEASE]');
		process.exit(2);
	}
	if (!fs.existsSync(tool)) {
		console.error('run.js: no tool binary at ' + tool);
		process.exit(2);
	}
	const installed = installedRelease();
	if (release && !sameRelease(release, installed)) {
		console.log(`skipped: the tool runs meshoptimizer ${release}, and meshopt/node_modules holds ` +
			(installed ? `npm meshoptimizer ${installed}` : 'no npm meshoptimizer (run scripts/setup.sh)') +
			'; there is no reference of the same release to compare with');
		process.exit(77);
	}
	console.log(`reference: npm meshoptimizer ${installed}` + (release ? `, tool: meshoptimizer ${release}` : ''));
	const cases = buildCases(fs.readFileSync(objPath, 'utf8'));
	const keep = fs.mkdtempSync(path.join(os.tmpdir(), 'qelt-differential-'));
	let passed = 0;
	let failed = 0;
	for (const [k, c] of cases.entries()) {
		const expected = await computeResponse(c.request);
		const run = spawnSync(tool, [], { input: c.request, maxBuffer: 1 << 30 });
		let problem = null;
		if (run.error) problem = 'could not run: ' + run.error.message;
		else if (run.status !== 0) problem = `exit status ${run.status} signal ${run.signal}: ${run.stderr.toString().trim()}`;
		else if (!run.stdout.equals(expected))
			problem = `response differs at byte ${firstDifference(run.stdout, expected)}: tool ${describe(run.stdout)}, reference ${describe(expected)}`;
		if (problem) {
			failed += 1;
			const saved = path.join(keep, `case${k}.request.bin`);
			fs.writeFileSync(saved, c.request);
			console.log(`FAIL ${c.name}: ${problem} (request: ${saved})`);
		} else {
			passed += 1;
			console.log(`ok   ${c.name} (${describe(expected)})`);
		}
	}
	if (failed === 0) fs.rmSync(keep, { recursive: true, force: true });
	console.log(`${passed} passed, ${failed} failed`);
	process.exit(failed === 0 && passed > 0 ? 0 : 1);
}

main().catch((err) => {
	console.error('run.js: ' + (err && err.stack ? err.stack : err));
	process.exit(2);
});
