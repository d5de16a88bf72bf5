// The LOD report page: the source and every level side by side, one camera
// for all, drawn by one WebGL renderer into a viewport per model. With
// "#sheet" in the address it lays out the contact sheet instead: front and
// three-quarter views of every model, no controls.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { decodeFiles, loadModels } from './load_models.js';
import { coverageHints, levelForCoverage, pixelError, screenCoverage } from './switching.js';
import css from './viewer.css';

const kViewBackground = 0x23272e;
const kSheetCell = 240;

const state = { status: 'loading', error: '', mode: 'textured', clip: '', playing: false, time: 0, timings: {},
                layout: 'side', level: -1 };
// Milliseconds since navigation start at each step, for the benchmark.
const mark = (name) => { state.timings[name] = Math.round(performance.now()); };

function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className)
        e.className = className;
    if (text !== undefined)
        e.textContent = text;
    return e;
}

const count = (n) => Number(n).toLocaleString('en-US');
const real = (x) => (x === 0 ? '0' : Number(x).toPrecision(4));

function fail(message) {
    state.status = 'error';
    state.error = message;
    const box = element('div', 'fault', message);
    document.body.appendChild(box);
    document.documentElement.dataset.state = 'error';
}

// A cell per model: the drawing area and what the summary says of it.
function makeCell(model, sheet) {
    const cell = element('section', 'cell');
    const view = element('div', 'view');
    cell.appendChild(view);
    const info = element('div', 'info');
    info.appendChild(element('div', 'label', model.label));
    const stats = element('div', 'stats');
    const add = (name, value, text) => {
        const s = element('span', name, text);
        s.dataset.value = String(value);
        stats.appendChild(s);
    };
    add('triangles', model.triangles, count(model.triangles) + ' triangles');
    if (!sheet) {
        add('vertices', model.vertices, count(model.vertices) + ' vertices');
        add('error', model.error, 'error ' + real(model.error));
        add('error-units', model.error_units, '(' + real(model.error_units) + ' units)');
    }
    info.appendChild(stats);
    if (!sheet)
        info.appendChild(element('div', 'file', model.file));
    cell.appendChild(info);
    return { cell, view, info };
}

// The view that switches levels by distance: the level shown, how much of
// the view's height the model covers and the level's error in pixels at
// that size, and a menu to hold one level instead.
function makeDistanceCell(models, onLevel) {
    const cell = element('section', 'distance');
    const view = element('div', 'view');
    const info = element('div', 'info');
    const head = element('div', 'head');
    const label = element('span', 'label');
    const select = element('select');
    select.setAttribute('aria-label', 'level');
    [['-1', 'Auto: by distance']].concat(models.map((m, i) => [String(i), m.label])).forEach(([value, text]) => {
        const option = element('option', '', text);
        option.value = value;
        select.appendChild(option);
    });
    select.addEventListener('change', () => onLevel(Number(select.value)));
    head.append(label, select);
    const stats = element('div', 'stats');
    const triangles = element('span', 'triangles');
    const coverage = element('span', 'coverage');
    const pixels = element('span', 'pixel-error');
    stats.append(triangles, coverage, pixels);
    const points = element('div', 'points');
    info.append(head, stats, points);
    cell.append(view, info);
    return { cell, view, label, select, triangles, coverage, pixels, points };
}

// Puts what the distance view shows into its text; each value also as
// data-value, unrounded.
function showSwitching(cell, model, shown, screen, hints) {
    const set = (e, value, text) => {
        e.dataset.value = String(value);
        e.textContent = text;
    };
    set(cell.label, shown.level, (shown.auto ? 'auto: ' : 'held: ') + model.label);
    set(cell.triangles, model.triangles, count(model.triangles) + ' triangles');
    const percent = (c) => (100 * c).toPrecision(3) + ' %';
    const next = shown.auto && shown.level + 1 < hints.length
        ? '; level ' + (shown.level + 1) + ' below ' + percent(hints[shown.level]) : '';
    set(cell.coverage, shown.coverage, 'covers ' + percent(shown.coverage) + ' of the height' + next);
    set(cell.pixels, shown.pixels, 'error ' + shown.pixels.toPrecision(3) + ' px in this view, ' +
                                   Math.round(shown.height) + ' px high');
    cell.pixels.classList.toggle('over', shown.pixels > screen.pixel_error);
    cell.points.textContent = 'switch points for ' + Number(screen.pixel_error) + ' px on a screen ' +
                            Number(screen.height) + ' px high';
}

// Keeps each mesh's own material, and makes the plain and wire ones.
function prepareMaterials(root) {
    const meshes = [];
    root.traverse((object) => {
        if (!object.isMesh)
            return;
        object.frustumCulled = false;  // skinned bounds lag behind the pose
        object.userData.textured = object.material;
        object.userData.solid = new THREE.MeshStandardMaterial({
            color: 0xc9c2b6, roughness: 0.85, metalness: 0.0, side: THREE.DoubleSide });
        object.userData.wire = new THREE.MeshBasicMaterial({ color: 0x8fd3ff, wireframe: true });
        meshes.push(object);
    });
    return meshes;
}

function setMode(views, mode) {
    state.mode = mode;
    for (const v of views)
        for (const mesh of v.meshes)
            mesh.material = mesh.userData[mode];
    pressButtons('.modes button', 'mode', mode);
}

function makeScene(root) {
    const scene = new THREE.Scene();
    scene.background = new THREE.Color(kViewBackground);
    scene.add(new THREE.HemisphereLight(0xffffff, 0x3a3f47, 1.1));
    const light = new THREE.DirectionalLight(0xffffff, 1.3);
    scene.add(light, light.target, root);
    return { scene, light };
}

// The source's bounds frame every level, so that all stand in one place.
function frame(root) {
    // Bounds of the meshes as stored, in the rest pose: a skinned mesh's own
    // bounds would skin every vertex first.
    const box = new THREE.Box3();
    root.updateMatrixWorld(true);
    root.traverse((object) => {
        if (!object.isMesh)
            return;
        if (!object.geometry.boundingBox)
            object.geometry.computeBoundingBox();
        box.union(object.geometry.boundingBox.clone().applyMatrix4(object.matrixWorld));
    });
    if (box.isEmpty())
        box.set(new THREE.Vector3(-1, -1, -1), new THREE.Vector3(1, 1, 1));
    return { box, center: box.getCenter(new THREE.Vector3()) };
}

// Widens the fit to the poses the clips reach, sampled on the lightest
// level (the last): close enough to the others' and cheap to skin.
function fitAnimation(fit, view) {
    if (!view.mixer)
        return fit;
    const box = fit.box.clone();
    for (const clip of view.animations) {
        const action = view.mixer.clipAction(clip).play();
        for (let k = 0; k <= 4; ++k) {
            view.mixer.setTime(clip.duration * k / 4);
            view.root.updateMatrixWorld(true);
            view.root.traverse((object) => {
                if (object.isSkinnedMesh)
                    object.skeleton.update();
            });
            box.union(new THREE.Box3().setFromObject(view.root, true));
        }
        action.stop();
    }
    view.mixer.setTime(0);
    return { box, center: box.getCenter(new THREE.Vector3()) };
}

// Places the camera on the given side of the box, just far enough for all
// eight corners to fall inside its view at this aspect.
function placeCamera(camera, fit, azimuth, elevation, aspect) {
    const a = THREE.MathUtils.degToRad(azimuth), e = THREE.MathUtils.degToRad(elevation);
    const back = new THREE.Vector3(Math.cos(e) * Math.sin(a), Math.sin(e), Math.cos(e) * Math.cos(a));
    camera.aspect = aspect;
    camera.position.copy(fit.center).add(back);
    camera.lookAt(fit.center);
    camera.updateMatrixWorld();
    const right = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 0);
    const up = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 1);
    const tanV = Math.tan(THREE.MathUtils.degToRad(camera.fov) / 2), tanH = tanV * aspect;
    let distance = 1e-6;
    const p = new THREE.Vector3();
    for (let corner = 0; corner < 8; ++corner) {
        p.set(corner & 1 ? fit.box.max.x : fit.box.min.x, corner & 2 ? fit.box.max.y : fit.box.min.y,
              corner & 4 ? fit.box.max.z : fit.box.min.z).sub(fit.center);
        const depth = p.dot(back);
        distance = Math.max(distance, Math.abs(p.dot(right)) / tanH + depth, Math.abs(p.dot(up)) / tanV + depth);
    }
    distance *= 1.06;
    camera.position.copy(fit.center).addScaledVector(back, distance);
    // Room to orbit and zoom out without clipping.
    camera.near = distance / 100;
    camera.far = distance * 100;
    camera.lookAt(fit.center);
    camera.updateProjectionMatrix();
}

// Draws each view into its rectangle of the one canvas; rect() gives the
// rectangle in CSS pixels of the page.
const up = new THREE.Vector3(), right = new THREE.Vector3();

function drawViews(renderer, views, rect, cameraFor) {
    const canvas = renderer.domElement;
    const width = canvas.clientWidth, height = canvas.clientHeight;
    renderer.setScissorTest(false);
    renderer.setClearColor(0x000000, 0);
    renderer.clear();
    renderer.setScissorTest(true);
    for (const v of views) {
        const r = rect(v);
        if (r.bottom < 0 || r.top > height || r.right < 0 || r.left > width || r.width <= 0 || r.height <= 0)
            continue;
        const camera = cameraFor(v);
        camera.aspect = r.width / r.height;
        camera.updateProjectionMatrix();
        // A key light over the viewer's left shoulder.
        v.light.position.copy(camera.position).addScaledVector(up.setFromMatrixColumn(camera.matrixWorld, 1),
                                                               camera.position.distanceTo(v.fit.center) * 0.5)
            .addScaledVector(right.setFromMatrixColumn(camera.matrixWorld, 0),
                             -camera.position.distanceTo(v.fit.center) * 0.3);
        v.light.target.position.copy(v.fit.center);
        renderer.setViewport(r.left, height - r.bottom, r.width, r.height);
        renderer.setScissor(r.left, height - r.bottom, r.width, r.height);
        renderer.info.reset();
        renderer.render(v.scene, camera);
        v.drawn = { triangles: renderer.info.render.triangles, lines: renderer.info.render.lines,
                    points: renderer.info.render.points };
    }
}

// Multisampling costs a software renderer (SwiftShader, as in headless
// Chromium) most of its drawing time: the report leaves it off there. The
// sheet, small and drawn once, keeps it.
function makeRenderer(canvas, sheet) {
    const options = { canvas, antialias: sheet, preserveDrawingBuffer: true };
    let renderer = new THREE.WebGLRenderer(options);
    if (!sheet) {
        const gl = renderer.getContext();
        const info = gl.getExtension('WEBGL_debug_renderer_info');
        const name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
        if (!/swiftshader|llvmpipe|softpipe|software/i.test(name)) {
            renderer.dispose();
            renderer.forceContextLoss();
            const fresh = element('canvas', 'gl');
            canvas.replaceWith(fresh);
            renderer = new THREE.WebGLRenderer(Object.assign(options, { canvas: fresh, antialias: true }));
        }
    }
    renderer.setPixelRatio(window.devicePixelRatio);
    renderer.info.autoReset = false;
    // One opaque model per scene: nothing to sort, and sorting would skin
    // every vertex of every level once to find its bounds.
    renderer.sortObjects = false;
    return renderer;
}

function clipNames(views) {
    const names = [];
    for (const v of views)
        for (const clip of v.animations)
            if (!names.includes(clip.name))
                names.push(clip.name);
    return names;
}

// One time for every level: each mixer is set to it, never run on its own.
function playClip(views, name) {
    state.clip = name;
    for (const v of views) {
        if (!v.mixer)
            continue;
        v.mixer.stopAllAction();
        const clip = v.animations.find((c) => c.name === name);
        if (clip)
            v.mixer.clipAction(clip).play();
        v.mixer.setTime(state.time);
    }
}

function setTime(views, time) {
    state.time = time;
    for (const v of views)
        if (v.mixer)
            v.mixer.setTime(time);
}

// A row of buttons, one pressed at a time; pick(value) runs on a click.
function toggleGroup(className, key, choices, pick) {
    const group = element('div', className);
    for (const [value, text] of choices) {
        const button = element('button', '', text);
        button.type = 'button';
        button.dataset[key] = value;
        button.addEventListener('click', () => pick(value));
        group.appendChild(button);
    }
    return group;
}

function pressButtons(selector, key, value) {
    for (const button of document.querySelectorAll(selector))
        button.setAttribute('aria-pressed', String(button.dataset[key] === value));
}

function controlsBar(views, onLayout, onMode, onClip, onPlay) {
    const bar = element('header', 'bar');
    bar.appendChild(element('h1', '', document.title));
    if (views.length > 1)
        bar.appendChild(toggleGroup('layouts', 'layout', [['side', 'Side by side'], ['distance', 'By distance']],
                                    onLayout));
    bar.appendChild(toggleGroup('modes', 'mode', [['textured', 'Textured'], ['solid', 'Solid'], ['wire', 'Wireframe']],
                                onMode));
    const names = clipNames(views);
    if (names.length) {
        const animation = element('div', 'animation');
        const select = element('select');
        select.setAttribute('aria-label', 'animation');
        for (const name of names) {
            const option = element('option', '', name || '(unnamed)');
            option.value = name;
            select.appendChild(option);
        }
        select.addEventListener('change', () => onClip(select.value));
        const play = element('button', 'play', 'Pause');
        play.type = 'button';
        play.addEventListener('click', () => {
            onPlay(!state.playing);
            play.textContent = state.playing ? 'Pause' : 'Play';
        });
        animation.append(select, play);
        bar.appendChild(animation);
    }
    return bar;
}

async function start() {
    const style = element('style');
    style.textContent = css;
    document.head.appendChild(style);
    const sheet = location.hash === '#sheet';
    document.body.classList.add(sheet ? 'sheet' : 'report');

    mark('start');
    const manifest = JSON.parse(document.getElementById('manifest').textContent);
    const buffers = await decodeFiles(manifest);
    mark('decoded');
    const loaded = await loadModels(manifest, buffers);
    mark('loaded');
    const canvas = element('canvas', 'gl');
    document.body.appendChild(canvas);

    const views = manifest.models.map((model, i) => {
        const result = loaded[i];
        const root = result.root || new THREE.Group();
        const { scene, light } = makeScene(root);
        const view = { model, scene, light, root, meshes: prepareMaterials(root), animations: result.animations || [],
                       error: result.error || '' };
        if (view.animations.length)
            view.mixer = new THREE.AnimationMixer(root);
        return view;
    });
    const fit = frame(views[0].root);
    for (const v of views)
        v.fit = fit;

    const renderer = makeRenderer(canvas, sheet);
    let afterFirstPaint = () => {};
    const grid = element('main', 'grid');
    const resize = () => renderer.setSize(window.innerWidth, window.innerHeight, false);

    if (sheet) {
        // Two rows of fixed cells, front then three-quarter.
        grid.style.gridTemplateColumns = 'repeat(' + views.length + ', ' + kSheetCell + 'px)';
        const rows = [];
        for (const [azimuth, elevation, name] of [[0, 0, 'front'], [40, 20, 'three-quarter']]) {
            const camera = new THREE.PerspectiveCamera(30, 1, 0.01, 100);
            placeCamera(camera, fit, azimuth, elevation, 1);
            for (const v of views) {
                const cell = makeCell(v.model, true);
                cell.cell.dataset.view = name;
                grid.appendChild(cell.cell);
                rows.push({ v, cell, camera });
            }
        }
        document.body.appendChild(grid);
        setMode(views, 'textured');
        resize();
        const pane = rows.map((row) => Object.assign(Object.create(row.v), { cellView: row.cell.view, camera: row.camera }));
        const drawSheet = () => drawViews(renderer, pane, (p) => p.cellView.getBoundingClientRect(), (p) => p.camera);
        drawSheet();
        // The renderer of the sheet sizes the window to the grid, then redraws.
        Object.assign(window.qeltViewer, { views: pane, redraw: () => { resize(); drawSheet(); } });
    } else {
        const camera = new THREE.PerspectiveCamera(35, 1, 0.01, 100);
        let request = () => {};
        const distanceCell = makeDistanceCell(views.map((v) => v.model), (level) => {
            state.level = level;
            request();
        });
        grid.appendChild(distanceCell.cell);
        for (const v of views) {
            const c = makeCell(v.model, false);
            v.cellView = c.view;
            if (v.error)
                c.view.appendChild(element('div', 'fault', 'not shown: ' + v.error));
            grid.appendChild(c.cell);
        }
        // The bounding sphere the switch points measure, on the source as
        // drawn; each level's deviation as a share of its diameter.
        const sphere = { center: fit.center, diameter: fit.box.getSize(new THREE.Vector3()).length() };
        const screen = Object.assign({ diameter: 0, pixel_error: 1, height: 1080 }, manifest.screen);
        const hints = coverageHints(manifest.models);
        const switching = () => {
            const distance = camera.position.distanceTo(sphere.center);
            const coverage = screenCoverage(sphere.diameter, distance, camera.fov);
            const level = state.level >= 0 ? state.level : levelForCoverage(hints, coverage);
            const height = distanceCell.view.clientHeight;
            const model = views[level].model;
            const share = screen.diameter > 0 ? model.error_units / screen.diameter : 0;
            return { level, auto: state.level < 0, coverage, distance, height,
                     pixels: pixelError(share, coverage, height) };
        };
        let shown = null;
        const draw = () => {
            // Clip planes that follow the camera, so that zooming far out
            // never clips the model.
            const distance = camera.position.distanceTo(sphere.center);
            camera.near = Math.max(distance / 100, 1e-6);
            camera.far = distance * 100 + sphere.diameter;
            if (state.layout !== 'distance') {
                drawViews(renderer, views, (v) => v.cellView.getBoundingClientRect(), () => camera);
                return;
            }
            shown = switching();
            showSwitching(distanceCell, views[shown.level].model, shown, screen, hints);
            drawViews(renderer, [views[shown.level]], () => distanceCell.view.getBoundingClientRect(), () => camera);
        };
        const setLayout = (layout) => {
            state.layout = layout;
            grid.classList.toggle('by-distance', layout === 'distance');
            pressButtons('.layouts button', 'layout', layout);
        };
        let pending = false, last = performance.now();
        request = () => {
            if (pending)
                return;
            pending = true;
            requestAnimationFrame((now) => {
                pending = false;
                if (state.playing) {
                    setTime(views, state.time + (now - last) / 1000);
                    request();
                }
                last = now;
                draw();
            });
        };
        const bar = controlsBar(views, (layout) => { setLayout(layout); request(); },
                                (mode) => { setMode(views, mode); request(); },
                                (name) => { playClip(views, name); request(); },
                                (play) => { state.playing = play; last = performance.now(); request(); });
        document.body.append(bar, grid);
        if (manifest.notes.length) {
            const notes = element('ul', 'notes');
            for (const note of manifest.notes)
                notes.appendChild(element('li', '', note));
            document.body.appendChild(notes);
        }
        resize();
        const first = views[0].cellView.getBoundingClientRect();
        const moving = fitAnimation(fit, views[views.length - 1]);
        placeCamera(camera, moving, 25, 10, first.width / Math.max(first.height, 1));
        const controls = new OrbitControls(camera, grid);
        controls.target.copy(moving.center);
        controls.update();
        controls.addEventListener('change', request);
        window.addEventListener('resize', () => { resize(); request(); });
        window.addEventListener('scroll', request, { passive: true });
        setMode(views, 'textured');
        setLayout('side');
        // The first frame shows the first clip's start; it runs once that
        // frame is on screen, so that no animation frame delays the first.
        const names = clipNames(views);
        if (names.length)
            playClip(views, names[0]);
        draw();
        afterFirstPaint = () => {
            if (!names.length)
                return;
            state.playing = true;
            last = performance.now();
            request();
        };
        Object.assign(window.qeltViewer, {
            views,
            setMode: (mode) => { setMode(views, mode); draw(); },
            playClip: (name) => { playClip(views, name); draw(); },
            setPlaying: (play) => { state.playing = play; last = performance.now(); request(); },
            setTime: (time) => { setTime(views, time); draw(); },
            // What the distance view showed last, and the switch points.
            switching: () => Object.assign({ hints, screen, diameter: sphere.diameter, fov: camera.fov }, shown),
            mixerTimes: () => views.filter((v) => v.mixer).map((v) => v.mixer.time),
            // The clips running on each level.
            runningClips: () => views.map((v) => (v.mixer ? v.animations.filter((c) => {
                const action = v.mixer.existingAction(c);
                return action && action.isRunning();
            }).map((c) => c.name) : [])),
            camera,
            controls,
        });
    }
    mark('drawn');
    // The frame is on screen after the next paint.
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    mark('painted');
    state.status = 'ready';
    document.documentElement.dataset.state = 'ready';
    afterFirstPaint();
}

window.qeltViewer = {
    state,
    // What each view drew last, and where it is on the page.
    drawn: () => window.qeltViewer.views.map((v) => v.drawn || { triangles: 0, lines: 0, points: 0 }),
    rects: () => window.qeltViewer.views.map((v) => {
        const r = v.cellView.getBoundingClientRect();
        return { left: r.left, top: r.top, width: r.width, height: r.height };
    }),
};
start().catch((error) => fail('The report could not be shown: ' + (error && error.message || error)));
