// What collapsing across UV seams would buy: one OBJ (to_obj.py, with its
// materials) simplified by the simplifier release the tool uses
// (meshopt/node_modules) to given triangle counts in several ways:
//   keep         simplifyWithAttributes, light regularisation: what the tool
//                does today (uv weight 1, normals 0, hard edges welded)
//   perm         the same, permissive: collapses may cross UV seams
//   update       simplifyWithUpdate: kept vertices and their UVs move
//   update_perm  both
//   perm_u4, update_perm_u4   permissive with the uv weight at 4
// Corners are welded by material, position and UV (normals left out, as the
// front end welds hard edges, and each corner of a level written with the
// normal, of those merged into its vertex, that points most along its
// triangle's, as the front end does); vertices where materials meet are protected
// (lock value 2), so no triangle ever takes a corner of another material.
//
//   node seams.mjs IN.obj OUTDIR TRIANGLES...
// writes OUTDIR/MODE_K.obj (K = 1, 2, ... per count) with `usemtl` lines
// naming the source's materials, and prints one JSON line with the seam
// counts of the input (vertices, positions, positions on a seam, UV islands,
// parts connected by position) and one per level with the triangle counts.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { MeshoptSimplifier } = await import(path.join(here, '..', 'meshopt', 'node_modules', 'meshoptimizer', 'index.js'));

const [input, outDir, ...counts] = process.argv.slice(2);
const MODES = [
  ['keep', false, [], 1],
  ['perm', false, ['Permissive'], 1],
  ['update', true, [], 1],
  ['update_perm', true, ['Permissive'], 1],
  ['perm_u4', false, ['Permissive'], 4],
  ['update_perm_u4', true, ['Permissive'], 4],
];

// Read the OBJ, one vertex per distinct (material, position, uv) corner.
const v = [], vt = [], vn = [];
const key = new Map(), posKey = new Map();
const pos = [], attr = [], vmat = [], vpos = [], tris = [], tmat = [], normals = [];
const materials = [];
let material = 0;
for (const line of fs.readFileSync(input, 'utf8').split('\n')) {
  const t = line.trim().split(/\s+/);
  if (t[0] === 'v') v.push(t.slice(1, 4));
  else if (t[0] === 'vt') vt.push(t.slice(1, 3));
  else if (t[0] === 'vn') vn.push(t.slice(1, 4).map(Number));
  else if (t[0] === 'usemtl') {
    const name = line.trim().slice(7);
    material = materials.indexOf(name);
    if (material < 0) material = materials.push(name) - 1;
  } else if (t[0] === 'f') {
    const corners = t.slice(1).map((c) => {
      const [a, b, n] = c.split('/').map((s) => (s ? parseInt(s, 10) : 0));
      const p = v[a > 0 ? a - 1 : v.length + a];
      const uv = b ? vt[b > 0 ? b - 1 : vt.length + b] : ['0', '0'];
      const k = `${material} ${p.join(' ')} ${uv.join(' ')}`;
      const nm = n ? vn[n > 0 ? n - 1 : vn.length + n] : [0, 0, 0];
      let i = key.get(k);
      if (i !== undefined && !normals[i].some((o) => o.every((x, j) => x === nm[j]))) normals[i].push(nm);
      if (i === undefined) {
        i = pos.length / 3;
        key.set(k, i);
        normals.push([nm]);
        pos.push(...p.map(Number));
        attr.push(...nm, ...uv.map(Number));
        vmat.push(material);
        const pk = p.join(' ');
        if (!posKey.has(pk)) posKey.set(pk, posKey.size);
        vpos.push(posKey.get(pk));
      }
      return i;
    });
    for (let i = 1; i + 1 < corners.length; ++i) {
      tris.push(corners[0], corners[i], corners[i + 1]);
      tmat.push(material);
    }
  }
}
const vertexCount = pos.length / 3;
if (!materials.length) materials.push('none');

// Connected components of the triangles through shared ids (union-find).
function components(ids, n) {
  const parent = Array.from({ length: n }, (_, i) => i);
  const find = (x) => { while (parent[x] !== x) x = parent[x] = parent[parent[x]]; return x; };
  for (let i = 0; i < tris.length; i += 3) {
    const a = find(ids(tris[i])), b = find(ids(tris[i + 1])), c = find(ids(tris[i + 2]));
    parent[b] = a;
    parent[find(c)] = a;
  }
  const roots = new Set();
  for (const i of tris) roots.add(find(ids(i)));
  return roots.size;
}
const perPosition = new Array(posKey.size).fill(0);
const matsAt = new Array(posKey.size).fill(-1);
const protect = new Uint8Array(vertexCount);
for (let i = 0; i < vertexCount; ++i) {
  perPosition[vpos[i]] += 1;
  if (matsAt[vpos[i]] === -1) matsAt[vpos[i]] = vmat[i];
  else if (matsAt[vpos[i]] !== vmat[i]) matsAt[vpos[i]] = -2;
}
for (let i = 0; i < vertexCount; ++i) protect[i] = matsAt[vpos[i]] === -2 ? 2 : 0;
console.log(JSON.stringify({
  triangles: tris.length / 3, vertices: vertexCount, positions: posKey.size,
  seamPositions: perPosition.filter((c) => c > 1).length,
  islands: components((i) => i, vertexCount), parts: components((i) => vpos[i], posKey.size),
  materials: materials.length,
}));

function write(file, positions, attributes, indices, count) {
  const out = [], first = [];
  for (let i = 0; i < vertexCount; ++i) out.push(`v ${positions[3 * i]} ${positions[3 * i + 1]} ${positions[3 * i + 2]}`);
  for (let i = 0; i < vertexCount; ++i) out.push(`vt ${attributes[5 * i + 3]} ${attributes[5 * i + 4]}`);
  for (let i = 0; i < vertexCount; ++i) {
    first.push(out.length - 2 * vertexCount + 1);
    for (const [x, y, z] of normals[i]) out.push(`vn ${x} ${y} ${z}`);
  }
  const corner = (t, c) => {
    const k = indices[t + c];
    let best = 0;
    if (normals[k].length > 1) {
      const p = (j) => [0, 1, 2].map((d) => positions[3 * indices[t + j] + d]);
      const [a, b, e] = [p(0), p(1), p(2)];
      const u = [0, 1, 2].map((d) => b[d] - a[d]), w = [0, 1, 2].map((d) => e[d] - a[d]);
      const f = [u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]];
      const dot = (m) => m[0] * f[0] + m[1] * f[1] + m[2] * f[2];
      normals[k].forEach((m, j) => { if (dot(m) > dot(normals[k][best])) best = j; });
    }
    return `${k + 1}/${k + 1}/${first[k] + best}`;
  };
  // A triangle's material is that of its first corner: protected material
  // borders keep every corner of a triangle in one material.
  materials.forEach((name, m) => {
    const faces = [];
    for (let i = 0; i < count; i += 3) {
      if (vmat[indices[i]] !== m) continue;
      faces.push(`f ${corner(i, 0)} ${corner(i, 1)} ${corner(i, 2)}`);
    }
    if (faces.length) out.push(`usemtl ${name}`, ...faces);
  });
  fs.writeFileSync(file, out.join('\n') + '\n');
}

await MeshoptSimplifier.ready;
const source = new Uint32Array(tris);
fs.mkdirSync(outDir, { recursive: true });
counts.forEach((c, k) => {
  const target = Math.min(source.length, 3 * Number(c));
  const line = { triangles: Number(c) };
  for (const [name, update, flags, uvWeight] of MODES) {
    const weights = [0, 0, 0, uvWeight, uvWeight];
    const p = new Float32Array(pos), a = new Float32Array(attr);
    const lock = flags.length ? protect : null;
    let indices, count, error;
    if (update) {
      indices = new Uint32Array(source);
      [count, error] = MeshoptSimplifier.simplifyWithUpdate(
        indices, p, 3, a, 5, weights, lock, target, 1.0, ['RegularizeLight', ...flags]);
    } else {
      [indices, error] = MeshoptSimplifier.simplifyWithAttributes(
        source, p, 3, a, 5, weights, lock, target, 1.0, ['RegularizeLight', ...flags]);
      count = indices.length;
    }
    write(path.join(outDir, `${name}_${k + 1}.obj`), p, a, indices, count);
    line[name] = count / 3;
    line[`${name}Error`] = error;
  }
  console.log(JSON.stringify(line));
});
