// Writes the WebAssembly module of the pinned npm meshoptimizer simplifier to
// the path given as the first argument.
//
// meshopt_simplifier.js keeps its module as a packed string and unpacks it
// itself before handing the bytes to WebAssembly.instantiate. Rather than
// re-implementing that unpacking here, we let the release's own code run and
// record the bytes it passes to WebAssembly.instantiate, so the output is
// exactly what the release instantiates.
'use strict';

const fs = require('fs');
const path = require('path');
const url = require('url');

async function main() {
	const out = process.argv[2];
	if (!out) {
		console.error('usage: node extract_wasm.js OUTPUT.wasm');
		process.exit(2);
	}
	const source = path.join(__dirname, 'node_modules', 'meshoptimizer', 'meshopt_simplifier.js');
	if (!fs.existsSync(source)) {
		console.error('extract_wasm: ' + source + ' is missing; run "npm ci" in ' + __dirname);
		process.exit(1);
	}

	const seen = [];
	const instantiate = WebAssembly.instantiate;
	WebAssembly.instantiate = function (bytes, imports) {
		seen.push(new Uint8Array(bytes instanceof ArrayBuffer ? bytes : bytes.buffer).slice());
		return instantiate.call(WebAssembly, bytes, imports);
	};
	const mod = await import(url.pathToFileURL(source).href);
	WebAssembly.instantiate = instantiate;
	// Waiting for readiness proves the recorded bytes form a module that
	// instantiates and runs its constructors.
	await mod.MeshoptSimplifier.ready;

	if (seen.length !== 1) {
		console.error('extract_wasm: expected one module, saw ' + seen.length);
		process.exit(1);
	}
	const wasm = seen[0];
	const magic = [0x00, 0x61, 0x73, 0x6d];
	if (wasm.length < 8 || magic.some((b, i) => wasm[i] !== b)) {
		console.error('extract_wasm: recorded bytes are not a wasm module');
		process.exit(1);
	}
	// The host wrapper calls these exports by name through the translation.
	const exports = WebAssembly.Module.exports(new WebAssembly.Module(wasm)).map((e) => e.name);
	for (const name of ['memory', '__wasm_call_ctors', 'sbrk', 'meshopt_simplifyWithAttributes', 'meshopt_simplifyWithUpdate']) {
		if (!exports.includes(name)) {
			console.error('extract_wasm: module lacks export ' + name);
			process.exit(1);
		}
	}

	// Write then rename, so an interrupted run never leaves a truncated module.
	const tmp = out + '.tmp';
	fs.writeFileSync(tmp, wasm);
	fs.renameSync(tmp, out);
}

main().catch((err) => {
	console.error('extract_wasm: ' + (err && err.stack ? err.stack : err));
	process.exit(1);
});
