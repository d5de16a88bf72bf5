// Turns the files embedded in the report into three.js objects. Every file
// the loaders ask for is answered from the page itself: a name the report
// did not embed gets an empty answer, never a fetch from disk or network.
import { BufferAttribute, BufferGeometry, Group, LoadingManager, Mesh, MeshPhongMaterial } from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { clone as cloneSkinned } from 'three/addons/utils/SkeletonUtils.js';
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

// A .gltf model's base64 data URIs arrive as files of their own
// (report/model_files.cpp), named in its JSON like any other file.
async function loadGltf(model, buffers, manager) {
    let data = buffers.get(model.main);
    if (model.kind === 'gltf')
        data = text(data);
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
    return { root: gltf.scene, animations: gltf.animations, parser: gltf.parser };
}

// The levels of a one-file LOD chain share one parse of the file: each
// level's view is a copy of its scene (sharing materials and skeletons'
// bones' layout) whose nodes that have levels (MSFT_lod) draw that level's
// geometry instead of the source's. The level's geometry comes from the
// same parser, so the vertex data all levels share is decoded and uploaded
// once; only each level's indices are its own.
async function loadChain(model, buffers, manager) {
    const loaded = await loadGltf(model, buffers, manager);
    if (manager.pending > 0)
        await new Promise((resolve) => { manager.whenIdle = resolve; });
    return loaded;
}

// The meshes a node's object draws for the node's own mesh: the object
// itself, or those among its children that stand for no node (a joint
// node is a Bone that holds its mesh as a child, as does a Group of a
// mesh's primitives; child nodes sit beside them), a group of primitives
// by its meshes.
function ownMeshes(copy, original, parser) {
    if (copy.isMesh)
        return [copy];
    const meshes = [];
    original.children.forEach((child, i) => {
        const association = parser.associations.get(child);
        if (association && association.nodes !== undefined)
            return;
        if (copy.children[i].isMesh)
            meshes.push(copy.children[i]);
        else if (association && association.meshes !== undefined)
            meshes.push(...copy.children[i].children.filter((object) => object.isMesh));
    });
    return meshes;
}

function swapGeometry(copy, original, level, parser) {
    const copies = ownMeshes(copy, original, parser);
    const levels = level.isMesh ? [level] : level.children.filter((object) => object.isMesh);
    if (copies.length === 0 || copies.length !== levels.length)
        return false;
    copies.forEach((mesh, i) => { mesh.geometry = levels[i].geometry; });
    return true;
}

async function loadLevel(model, chain) {
    const { root: source, animations, parser } = await chain;
    const json = parser.json;
    const root = cloneSkinned(source);
    const originals = [], copies = [];
    source.traverse((object) => originals.push(object));
    root.traverse((object) => copies.push(object));
    for (let i = 0; i < originals.length; ++i) {
        const association = parser.associations.get(originals[i]);
        const node = association && association.nodes !== undefined ? json.nodes[association.nodes] : undefined;
        const lod = node && node.extensions && node.extensions.MSFT_lod;
        const ids = lod && Array.isArray(lod.ids) ? lod.ids : [];
        const shown = model.lod <= ids.length ? json.nodes[ids[model.lod - 1]] : undefined;
        if (!shown || shown.mesh === undefined)
            continue;
        if (!swapGeometry(copies[i], originals[i], await parser.getDependency('mesh', shown.mesh), parser))
            throw new Error('level ' + model.lod + ' does not match its source node ' + (node.name || ''));
    }
    return { root, animations };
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
    const chains = new Map();  // a one-file chain's file id: its one parse
    const results = await Promise.all(manifest.models.map(async (model) => {
        const manager = managerFor(model, buffers, urls);
        try {
            let loaded;
            if (model.kind === 'obj') {
                loaded = await loadObj(model, buffers, manager);
            } else if (model.lod) {
                if (!chains.has(model.main))
                    chains.set(model.main, loadChain(model, buffers, manager));
                loaded = await loadLevel(model, chains.get(model.main));
            } else {
                loaded = await loadGltf(model, buffers, manager);
            }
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
