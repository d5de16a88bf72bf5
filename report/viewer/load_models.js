// Turns the files embedded in the report into three.js objects. Every file
// the loaders ask for is answered from the page itself: a name the report
// did not embed gets an empty answer, never a fetch from disk or network.
import { LoadingManager } from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { MTLLoader } from 'three/addons/loaders/MTLLoader.js';
import { OBJLoader } from 'three/addons/loaders/OBJLoader.js';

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

async function loadObj(model, buffers, manager) {
    const loader = new OBJLoader(manager);
    const libraries = model.mtl.map((ref) => model.refs[ref]).filter((id) => id !== undefined);
    if (libraries.length) {
        // One creator for all libraries: the loader takes a single one.
        const mtl = libraries.map((id) => text(buffers.get(id))).join('\n');
        const materials = new MTLLoader(manager).parse(mtl, '');
        materials.preload();
        loader.setMaterials(materials);
    }
    const group = loader.parse(text(buffers.get(model.main)));
    return { root: group, animations: [] };
}

async function loadGltf(model, buffers, manager) {
    const gltf = await new GLTFLoader(manager).parseAsync(buffers.get(model.main), '');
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
