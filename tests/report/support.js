// Helpers of the report's browser tests: PNG files made and read without a
// library, a small skinned and animated glTF character, the front end run
// as a child process, and pixel counts over a page's viewports.
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

function crc32(bytes) {
    let crc = 0xffffffff;
    for (const byte of bytes) {
        crc ^= byte;
        for (let k = 0; k < 8; ++k)
            crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
    }
    return (crc ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'ascii');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
}

// An 8-bit RGB PNG; color(x, y) gives [r, g, b].
function makePng(width, height, color) {
    const raw = Buffer.alloc((width * 3 + 1) * height);
    for (let y = 0; y < height; ++y)
        for (let x = 0; x < width; ++x)
            raw.set(color(x, y), y * (width * 3 + 1) + 1 + x * 3);
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header.set([8, 2, 0, 0, 0], 8);
    return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
                          chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// Reads an 8-bit RGB or RGBA PNG, not interlaced, as Chromium writes them.
// Returns { width, height, rgba }.
function decodePng(buffer) {
    buffer = Buffer.from(buffer);
    let at = 8, width = 0, height = 0, channels = 0;
    const data = [];
    while (at < buffer.length) {
        const length = buffer.readUInt32BE(at), type = buffer.toString('ascii', at + 4, at + 8);
        const body = buffer.subarray(at + 8, at + 8 + length);
        if (type === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6) || body[12] !== 0)
                throw new Error('decodePng: only 8-bit RGB(A) without interlace');
            channels = body[9] === 6 ? 4 : 3;
        } else if (type === 'IDAT') {
            data.push(body);
        }
        at += 12 + length;
    }
    const raw = zlib.inflateSync(Buffer.concat(data));
    const stride = width * channels;
    const pixels = Buffer.alloc(stride * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; ++x) {
            const left = x >= channels ? pixels[y * stride + x - channels] : 0;
            const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
            const corner = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
            let value = row[x];
            if (filter === 1)
                value += left;
            else if (filter === 2)
                value += up;
            else if (filter === 3)
                value += (left + up) >> 1;
            else if (filter === 4) {
                const p = left + up - corner, pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - corner);
                value += pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
            }
            pixels[y * stride + x] = value & 255;
        }
    }
    const rgba = Buffer.alloc(width * height * 4, 255);
    for (let i = 0; i < width * height; ++i)
        for (let c = 0; c < channels; ++c)
            rgba[i * 4 + c] = pixels[i * channels + c];
    return { width, height, rgba };
}

// The viewports' clear color, and how far a pixel must be from it to count
// as drawn.
const kBackground = [0x23, 0x27, 0x2e];
const kTolerance = 12;

// For each rectangle (CSS pixels, device scale 1): how many pixels differ
// from the background, and a fingerprint of them to compare frames by.
function viewportPixels(image, rects) {
    return rects.map((r) => {
        const x0 = Math.max(0, Math.round(r.left)), y0 = Math.max(0, Math.round(r.top));
        const x1 = Math.min(image.width, Math.round(r.left + r.width)), y1 = Math.min(image.height, Math.round(r.top + r.height));
        let drawn = 0, total = 0;
        const values = [];
        for (let y = y0; y < y1; ++y) {
            for (let x = x0; x < x1; ++x) {
                const i = (y * image.width + x) * 4;
                const far = kBackground.some((c, k) => Math.abs(image.rgba[i + k] - c) > kTolerance);
                drawn += far ? 1 : 0;
                ++total;
                values.push(image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]);
            }
        }
        return { drawn, total, values };
    });
}

// How many pixels of two frames' same viewport differ noticeably.
function changedPixels(a, b) {
    let changed = 0;
    for (let i = 0; i < a.values.length; i += 3) {
        if (Math.abs(a.values[i] - b.values[i]) + Math.abs(a.values[i + 1] - b.values[i + 1]) +
                Math.abs(a.values[i + 2] - b.values[i + 2]) > 24)
            ++changed;
    }
    return changed;
}

// Runs qelt-lod-mesh; returns { status, stdout, stderr }.
function runLodMesh(args, env) {
    const result = spawnSync(process.env.QELT_LOD_MESH, args, {
        encoding: 'utf8', env: Object.assign({}, process.env, env || {}), timeout: 300000 });
    return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

// The rows of the summary qelt-lod-mesh prints.
function parseSummary(text) {
    // The table ends at the first blank line; notes follow it. A row is
    // level, target, triangles, vertices, error, error (units), simplifier
    // error, coverage, distance, time, file, then a note on a missed target.
    const table = text.split('\n\n')[0];
    return table.trim().split('\n').slice(1).map((line) => {
        const f = line.trim().split(/\s+/);
        return { level: f[0], target: f[1], triangles: Number(f[2]), vertices: Number(f[3]), error: Number(f[4]),
                 errorUnits: Number(f[5]), coverage: Number(f[7]), file: f[10] };
    });
}

// The manifest the report page carries.
function reportManifest(html) {
    const match = /<script type="application\/json" id="manifest">([^<]*)<\/script>/.exec(html);
    if (!match)
        throw new Error('no manifest in the page');
    return JSON.parse(match[1]);
}

// A small skinned character with a texture: a tube of two joints, the
// upper one bent sideways by "Bend" and forwards by "Bow". Writes NAME.gltf
// (buffer embedded), or NAME.glb when binary, and the external image
// checker.png into dir. The tube has segments x rings quads (default
// 16 x 24; at most 65,535 vertices).
function writeSkinnedGltf(dir, name, segments = 16, rings = 24, binary = false, bodyIsJoint = false) {
    const radius = 0.25, height = 2;
    const positions = [], normals = [], uvs = [], joints = [], weights = [], indices = [];
    for (let r = 0; r <= rings; ++r) {
        const y = height * r / rings;
        // A smooth hand-over from the root joint to the upper one around y = 1.
        const t = Math.min(1, Math.max(0, (y - 0.8) / 0.4));
        for (let s = 0; s <= segments; ++s) {
            const a = 2 * Math.PI * s / segments;
            const bulge = radius * (1 + 0.3 * Math.sin(3 * y));
            positions.push(bulge * Math.cos(a), y, bulge * Math.sin(a));
            normals.push(Math.cos(a), 0, Math.sin(a));
            uvs.push(s / segments, r / rings);
            joints.push(0, 1, 0, 0);
            weights.push(1 - t, t, 0, 0);
        }
    }
    for (let r = 0; r < rings; ++r) {
        for (let s = 0; s < segments; ++s) {
            const v = r * (segments + 1) + s, up = v + segments + 1;
            indices.push(v, up, v + 1, v + 1, up, up + 1);
        }
    }
    const vertexCount = positions.length / 3;
    const parts = [];
    let length = 0;
    const views = [], accessors = [];
    const addAccessor = (array, Type, componentType, type, count, minMax, target) => {
        const bytes = Buffer.from(new Type(array).buffer);
        while (length % 4)
            parts.push(Buffer.alloc(1)), ++length;
        views.push(Object.assign({ buffer: 0, byteOffset: length, byteLength: bytes.length }, target ? { target } : {}));
        parts.push(bytes);
        length += bytes.length;
        const accessor = { bufferView: views.length - 1, componentType, count, type };
        if (minMax)
            Object.assign(accessor, minMax);
        accessors.push(accessor);
        return accessors.length - 1;
    };
    const bounds = (values, n) => {
        const min = Array(n).fill(Infinity), max = Array(n).fill(-Infinity);
        values.forEach((v, i) => { min[i % n] = Math.min(min[i % n], v); max[i % n] = Math.max(max[i % n], v); });
        return { min, max };
    };
    const FLOAT = 5126, UBYTE = 5121, USHORT = 5123;
    const attributes = {
        POSITION: addAccessor(positions, Float32Array, FLOAT, 'VEC3', vertexCount, bounds(positions, 3), 34962),
        NORMAL: addAccessor(normals, Float32Array, FLOAT, 'VEC3', vertexCount, null, 34962),
        TEXCOORD_0: addAccessor(uvs, Float32Array, FLOAT, 'VEC2', vertexCount, null, 34962),
        JOINTS_0: addAccessor(joints, Uint8Array, UBYTE, 'VEC4', vertexCount, null, 34962),
        WEIGHTS_0: addAccessor(weights, Float32Array, FLOAT, 'VEC4', vertexCount, null, 34962),
    };
    const indexAccessor = addAccessor(indices, Uint16Array, USHORT, 'SCALAR', indices.length, null, 34963);
    const inverseBinds = addAccessor([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                                      1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1], Float32Array, FLOAT, 'MAT4', 2);
    const times = [0, 0.5, 1];
    const timeAccessor = addAccessor(times, Float32Array, FLOAT, 'SCALAR', 3, { min: [0], max: [1] });
    const s = Math.sin(Math.PI / 4), c = Math.cos(Math.PI / 4);  // 90 degrees
    const bend = addAccessor([0, 0, 0, 1, 0, 0, s, c, 0, 0, 0, 1], Float32Array, FLOAT, 'VEC4', 3);
    const bow = addAccessor([0, 0, 0, 1, s, 0, 0, c, 0, 0, 0, 1], Float32Array, FLOAT, 'VEC4', 3);
    const buffer = Buffer.concat(parts);
    const clip = (clipName, output) => ({
        name: clipName,
        samplers: [{ input: timeAccessor, output, interpolation: 'LINEAR' }],
        channels: [{ sampler: 0, target: { node: 2, path: 'rotation' } }],
    });
    const gltf = {
        asset: { version: '2.0' },
        scene: 0,
        scenes: [{ nodes: [0, 1] }],
        nodes: [{ name: 'Body', mesh: 0, skin: 0 }, { name: 'Root', children: [2] },
                { name: 'Upper', translation: [0, 1, 0] }],
        meshes: [{ name: 'Tube', primitives: [{ attributes, indices: indexAccessor, material: 0 }] }],
        skins: [{ joints: [1, 2], inverseBindMatrices: inverseBinds }],
        animations: [clip('Bend', bend), clip('Bow', bow)],
        materials: [{ name: 'Checker', pbrMetallicRoughness: { baseColorTexture: { index: 0 }, metallicFactor: 0 } }],
        textures: [{ source: 0 }],
        images: [{ uri: 'checker.png' }],
        buffers: [{ byteLength: buffer.length, uri: 'data:application/octet-stream;base64,' + buffer.toString('base64') }],
        bufferViews: views,
        accessors,
    };
    // The mesh's node as the root joint of its own skin, as exporters write
    // a mesh parented to a bone: in place of Root, with Upper its child.
    if (bodyIsJoint) {
        gltf.scenes = [{ nodes: [0] }];
        gltf.nodes = [{ name: 'Body', mesh: 0, skin: 0, children: [1] }, { name: 'Upper', translation: [0, 1, 0] }];
        gltf.skins[0].joints = [0, 1];
        gltf.animations.forEach((clip) => { clip.channels[0].target.node = 1; });
    }
    fs.writeFileSync(path.join(dir, 'checker.png'),
                     makePng(64, 64, (x, y) => ((x >> 3) + (y >> 3)) % 2 ? [230, 40, 40] : [40, 90, 230]));
    const file = path.join(dir, name + (binary ? '.glb' : '.gltf'));
    if (binary) {
        delete gltf.buffers[0].uri;
        const pad = (bytes, fill) => Buffer.concat([bytes, Buffer.alloc((4 - bytes.length % 4) % 4, fill)]);
        const json = pad(Buffer.from(JSON.stringify(gltf)), 0x20), bin = pad(buffer, 0);
        const head = Buffer.alloc(12), jsonHead = Buffer.alloc(8), binHead = Buffer.alloc(8);
        head.write('glTF', 0, 'ascii');
        head.writeUInt32LE(2, 4);
        head.writeUInt32LE(12 + 8 + json.length + 8 + bin.length, 8);
        jsonHead.writeUInt32LE(json.length, 0);
        jsonHead.write('JSON', 4, 'ascii');
        binHead.writeUInt32LE(bin.length, 0);
        binHead.write('BIN\0', 4, 'latin1');
        fs.writeFileSync(file, Buffer.concat([head, jsonHead, json, binHead, bin]));
    } else {
        fs.writeFileSync(file, JSON.stringify(gltf));
    }
    return { file, triangles: indices.length / 3 };
}

module.exports = {
    makePng, decodePng, viewportPixels, changedPixels, runLodMesh, parseSummary, reportManifest, writeSkinnedGltf,
    kBackground,
};
