// What moving vertices would buy: one OBJ simplified twice by the same
// simplifier release the tool uses (meshopt/node_modules), once keeping the
// original vertices (simplifyWithAttributes, what the tool's response can
// express) and once letting the simplifier move the kept vertices and their
// attributes (simplifyWithUpdate). Same weights and light regularisation as
// the front end's defaults.
//
//   node reposition.mjs IN.obj OUTDIR RATIO...
// writes OUTDIR/keep_K.obj and OUTDIR/update_K.obj for K = 1, 2, ..., and
// the same with corners welded by position alone and attribute weights 0
// (weld_keep_K.obj, weld_update_K.obj: no seams left to respect), and
// prints one JSON line per level with the triangle counts.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { MeshoptSimplifier } = await import(path.join(here, '..', 'meshopt', 'node_modules', 'meshoptimizer', 'index.js'));

const [input, outDir, ...ratios] = process.argv.slice(2);
const NORMAL_WEIGHT = 0, UV_WEIGHT = 1, FLAGS = ['RegularizeLight'];

// Read the OBJ, one vertex per distinct (position, uv, normal) corner.
const v = [], vt = [], vn = [];
const key = new Map(), wkey = new Map();
const pos = [], attr = [], tris = [];
const wpos = [], wattr = [], wtris = [];
for (const line of fs.readFileSync(input, 'utf8').split('\n')) {
  const t = line.trim().split(/\s+/);
  if (t[0] === 'v') v.push(t.slice(1, 4).map(Number));
  else if (t[0] === 'vt') vt.push(t.slice(1, 3).map(Number));
  else if (t[0] === 'vn') vn.push(t.slice(1, 4).map(Number));
  else if (t[0] === 'f') {
    const corners = t.slice(1).map((c) => {
      let k = key.get(c);
      if (k === undefined) {
        const [a, b, n] = c.split('/').map((s) => (s ? parseInt(s, 10) : 0));
        const p = v[a > 0 ? a - 1 : v.length + a];
        const uv = b ? vt[b > 0 ? b - 1 : vt.length + b] : [0, 0];
        const nm = n ? vn[n > 0 ? n - 1 : vn.length + n] : [0, 0, 0];
        k = pos.length / 3;
        key.set(c, k);
        pos.push(...p);
        attr.push(...nm, ...uv);
      }
      const a = parseInt(c.split('/')[0], 10);
      let w = wkey.get(a);
      if (w === undefined) {
        w = wpos.length / 3;
        wkey.set(a, w);
        wpos.push(...pos.slice(3 * k, 3 * k + 3));
        wattr.push(...attr.slice(5 * k, 5 * k + 5));
      }
      return [k, w];
    });
    for (let i = 1; i + 1 < corners.length; ++i) {
      tris.push(corners[0][0], corners[i][0], corners[i + 1][0]);
      wtris.push(corners[0][1], corners[i][1], corners[i + 1][1]);
    }
  }
}

await MeshoptSimplifier.ready;
const weights = [NORMAL_WEIGHT, NORMAL_WEIGHT, NORMAL_WEIGHT, UV_WEIGHT, UV_WEIGHT];
const source = new Uint32Array(tris);
const welded = new Uint32Array(wtris);
const zero = [0, 0, 0, 0, 0];

function write(file, positions, attributes, indices, count) {
  const out = [];
  const vcount = positions.length / 3;
  for (let i = 0; i < vcount; ++i) out.push(`v ${positions[3 * i]} ${positions[3 * i + 1]} ${positions[3 * i + 2]}`);
  for (let i = 0; i < vcount; ++i) out.push(`vt ${attributes[5 * i + 3]} ${attributes[5 * i + 4]}`);
  for (let i = 0; i < vcount; ++i) {
    const x = attributes[5 * i], y = attributes[5 * i + 1], z = attributes[5 * i + 2];
    const l = Math.hypot(x, y, z) || 1;
    out.push(`vn ${x / l} ${y / l} ${z / l}`);
  }
  for (let i = 0; i < count; i += 3) {
    const f = [indices[i] + 1, indices[i + 1] + 1, indices[i + 2] + 1].map((k) => `${k}/${k}/${k}`);
    out.push(`f ${f.join(' ')}`);
  }
  fs.writeFileSync(file, out.join('\n') + '\n');
}

fs.mkdirSync(outDir, { recursive: true });
ratios.forEach((r, k) => {
  const target = Math.max(3, Math.floor((source.length / 3) * Number(r)) * 3);
  const p0 = new Float32Array(pos), a0 = new Float32Array(attr);
  const [kept, keepError] = MeshoptSimplifier.simplifyWithAttributes(
    source, p0, 3, a0, 5, weights, null, target, 1.0, FLAGS);
  write(path.join(outDir, `keep_${k + 1}.obj`), p0, a0, kept, kept.length);
  const idx = new Uint32Array(source), p1 = new Float32Array(pos), a1 = new Float32Array(attr);
  const [count, updateError] = MeshoptSimplifier.simplifyWithUpdate(
    idx, p1, 3, a1, 5, weights, null, target, 1.0, FLAGS);
  write(path.join(outDir, `update_${k + 1}.obj`), p1, a1, idx, count);
  const p2 = new Float32Array(wpos), a2 = new Float32Array(wattr);
  const [wkept] = MeshoptSimplifier.simplifyWithAttributes(welded, p2, 3, a2, 5, zero, null, target, 1.0, FLAGS);
  write(path.join(outDir, `weld_keep_${k + 1}.obj`), p2, a2, wkept, wkept.length);
  const widx = new Uint32Array(welded), p3 = new Float32Array(wpos), a3 = new Float32Array(wattr);
  const [wcount] = MeshoptSimplifier.simplifyWithUpdate(widx, p3, 3, a3, 5, zero, null, target, 1.0, FLAGS);
  write(path.join(outDir, `weld_update_${k + 1}.obj`), p3, a3, widx, wcount);
  console.log(JSON.stringify({ ratio: Number(r), keep: kept.length / 3, update: count / 3, weldKeep: wkept.length / 3,
    weldUpdate: wcount / 3, keepError, updateError }));
});
