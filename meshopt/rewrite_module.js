// Rewrites the C that wasm2c 1.0.32 writes for the simplifier module so that
// gcc compiles it closer to what it makes of the library's own source,
// without changing what the module computes and without letting any
// out-of-bounds access go untrapped.
//
//   node rewrite_module.js IN.c OUT.c
//
// The build runs this on every translation of the pinned module; the output
// is never kept in the repository. Each step checks that the code has the
// shape it was written for and fails the build otherwise.
//
// 1. Memory base in locals. wasm2c reads instance->w2c_memory.data for every
//    access, and since a store into linear memory may alias the instance,
//    gcc reloads it after each store. Each function now reads the base (and,
//    with explicit bounds checks, the size) once, and again after every call
//    that may grow the memory. With guard pages the base never moves, so the
//    refresh compiles to nothing.
//
// 2. Constant offsets folded into addresses. WebAssembly computes "x + 12"
//    in 32 bits before a load, so gcc must materialise and zero-extend each
//    such address. Where an access goes through x + c with c and the access's
//    own offset adding up to less than 1024, the address becomes the 64-bit
//    (u64)x + c. The two differ only when x + c wraps past 4 GiB, where the
//    module would touch the first 1 KiB of its memory; nothing lives there
//    (the shadow stack grows down from 36,864 and never comes near it), and
//    the 64-bit address lies beyond any memory and traps.
//
// 3. Fewer forced loads. wasm2c keeps every load alive with an empty asm on
//    its value, so that a load whose value is unused still traps when out of
//    bounds; that also stops gcc from folding loads into arithmetic and from
//    vectorising. Within straight-line code (no label, branch or call
//    between, so the memory size cannot change), loads from one base value
//    at constant offsets are in bounds if the one reaching furthest is; only
//    that one keeps its asm, and it traps if any of them would.
//
// 4. fabsf and sqrtf without the NaN test. Clearing the sign bit is what
//    wasm_fabsf does for a NaN too, and SSE's sqrtss quiets a NaN operand
//    exactly as wasm_sqrtf does.
'use strict';

const fs = require('fs');

// Accesses whose constant part reaches 1 KiB or more are left as they are.
const kFoldLimit = 1024;

const kLoads = {
	i32_load: ['u32', 4], i64_load: ['u64', 8], f32_load: ['f32', 4], f64_load: ['f64', 8],
	i32_load8_s: ['s8', 1], i64_load8_s: ['s8', 1], i32_load8_u: ['u8', 1], i64_load8_u: ['u8', 1],
	i32_load16_s: ['s16', 2], i64_load16_s: ['s16', 2], i32_load16_u: ['u16', 2], i64_load16_u: ['u16', 2],
	i64_load32_s: ['s32', 4], i64_load32_u: ['u32', 4],
};
const kStores = ['i32_store', 'i64_store', 'f32_store', 'f64_store', 'i32_store8', 'i32_store16',
	'i64_store8', 'i64_store16', 'i64_store32'];

function fail(message) {
	console.error('rewrite_module: ' + message);
	process.exit(1);
}

// Replaces the one occurrence of from; fails when there is not exactly one.
function replaceOnce(text, from, to, what) {
	const first = text.indexOf(from);
	if (first < 0 || text.indexOf(from, first + 1) >= 0) fail('expected one ' + what);
	return text.slice(0, first) + to + text.slice(first + from.length);
}

// The access helpers, defined after wasm2c's own. A load is either "kept"
// (the asm holds its value, as wasm2c's loads do) or "covered" (another kept
// load of the same block traps whenever it would). With explicit bounds
// checks every access checks the cached size, and the asm is harmless.
function helpers(text) {
	const lines = [
		'',
		'/* Accesses through the memory base and size that each function keeps in',
		'   w2c_mb and w2c_ms (see QELT_REFRESH_MEMORY). */',
		'#if WABT_BIG_ENDIAN',
		'#error "the rewritten module assumes a little-endian host"',
		'#endif',
		'#if WASM_RT_MEMCHECK_SIGNAL_HANDLER',
		'#define QELT_CHECK(size, addr, n)',
		'#define QELT_REFRESH_MEMORY()',
		'#else',
		'#define QELT_CHECK(size, addr, n) \\',
		'  if (UNLIKELY((addr) + (u64)(n) > (size))) TRAP(OOB);',
		'#define QELT_REFRESH_MEMORY() \\',
		'  (w2c_mb = instance->w2c_memory.data, w2c_ms = instance->w2c_memory.size)',
		'#endif',
		'/* Floating-point values stay in SSE registers on x86-64. */',
		'#if defined(__GNUC__) && defined(__x86_64__)',
		'#define QELT_KEEP(t, v)                                                 \\',
		'  __builtin_choose_expr(__builtin_types_compatible_p(t, float) ||       \\',
		'                            __builtin_types_compatible_p(t, double),    \\',
		'                        ({ __asm__("" ::"x"(v)); }), ({ __asm__("" ::"r"(v)); }))',
		'#else',
		'#define QELT_KEEP(t, v) wasm_asm("" ::"r"(v))',
		'#endif',
		'#define QELT_DEFINE_LOAD(name, t1, t2, t3)                               \\',
		'  static inline t3 q_##name(u8* base, u64 size, u64 addr) {              \\',
		'    QELT_CHECK(size, addr, sizeof(t1));                                  \\',
		'    t1 result;                                                           \\',
		'    memcpy(&result, base + addr, sizeof(t1));                            \\',
		'    QELT_KEEP(t1, result);                                               \\',
		'    return (t3)(t2)result;                                               \\',
		'  }                                                                      \\',
		'  static inline t3 q_##name##_covered(u8* base, u64 size, u64 addr) {    \\',
		'    QELT_CHECK(size, addr, sizeof(t1));                                  \\',
		'    t1 result;                                                           \\',
		'    memcpy(&result, base + addr, sizeof(t1));                            \\',
		'    return (t3)(t2)result;                                               \\',
		'  }',
		'#define QELT_DEFINE_STORE(name, t1, t2)                                  \\',
		'  static inline void q_##name(u8* base, u64 size, u64 addr, t2 value) {  \\',
		'    QELT_CHECK(size, addr, sizeof(t1));                                  \\',
		'    t1 wrapped = (t1)value;                                              \\',
		'    memcpy(base + addr, &wrapped, sizeof(t1));                           \\',
		'  }',
	];
	// The same types as wasm2c's own definitions.
	for (const name of Object.keys(kLoads)) {
		const m = text.match(new RegExp('\\nDEFINE_LOAD\\(' + name + ', (\\w+), (\\w+), (\\w+)\\)\\n'));
		if (!m) fail('no DEFINE_LOAD for ' + name);
		lines.push(`QELT_DEFINE_LOAD(${name}, ${m[1]}, ${m[2]}, ${m[3]})`);
	}
	for (const name of kStores) {
		const m = text.match(new RegExp('\\nDEFINE_STORE\\(' + name + ', (\\w+), (\\w+)\\)\\n'));
		if (!m) fail('no DEFINE_STORE for ' + name);
		lines.push(`QELT_DEFINE_STORE(${name}, ${m[1]}, ${m[2]})`);
	}
	return lines.join('\n') + '\n';
}

const kAccess = new RegExp('\\b(' + Object.keys(kLoads).concat(kStores).join('|') +
	')\\(&instance->w2c_memory, \\(u64\\)\\((w2c_\\w+)\\)(?: \\+ (\\d+)u?)?', 'g');
const kAssign = /^\s*(w2c_\w+) (=|\+=|-=|\*=|\/=|%=|&=|\|=|\^=|<<=|>>=) (.*);$/;
const kVariable = /^w2c_\w+$/;
const kConstant = /^(\d+)u$/;
const kLabel = /^w2c_[LB](\d+|func):/;
const kCall = /\bw2c_\w+\(instance\b|CALL_INDIRECT\(|wasm_rt_grow_memory\(/;
const kControl = /\bgoto\b|^(if|switch|case|default|return|FUNC_EPILOGUE|UNREACHABLE)\b|^}/;
const kDeclaration = /^(u32|u64|f32|f64) w2c_|^w2c_\w+(, w2c_\w+)*[,;]$|^FUNC_PROLOGUE;$|^$/;
// Sets a global (the stack pointer): no variable changes.
const kGlobalSet = /^instance->w2c_g\d+ = w2c_\w+;$/;

// One function body: rewrites its accesses in place (lines[begin..end)).
// Values are tracked through copies and small constant additions within
// code that is entered only at its top (labels start afresh); groups of
// loads are formed within code that also has no exit or call.
function rewriteFunction(lines, begin, end, stats) {
	let nextValue = 0;
	let values = new Map();     // variable -> {value, offset}
	let constants = new Map();  // variable -> constant it holds
	let group = new Map();      // value -> loads of the current straight-line block
	const edits = [];

	const valueOf = (v) => {
		if (!values.has(v)) values.set(v, { value: ++nextValue, offset: 0 });
		return values.get(v);
	};
	// A variable that holds the value itself (offset 0), params and locals
	// first, for a stable and readable choice.
	const holderOf = (value) => {
		let best = null;
		for (const [v, t] of values) {
			if (t.value !== value || t.offset !== 0) continue;
			const local = /^w2c_[pl]\d+$/.test(v);
			if (!best || (local && !best.local) || (local === best.local && v < best.name)) best = { name: v, local };
		}
		return best && best.name;
	};
	const endBlock = () => {
		for (const loads of group.values()) {
			if (loads.length < 2) continue;
			let kept = loads[0];
			for (const load of loads) if (load.end > kept.end) kept = load;
			for (const load of loads) {
				if (load !== kept) {
					load.covered = true;
					stats.covered++;
				}
			}
		}
		group = new Map();
	};

	for (let n = begin; n < end; ++n) {
		const line = lines[n];
		const s = line.trim();
		const accesses = [...line.matchAll(kAccess)];
		const isLabel = kLabel.test(s);
		const isCall = kCall.test(s);
		if (isLabel || isCall || kControl.test(s)) {
			if (accesses.length) fail('an access inside control flow at line ' + (n + 1));
			endBlock();
			if (isLabel) {
				values = new Map();
				constants = new Map();
			}
			const a = s.match(kAssign);
			if (a) {
				values.set(a[1], { value: ++nextValue, offset: 0 });
				constants.delete(a[1]);
			}
			if (isCall) {
				if (!/;$/.test(s)) fail('a call that is not a statement at line ' + (n + 1));
				lines[n] = line + ' QELT_REFRESH_MEMORY();';
				stats.refreshes++;
			}
			continue;
		}

		for (const m of accesses) {
			const [text, op, variable, own] = m;
			const constant = Number(own || 0);
			const t = valueOf(variable);
			const holder = holderOf(t.value);
			const edit = { line: n, index: m.index, length: text.length, op };
			let key = null;
			let at = constant;
			if (t.offset === 0) {
				edit.base = holder;
				key = t.value;
			} else if (holder && t.offset + constant < kFoldLimit) {
				edit.base = holder;
				at = t.offset + constant;
				key = t.value;
				stats.folded++;
			} else {
				edit.base = variable;  // as written, in 32 bits; a group of its own
			}
			edit.at = at;
			if (kLoads[op]) {
				edit.end = at + kLoads[op][1];
				if (key !== null) {
					if (!group.has(key)) group.set(key, []);
					group.get(key).push(edit);
				}
			}
			edits.push(edit);
			stats.accesses++;
		}

		const a = s.match(kAssign);
		if (a) {
			const [, target, operator, right] = a;
			if (operator === '=' && kVariable.test(right)) {
				values.set(target, { ...valueOf(right) });
				if (constants.has(right)) constants.set(target, constants.get(right));
				else constants.delete(target);
			} else if (operator === '=' && kConstant.test(right)) {
				values.set(target, { value: ++nextValue, offset: 0 });
				constants.set(target, Number(right.match(kConstant)[1]));
			} else if (operator === '+=' && constants.has(right) && values.has(target) &&
				values.get(target).offset + constants.get(right) < kFoldLimit) {
				const t = values.get(target);
				values.set(target, { value: t.value, offset: t.offset + constants.get(right) });
				constants.delete(target);
			} else {
				values.set(target, { value: ++nextValue, offset: 0 });
				constants.delete(target);
			}
		} else if (!accesses.length && !kDeclaration.test(s) && !kGlobalSet.test(s)) {
			fail('unexpected statement at line ' + (n + 1) + ': ' + s);
		}
	}
	endBlock();

	// Right to left within a line, so earlier indices stay valid.
	edits.sort((x, y) => y.line - x.line || y.index - x.index);
	for (const e of edits) {
		const name = 'q_' + e.op + (e.covered ? '_covered' : '');
		const address = `(u64)(${e.base})` + (e.at ? ` + ${e.at}u` : '');
		const line = lines[e.line];
		lines[e.line] = line.slice(0, e.index) + `${name}(w2c_mb, w2c_ms, ${address}` + line.slice(e.index + e.length);
	}
}

function main() {
	const [input, output] = process.argv.slice(2);
	if (!input || !output) {
		console.error('usage: node rewrite_module.js IN.c OUT.c');
		process.exit(2);
	}
	let text = fs.readFileSync(input, 'utf8');

	text = replaceOnce(text, 'DEFINE_STORE(i64_store32, u32, u64)\n',
		'DEFINE_STORE(i64_store32, u32, u64)\n' + helpers(text), 'list of store definitions');

	text = replaceOnce(text, `static float wasm_fabsf(float x) {
  if (UNLIKELY(isnan(x))) {
    uint32_t tmp;
    memcpy(&tmp, &x, 4);
    tmp = tmp & ~(1 << 31);
    memcpy(&x, &tmp, 4);
    return x;
  }
  return fabsf(x);
}`, `static float wasm_fabsf(float x) {
  return fabsf(x);
}`, 'wasm_fabsf');
	text = replaceOnce(text, `static float wasm_sqrtf(float x) {
  if (UNLIKELY(isnan(x))) {
    return quiet_nanf(x);
  }
  return sqrtf(x);
}`, `static float wasm_sqrtf(float x) {
#if defined(__x86_64__)
  return sqrtf(x);
#else
  if (UNLIKELY(isnan(x))) {
    return quiet_nanf(x);
  }
  return sqrtf(x);
#endif
}`, 'wasm_sqrtf');

	const lines = text.split('\n');
	const stats = { functions: 0, accesses: 0, folded: 0, covered: 0, refreshes: 0 };
	const header = /^static \w+ w2c_\w+\(Z_meshopt_simplifier_instance_t\* instance/;
	for (let n = 0; n < lines.length; ++n) {
		if (!header.test(lines[n]) || lines[n].endsWith(';')) continue;
		let prologue = n;
		while (prologue < lines.length && lines[prologue] !== '  FUNC_PROLOGUE;') ++prologue;
		let end = prologue;
		while (end < lines.length && lines[end] !== '}') ++end;
		if (end >= lines.length) fail('function at line ' + (n + 1) + ' has no end');
		lines[prologue] += '\n  u8* w2c_mb = instance->w2c_memory.data;\n  u64 w2c_ms = instance->w2c_memory.size;';
		rewriteFunction(lines, prologue + 1, end, stats);
		stats.functions++;
		n = end;
	}
	text = lines.join('\n');

	const found = (text.match(kAccess) || []).length;
	const prologues = (text.match(/^ {2}FUNC_PROLOGUE;$/gm) || []).length;
	if (found !== 0) fail(found + ' accesses left unrewritten');
	if (stats.functions === 0 || prologues !== stats.functions) fail('rewrote ' + stats.functions + ' of ' + prologues + ' functions');
	if (stats.accesses === 0) fail('no memory accesses found');

	fs.writeFileSync(output + '.tmp', text);
	fs.renameSync(output + '.tmp', output);
	console.log(`rewrite_module: ${stats.functions} functions, ${stats.accesses} accesses, ` +
		`${stats.folded} offsets folded, ${stats.covered} loads covered, ${stats.refreshes} calls`);
}

main();
