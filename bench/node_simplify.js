// The same request through the JavaScript API of the pinned npm
// meshoptimizer release, for comparison with the tool:
//
//   node node_simplify.js < REQUEST > RESPONSE
//
// Writes the response the tool would write and, on standard error, the
// seconds spent in the simplify call alone: "simplify_seconds S".
'use strict';

const fs = require('fs');
const path = require('path');
const url = require('url');

const SIMPLIFIER = path.join(__dirname, '..', 'meshopt', 'node_modules', 'meshoptimizer', 'meshopt_simplifier.js');
const MAGIC = Buffer.from('QELTLOD1', 'latin1');

async function main() {
	const { MeshoptSimplifier } = await import(url.pathToFileURL(SIMPLIFIER).href);
	await MeshoptSimplifier.ready;

	const buf = fs.readFileSync(0);
	if (buf.length < 36 || !buf.subarray(0, 8).equals(MAGIC)) throw new Error('not a request');
	const V = buf.readUInt32LE(12);
	const I = buf.readUInt32LE(16);
	const A = buf.readUInt32LE(20);
	const T = buf.readUInt32LE(24);
	const options = buf.readUInt32LE(28);
	const targetError = buf.readFloatLE(32);
	if (buf.length !== 36 + 4 * (3 * V + V * A + A + I)) throw new Error('request length');
	// Aligned copies of each array (the input may start at any offset).
	let at = 36;
	const take = (Type, count) => {
		const array = new Type(buf.buffer.slice(buf.byteOffset + at, buf.byteOffset + at + 4 * count));
		at += 4 * count;
		return array;
	};
	const positions = take(Float32Array, 3 * V);
	const attributes = take(Float32Array, V * A);
	const weights = Array.from(take(Float32Array, A));
	const indices = take(Uint32Array, I);
	const flags = [];
	if (options & 0x1) flags.push('LockBorder');
	if (options & 0x40) flags.push('RegularizeLight');

	const start = process.hrtime.bigint();
	const [result, error] = MeshoptSimplifier.simplifyWithAttributes(
		indices, positions, 3, attributes, A, weights, null, T, targetError, flags);
	const seconds = Number(process.hrtime.bigint() - start) / 1e9;

	const out = Buffer.alloc(20 + 4 * result.length);
	MAGIC.copy(out, 0);
	out.writeUInt32LE(1, 8);
	out.writeUInt32LE(result.length, 12);
	out.writeFloatLE(error, 16);
	Buffer.from(result.buffer, result.byteOffset, 4 * result.length).copy(out, 20);
	for (let done = 0; done < out.length; ) done += fs.writeSync(1, out, done);
	process.stderr.write('simplify_seconds ' + seconds + '\n');
}

main().catch((err) => {
	console.error('node_simplify: ' + err.message);
	process.exit(2);
});
