// Turns the files embedded in the report into three.js objects. Every file
// the loaders ask for is answered from the page itself: a name the report
// did not embed gets an empty answer, never a fetch from disk or network.
import { BufferAttribute, BufferGeometry, Group, LoadingManager, Mesh, MeshPhongMaterial } from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { MTLLoader } from 'three/addons/loaders/MTLLoader.js';

function base64Bytes(text) {
    if (typeof Uint8Array.fromBase64 === 'function')
        return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i)
        bytes[i] = binary.charCodeAt(i);
    return bytes;
}

// Each embedded file is gzip-compressed, then base64 in an inert script
// element; the browser's own inflater undoes the compression.
async function embeddedFile(id) {
    const element = document.getElementById(id);
    if (!element)
        throw new Error('embedded file ' + id + ' is missing');
    const compressed = base64Bytes(element.textContent.trim());
    const stream = new Blob([compressed]).stream().pipeThrough(new DecompressionStream('gzip'));
    return new Response(stream).arrayBuffer();
}

// Decodes each distinct file once; levels share their textures.
export async function decodeFiles(manifest) {
    const buffers = new Map();
    await Promise.all(manifest.files.map(async (file) => {
        buffers.set(file.id, await embeddedFile(file.id));
    }));
    return buffers;
}

function managerFor(model, buffers, urls) {
    const manager = new LoadingManager();
    manager.setURLModifier((url) => {
        if (/^(data|blob):/i.test(url))
            return url;
        const id = model.refs[url];
        if (id === undefined)
            return 'data:application/octet-stream,';
        if (!urls.has(id))
            urls.set(id, URL.createObjectURL(new Blob([buffers.get(id)])));
        return urls.get(id);
    });
    // Counts the loads in flight, which the manager keeps to itself.
    manager.pending = 0;
    const start = manager.itemStart, end = manager.itemEnd;
    manager.itemStart = (url) => { ++manager.pending; start(url); };
    manager.itemEnd = (url) => {
        end(url);
        if (--manager.pending === 0 && manager.whenIdle)
            manager.whenIdle();
    };
    return manager;
}

const text = (buffer) => new TextDecoder().decode(buffer);

// An OBJ model arrives packed (report/obj_geometry.h): its arrays one after
// another, with counts and material groups in the manifest.
async function loadObj(model, buffers, manager) {
    const g = model.geometry;
    const buffer = buffers.get(model.main);
    let at = 0;
    const take = (Type, count) => {
        const array = new Type(buffer, at, count);
        at += count * Type.BYTES_PER_ELEMENT;
        return array;
    };
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new BufferAttribute(take(Float32Array, 3 * g.vertices), 3));
    if (g.normals)
        geometry.setAttribute('normal', new BufferAttribute(take(Float32Array, 3 * g.vertices), 3));
    if (g.uvs)
        geometry.setAttribute('uv', new BufferAttribute(take(Float32Array, 2 * g.vertices), 2));
    if (g.colors)
        geometry.setAttribute('color', new BufferAttribute(take(Float32Array, 3 * g.vertices), 3));
    geometry.setIndex(new BufferAttribute(take(Uint32Array, g.indices), 1));
    if (!g.normals)
        geometry.computeVertexNormals();

    const libraries = model.mtl.map((ref) => model.refs[ref]).filter((id) => id !== undefined);
    let creator = null;
    if (libraries.length) {
        // One creator for all libraries, as an OBJ's materials share names.
        creator = new MTLLoader(manager).parse(libraries.map((id) => text(buffers.get(id))).join('\n'), '');
        creator.preload();
    }
    const materials = g.groups.map(([start, count, name], i) => {
        geometry.addGroup(start, count, i);
        const material = creator ? creator.create(name) : new MeshPhongMaterial();
        material.vertexColors = g.colors;
        return material;
    });
    const root = new Group();
    root.add(new Mesh(geometry, materials.length ? materials : new MeshPhongMaterial()));
    return { root, animations: [] };
}

// A level of a one-file LOD chain (model.lod > 0): each node that has
// levels (MSFT_lod) shows that level's mesh in its own place, with its own
// skin, instead of the source's.
function showLevel(json, level) {
    const nodes = json.nodes || [];
    for (const node of nodes) {
        const lod = node && node.extensions && node.extensions.MSFT_lod;
        const ids = lod && Array.isArray(lod.ids) ? lod.ids : [];
        const shown = level <= ids.length ? nodes[ids[level - 1]] : undefined;
        if (shown && shown.mesh !== undefined)
            node.mesh = shown.mesh;
    }
    return json;
}

const kGlbMagic = 0x46546c67, kJsonChunk = 0x4e4f534a;

// The same binary glTF with its JSON chunk edited.
function editGlb(buffer, edit) {
    const view = new DataView(buffer);
    if (buffer.byteLength < 20 || view.getUint32(0, true) !== kGlbMagic || view.getUint32(16, true) !== kJsonChunk)
        return buffer;  // the loader says what is wrong with it
    const length = Math.min(view.getUint32(12, true), buffer.byteLength - 20);
    const json = new TextEncoder().encode(JSON.stringify(edit(JSON.parse(text(new Uint8Array(buffer, 20, length))))));
    const padded = (json.length + 3) & ~3;
    const rest = new Uint8Array(buffer, 20 + length);
    const out = new Uint8Array(20 + padded + rest.length);
    out.set(new Uint8Array(buffer, 0, 20));
    out.set(json, 20);
    out.fill(0x20, 20 + json.length, 20 + padded);
    out.set(rest, 20 + padded);
    const head = new DataView(out.buffer);
    head.setUint32(8, out.length, true);
    head.setUint32(12, padded, true);
    return out.buffer;
}

// A .gltf model's base64 data URIs arrive as files of their own
// (report/model_files.cpp), named in its JSON like any other file.
async function loadGltf(model, buffers, manager) {
    let data = buffers.get(model.main);
    if (model.kind === 'gltf')
        data = model.lod ? JSON.stringify(showLevel(JSON.parse(text(data)), model.lod)) : text(data);
    else if (model.lod)
        data = editGlb(data, (json) => showLevel(json, model.lod));
    const loader = new GLTFLoader(manager);
    // Buffers are answered from the page's own bytes, shared by the models
    // that name the same file, without a fetch of each.
    loader.register((parser) => {
        const files = parser.fileLoader;
        parser.fileLoader = {
            load(url, onLoad, onProgress, onError) {
                const id = model.refs[url];
                if (id === undefined)
                    return files.load(url, onLoad, onProgress, onError);
                Promise.resolve(buffers.get(id)).then(onLoad);
                return undefined;
            },
        };
        return { name: 'qelt_embedded_buffers' };
    });
    const gltf = await loader.parseAsync(data, '');
    return { root: gltf.scene, animations: gltf.animations };
}

// A texture whose file was left out or failed to load would sample as
// black or, as an alpha map, hide its mesh: such maps are dropped.
function dropMissingMaps(root) {
    root.traverse((object) => {
        if (!object.isMesh)
            return;
        for (const material of Array.isArray(object.material) ? object.material : [object.material]) {
            for (const key of Object.keys(material)) {
                const value = material[key];
                if (value && value.isTexture && !value.image) {
                    material[key] = null;
                    material.needsUpdate = true;
                }
            }
        }
    });
}

// Loads every model; one that fails is reported on its own and the rest
// still show. Resolves when all textures have arrived too.
export async function loadModels(manifest, buffers) {
    const urls = new Map();
    const results = await Promise.all(manifest.models.map(async (model) => {
        const manager = managerFor(model, buffers, urls);
        try {
            const loaded = model.kind === 'obj' ? await loadObj(model, buffers, manager)
                                                : await loadGltf(model, buffers, manager);
            // Textures still on their way (a failed one ends too).
            if (manager.pending > 0)
                await new Promise((resolve) => { manager.whenIdle = resolve; });
            dropMissingMaps(loaded.root);
            return loaded;
        } catch (error) {
            return { error: String(error && error.message || error) };
        }
    }));
    return results;
}
