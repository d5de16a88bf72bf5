// Reference side of the differential test: computes the LOD response for one
// request with the JavaScript API of the pinned npm meshoptimizer release.
//
//   node reference.js [--time] [REQUEST_FILE] > RESPONSE   (stdin when no file)
//
// With --time, also writes "simplify_seconds S" to standard error: the
// simplify call alone, as the benchmark compares it. Also used as a module
// by run.js (computeResponse).
'use strict';

const fs = require('fs');
const path = require('path');
const url = require('url');

const MAGIC = Buffer.from('QELTLOD1', 'latin1');
const VERSION = 1;
const HEADER_BYTES = 36;
// Option bits and the API's names for them.
const OPTION_NAMES = [
	[0x1, 'LockBorder'],
	[0x40, 'RegularizeLight'],
];

const SIMPLIFIER = path.join(__dirname, '..', '..', 'meshopt', 'node_modules', 'meshoptimizer', 'meshopt_simplifier.js');

// The version of the installed npm release, or null when there is none.
function installedRelease() {
	const manifest = path.join(path.dirname(SIMPLIFIER), 'package.json');
	if (!fs.existsSync(manifest)) return null;
	return JSON.parse(fs.readFileSync(manifest, 'utf8')).version || null;
}

let simplifier = null;

async function loadSimplifier() {
	if (!simplifier) {
		if (!fs.existsSync(SIMPLIFIER)) {
			throw new Error(SIMPLIFIER + ' is missing; run scripts/setup.sh');
		}
		const mod = await import(url.pathToFileURL(SIMPLIFIER).href);
		await mod.MeshoptSimplifier.ready;
		simplifier = mod.MeshoptSimplifier;
	}
	return simplifier;
}

// Decodes a request; throws on anything but a well-formed one.
function parseRequest(buf) {
	if (buf.length < HEADER_BYTES || !buf.subarray(0, 8).equals(MAGIC)) throw new Error('bad magic');
	const u32 = (at) => buf.readUInt32LE(at);
	if (u32(8) !== VERSION) throw new Error('bad version');
	const V = u32(12);
	const I = u32(16);
	const A = u32(20);
	const T = u32(24);
	const options = u32(28);
	const targetError = buf.readFloatLE(32);
	const expected = HEADER_BYTES + 4 * (3 * V + V * A + A + I);
	if (buf.length !== expected) throw new Error('length ' + buf.length + ', expected ' + expected);

	// Copy into aligned typed arrays (the buffer may start at any offset).
	const floats = (at, count) => new Float32Array(buf.buffer.slice(buf.byteOffset + at, buf.byteOffset + at + 4 * count));
	let at = HEADER_BYTES;
	const positions = floats(at, 3 * V);
	at += 12 * V;
	const attributes = floats(at, V * A);
	at += 4 * V * A;
	const weights = floats(at, A);
	at += 4 * A;
	const indices = new Uint32Array(buf.buffer.slice(buf.byteOffset + at, buf.byteOffset + at + 4 * I));
	return { V, I, A, T, options, targetError, positions, attributes, weights, indices };
}

function optionNames(options) {
	let rest = options;
	const names = [];
	for (const [bit, name] of OPTION_NAMES) {
		if (options & bit) names.push(name);
		rest &= ~bit;
	}
	if (rest !== 0) throw new Error('unknown option bits 0x' + rest.toString(16));
	return names;
}

function encodeResponse(indices, error) {
	const out = Buffer.alloc(20 + 4 * indices.length);
	MAGIC.copy(out, 0);
	out.writeUInt32LE(VERSION, 8);
	out.writeUInt32LE(indices.length, 12);
	out.writeFloatLE(error, 16);
	for (let i = 0; i < indices.length; ++i) out.writeUInt32LE(indices[i], 20 + 4 * i);
	return out;
}

// timing, when given, gets the seconds of the simplify call.
async function computeResponse(requestBytes, timing) {
	const r = parseRequest(requestBytes);
	const api = await loadSimplifier();
	const start = process.hrtime.bigint();
	const [indices, error] = api.simplifyWithAttributes(
		r.indices,
		r.positions,
		3,
		r.attributes,
		r.A,
		Array.from(r.weights),
		null,
		r.T,
		r.targetError,
		optionNames(r.options)
	);
	if (timing) timing.seconds = Number(process.hrtime.bigint() - start) / 1e9;
	return encodeResponse(indices, error);
}

async function main() {
	const args = process.argv.slice(2);
	const timed = args[0] === '--time';
	const file = timed ? args[1] : args[0];
	const request = file ? fs.readFileSync(file) : fs.readFileSync(0);
	const timing = {};
	const response = await computeResponse(request, timing);
	for (let done = 0; done < response.length; ) done += fs.writeSync(1, response, done);
	if (timed) process.stderr.write('simplify_seconds ' + timing.seconds + '\n');
}

if (require.main === module) {
	main().catch((err) => {
		console.error('reference: ' + err.message);
		process.exit(2);
	});
}

module.exports = { computeResponse, installedRelease, parseRequest, MAGIC, VERSION };
