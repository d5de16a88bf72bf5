// In the page: loads a one-file LOD chain (.glb) into a Babylon.js scene
// as an application would, and tells what the loader did on the way.
// window.loadLevels(url, rangeRequests) resolves with a plain record for
// the test; with range requests the loader fetches each level's bytes in
// turn, coarsest first, and shows each as it arrives.
'use strict';

// The meshes drawn: enabled, with triangles of their own.
function shownMeshes(scene) {
    return scene.meshes.filter((mesh) => mesh.isEnabled() && mesh.getTotalIndices() > 0)
        .map((mesh) => ({ name: mesh.name, triangles: mesh.getTotalIndices() / 3, skinned: Boolean(mesh.skeleton) }));
}

// Every bone's local matrix, to see the animation move the skeleton.
function pose(skeleton) {
    return skeleton.bones.map((bone) => Array.from(bone.getLocalMatrix().m));
}

function renderFrames(scene, count) {
    for (let i = 0; i < count; ++i)
        scene.render();
}

window.loadLevels = async function loadLevels(url, rangeRequests) {
    const canvas = document.getElementById('view');
    const engine = new BABYLON.Engine(canvas, false, { preserveDrawingBuffer: true });
    const scene = new BABYLON.Scene(engine);
    const camera = new BABYLON.ArcRotateCamera('camera', Math.PI / 3, Math.PI / 2.5, 6, new BABYLON.Vector3(0, 1, 0), scene);
    camera.minZ = 0.01;
    new BABYLON.HemisphericLight('light', new BABYLON.Vector3(0, 1, 0), scene);

    const record = { version: BABYLON.Engine.Version, plugin: '', extensions: [], lodEnabled: false, nodeLods: [],
                     materialLods: [], created: [], disposed: [] };
    let loader = null;
    BABYLON.SceneLoader.OnPluginActivatedObservable.addOnce((plugin) => {
        loader = plugin;
        record.plugin = plugin.name;
        plugin.useRangeRequests = rangeRequests;
        // Every mesh the loader makes, and those it drops again: a coarser
        // level's go once the next finer level is in.
        plugin.onMeshLoadedObservable.add((mesh) => {
            record.created.push(mesh.name);
            mesh.onDisposeObservable.add(() => record.disposed.push(mesh.name));
        });
        plugin.onExtensionLoadedObservable.add((extension) => {
            record.extensions.push(extension.name);
            if (extension.name !== 'MSFT_lod')
                return;
            record.lodEnabled = extension.enabled;
            // Index 0 is the coarsest: each notification is one more level
            // of every node with levels, loaded and shown in place of the last.
            extension.onNodeLODsLoadedObservable.add((index) => {
                record.nodeLods.push({ index, shown: shownMeshes(scene) });
            });
            extension.onMaterialLODsLoadedObservable.add((index) => record.materialLods.push(index));
        });
    });
    const result = await BABYLON.ImportMeshAsync(url, scene);
    record.imported = result.meshes.map((mesh) => mesh.name);
    // The import resolves once the coarsest level is in; this, once every
    // level is.
    await loader.whenCompleteAsync();

    await scene.whenReadyAsync();
    renderFrames(scene, 2);
    record.shown = shownMeshes(scene);
    record.drawnTriangles = scene.getActiveIndices() / 3;
    record.skeletons = scene.skeletons.map((s) => ({ name: s.name, bones: s.bones.map((b) => b.name) }));
    record.animationGroups = scene.animationGroups.map((g) => ({ name: g.name, from: g.from, to: g.to,
                                                               targets: g.targetedAnimations.length }));

    // The first clip at its start and half way through: the skeleton moves.
    const group = scene.animationGroups[0];
    if (group && scene.skeletons.length) {
        scene.animationGroups.forEach((g) => g.stop());
        group.start(true);
        group.goToFrame(group.from);
        renderFrames(scene, 1);
        const before = pose(scene.skeletons[0]);
        group.goToFrame((group.from + group.to) / 2);
        renderFrames(scene, 1);
        const after = pose(scene.skeletons[0]);
        record.played = { group: group.name, playing: group.isPlaying,
                          bonesMoved: before.filter((m, i) => m.some((x, k) => Math.abs(x - after[i][k]) > 1e-4)).length };
        record.drawnWhilePlaying = scene.getActiveIndices() / 3;
    }
    return record;
};
