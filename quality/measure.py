"""Measures levels of detail of one asset against its source and against
Blender's Decimate (collapse) at the same triangle counts.

    blender -b --factory-startup --python-exit-code 1 --python measure.py -- JOB.json RESULT.json

JOB.json: {"name", "source", "out" (folder for renders and the contact sheet),
"samples", "resolution", "variants": [{"label", "render", "sheet", "peer", "base",
"levels": [{"file", "triangles", "target"}]}]}. A variant with "peer" is
another simplifier: no Decimate of its own, its renders compared with those
of "base", its unsimplified conversion; its levels join the contact sheet
after the default's source | ours | Blender.

For every level: two-way surface deviation (area-weighted samples on both
surfaces, closest points on the other, in source bounding-box diagonals:
mean and 99th percentile) of ours and of Blender's Decimate with the same
triangle count; for variants with "render", Workbench renders from six fixed
views under three lightings (textured + studio light, textured + flat light,
untextured + studio light) and their mean absolute difference from the
source's renders in 8-bit units. Materials without an image get a generated
colour grid, so that texture stretching shows.
"""
import json
import math
import os
import re
import sys
import time

import bmesh
import bpy
import numpy as np
from mathutils import Vector
from mathutils.bvhtree import BVHTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blender_scene as bs  # noqa: E402

LIGHTINGS = {  # name: (light, colour)
    "studio": ("STUDIO", "TEXTURE"),
    "flat": ("FLAT", "TEXTURE"),
    "shade": ("STUDIO", "SINGLE"),
}
# (azimuth, elevation) in degrees; azimuth 0 looks at the front (-Y side).
VIEWS = [(0, 10), (90, 10), (180, 10), (270, 10), (45, 35), (225, 35)]
SHEET_VIEWS = (0, 4)


def log(*args):
    print("measure:", *args, flush=True)


# ---- surface deviation ------------------------------------------------------

def sample_surface(v, t, n, rng):
    a, b, c = v[t[:, 0]], v[t[:, 1]], v[t[:, 2]]
    area = 0.5 * np.linalg.norm(np.cross(b - a, c - a), axis=1)
    total = area.sum()
    if total <= 0:
        return a[:1]
    pick = rng.choice(len(t), size=n, p=area / total)
    r1 = np.sqrt(rng.random(n))[:, None]
    r2 = rng.random(n)[:, None]
    return (1 - r1) * a[pick] + r1 * (1 - r2) * b[pick] + r1 * r2 * c[pick]


def bvh_of(v, t):
    return BVHTree.FromPolygons(v.tolist(), t.tolist(), all_triangles=True)


def distances(points, bvh):
    out = np.empty(len(points))
    for i, p in enumerate(points.tolist()):
        hit = bvh.find_nearest(p)
        out[i] = hit[3] if hit[3] is not None else np.inf
    return out


class Surface:
    def __init__(self, v, t, n, seed):
        self.v, self.t = v, t
        self.bvh = bvh_of(v, t)
        self.points = sample_surface(v, t, n, np.random.default_rng(seed))


def deviation(src, v, t, diag, n):
    other = Surface(v, t, n, 2)
    there = distances(src.points, other.bvh) / diag  # source -> level: lost parts
    back = distances(other.points, src.bvh) / diag  # level -> source: added bulk
    both = np.concatenate([there, back])
    return {"mean": float(both.mean()), "p99": float(np.percentile(both, 99)),
            "src_to_lod": float(there.mean()), "lod_to_src": float(back.mean())}


# ---- Blender's Decimate at a given triangle count ---------------------------

def triangulate(obj):
    bm = bmesh.new()
    bm.from_mesh(obj.data)
    bmesh.ops.triangulate(bm, faces=bm.faces[:])
    bm.to_mesh(obj.data)
    bm.free()


def decimate_to(base, target, name):
    """A copy of BASE decimated (collapse) to TARGET triangles, as close as
    the ratio allows; returns (object, triangles)."""
    obj = base.copy()
    obj.data = base.data.copy()
    obj.name = name
    bpy.context.scene.collection.objects.link(obj)
    mod = obj.modifiers.new("decimate", "DECIMATE")
    mod.decimate_type = "COLLAPSE"
    mod.use_collapse_triangulate = True
    faces = len(base.data.polygons)
    dg = bpy.context.evaluated_depsgraph_get()

    def count(ratio):
        mod.ratio = ratio
        dg.update()
        me = obj.evaluated_get(dg).data
        return sum(len(p.vertices) - 2 for p in me.polygons)

    lo, hi = 0.0, 1.0
    ratio = min(1.0, target / faces)
    best = (abs(count(ratio) - target), ratio)
    for _ in range(40):
        c = count(ratio)
        best = min(best, (abs(c - target), ratio))
        if c == target:
            break
        if c > target:
            hi = ratio
        else:
            lo = ratio
        ratio = 0.5 * (lo + hi)
    mod.ratio = best[1]
    dg.update()
    mesh = bpy.data.meshes.new_from_object(obj.evaluated_get(dg))
    obj.modifiers.remove(mod)
    obj.data = mesh
    tris = sum(len(p.vertices) - 2 for p in obj.data.polygons)
    return obj, tris


# ---- materials and rendering ------------------------------------------------

def base_name(name):
    return re.sub(r"\.\d{3}$", "", name)


def grid_image():
    img = bpy.data.images.get("quality_grid")
    if img is None:
        img = bpy.data.images.new("quality_grid", 512, 512)
        img.generated_type = "COLOR_GRID"
    return img


def ensure_texture(mat):
    """Makes an image texture node the active one, adding the grid if the
    material has no image, so Workbench's texture colour shows something."""
    mat.use_nodes = True
    nodes = mat.node_tree.nodes
    tex = [n for n in nodes if n.type == "TEX_IMAGE" and n.image is not None]
    if not tex:
        node = nodes.new("ShaderNodeTexImage")
        node.image = grid_image()
        tex = [node]
    nodes.active = tex[0]


def grid_material():
    mat = bpy.data.materials.get("quality_grid")
    if mat is None:
        mat = bpy.data.materials.new("quality_grid")
        ensure_texture(mat)
    return mat


def adopt_materials(obj, materials):
    """Gives OBJ the source's materials, matched by name (the grid where
    there is none)."""
    if not obj.material_slots:
        obj.data.materials.append(grid_material())
    for slot in obj.material_slots:
        if slot.material is None:
            continue
        src = materials.get(base_name(slot.material.name))
        if src is not None:
            slot.material = src
        else:
            ensure_texture(slot.material)


def setup_render(resolution):
    sc = bpy.context.scene
    sc.render.engine = "BLENDER_WORKBENCH"
    sc.render.resolution_x = sc.render.resolution_y = resolution
    sc.render.resolution_percentage = 100
    sc.render.film_transparent = False
    sc.display.render_aa = "8"  # the default 64 samples cost 40 times as much
    sc.render.image_settings.file_format = "PNG"
    sc.render.image_settings.color_mode = "RGB"
    sc.view_settings.view_transform = "Standard"
    sc.display.shading.show_backface_culling = False
    sc.display.shading.single_color = (0.8, 0.8, 0.8)
    world = bpy.data.worlds.new("quality")
    world.color = (0.18, 0.2, 0.24)
    sc.world = world
    cam = bpy.data.objects.new("camera", bpy.data.cameras.new("camera"))
    cam.data.type = "ORTHO"
    sc.collection.objects.link(cam)
    sc.camera = cam
    return cam


def place_camera(cam, center, radius, azimuth, elevation):
    az, el = math.radians(azimuth), math.radians(elevation)
    d = Vector((math.sin(az) * math.cos(el), -math.cos(az) * math.cos(el), math.sin(el)))
    cam.location = Vector(center) + d * (radius * 4)
    cam.rotation_euler = (-d).to_track_quat("-Z", "Y").to_euler()
    cam.data.ortho_scale = 2.0 * radius
    cam.data.clip_start = radius * 0.5
    cam.data.clip_end = radius * 8


def read_png(path):
    img = bpy.data.images.load(path)
    w, h = img.size
    px = np.empty(w * h * 4, dtype=np.float32)
    img.pixels.foreach_get(px)
    bpy.data.images.remove(img)
    return px.reshape(h, w, 4)[:, :, :3]


class Renderer:
    def __init__(self, out, resolution, center, radius):
        self.out = out
        self.cam = setup_render(resolution)
        self.center, self.radius = center, radius
        self.seconds = 0.0
        self.count = 0

    def render(self, obj, tag):
        """Renders OBJ alone from every view under every lighting; returns
        {lighting: [image per view]}."""
        sc = bpy.context.scene
        # The glTF importer switches the scene to Eevee; set Workbench again.
        sc.render.engine = "BLENDER_WORKBENCH"
        shown = {}
        for o in sc.objects:
            if o.type == "MESH":
                shown[o.name] = o.hide_render
                o.hide_render = o != obj
        images = {}
        start = time.time()
        for lighting, (light, colour) in LIGHTINGS.items():
            sc.display.shading.light = light
            sc.display.shading.color_type = colour
            images[lighting] = []
            for k, (az, el) in enumerate(VIEWS):
                place_camera(self.cam, self.center, self.radius, az, el)
                path = os.path.join(self.out, f"{tag}_{lighting}_{k}.png")
                sc.render.filepath = path
                bpy.ops.render.render(write_still=True)
                images[lighting].append(read_png(path))
                self.count += 1
        self.seconds += time.time() - start
        for name, hidden in shown.items():
            sc.objects[name].hide_render = hidden
        return images


def image_difference(a, b):
    return {lighting: float(np.mean([np.abs(x - y).mean() for x, y in zip(a[lighting], b[lighting])]) * 255)
            for lighting in a}


def save_sheet(path, rows):
    """ROWS: list of lists of equally sized images; writes one PNG."""
    gap = 4
    h, w = rows[0][0].shape[:2]
    cols = max(len(r) for r in rows)
    sheet = np.ones(((h + gap) * len(rows) - gap, (w + gap) * cols - gap, 4), dtype=np.float32)
    for i, row in enumerate(rows):
        for j, img in enumerate(row):
            # Blender images are stored bottom row first.
            y0 = (len(rows) - 1 - i) * (h + gap)
            sheet[y0:y0 + h, j * (w + gap):j * (w + gap) + w, :3] = img
    img = bpy.data.images.new("sheet", sheet.shape[1], sheet.shape[0])
    img.pixels.foreach_set(sheet.reshape(-1))
    img.filepath_raw = path
    img.file_format = "PNG"
    img.save()
    bpy.data.images.remove(img)


# ---- the job ----------------------------------------------------------------

def main():
    argv = sys.argv[sys.argv.index("--") + 1:]
    job = json.load(open(argv[0]))
    started = time.time()
    n = int(job.get("samples", 20000))
    os.makedirs(job["out"], exist_ok=True)
    bpy.ops.wm.read_factory_settings(use_empty=True)

    src = bs.load(job["source"], "source")
    if not src.material_slots:
        src.data.materials.append(grid_material())
    materials = {base_name(m.name): m for m in src.data.materials if m is not None}
    for m in materials.values():
        ensure_texture(m)
    v, t = bs.triangles(src)
    lo, hi = v.min(axis=0), v.max(axis=0)
    diag = float(np.linalg.norm(hi - lo))
    center = 0.5 * (lo + hi)
    radius = 0.5 * diag
    src_surface = Surface(v, t, n, 1)
    result = {"name": job["name"], "source_triangles": int(len(t)), "diagonal": diag, "variants": []}

    # Blender's side starts from the same file with coincident vertices merged,
    # as Blender's own meshes are.
    base = bs.load(job["source"], "decimate_base", merge_vertices=True)
    adopt_materials(base, materials)
    triangulate(base)
    base.hide_render = True
    result["decimate_base_triangles"] = len(base.data.polygons)

    renderer = None
    src_images = None
    decimated = {}  # triangle count -> (object, triangles, deviation, images)

    def blender_level(target, render):
        if target not in decimated:
            obj, tris = decimate_to(base, target, f"blender_{target}")
            obj.hide_render = True
            bv, bt = bs.triangles(obj)
            decimated[target] = [obj, tris, deviation(src_surface, bv, bt, diag, n), None]
        entry = decimated[target]
        if render and entry[3] is None:
            entry[3] = renderer.render(entry[0], f"blender_{target}")
        return entry

    sheet = {}  # level -> columns of the contact sheet (source, ours, Blender, each peer)
    for variant in job["variants"]:
        render = bool(variant.get("render"))
        peer = bool(variant.get("peer"))
        if render and renderer is None:
            renderer = Renderer(job["out"], int(job.get("resolution", 256)), center, radius)
            src_images = renderer.render(src, "source")
        reference = src_images
        out_variant = {"label": variant["label"], "settings": variant.get("settings"), "peer": peer}
        if peer and render:
            # A peer's renders are compared with its own unsimplified conversion.
            base_obj = bs.load(variant["base"], f"base_{variant['label']}")
            adopt_materials(base_obj, materials)
            reference = renderer.render(base_obj, f"base_{variant['label']}")
            out_variant["base_render"] = image_difference(reference, src_images)
            out_variant["base_triangles"] = int(len(bs.triangles(base_obj)[1]))
            bpy.data.objects.remove(base_obj, do_unlink=True)
        out_levels = []
        for k, level in enumerate(variant["levels"]):
            lod = bs.load(level["file"], f"lod_{variant['label']}_{k}")
            adopt_materials(lod, materials)
            lv, lt = bs.triangles(lod)
            entry = {"target": level["target"], "triangles": level["triangles"], "imported_triangles": int(len(lt)),
                     "deviation": deviation(src_surface, lv, lt, diag, n)}
            for key in ("setting", "made_for"):
                if key in level:
                    entry[key] = level[key]
            if not peer:
                bobj, btris, bdev, bimages = blender_level(level["triangles"], render)
                entry["blender"] = {"triangles": btris, "deviation": bdev}
            if render:
                ours = renderer.render(lod, f"{variant['label']}_{k}")
                entry["render"] = image_difference(ours, reference)
                if not peer:
                    entry["blender"]["render"] = image_difference(bimages, src_images)
                if variant.get("sheet"):
                    sheet[k] = [src_images["studio"], ours["studio"], bimages["studio"]]
                elif peer and k in sheet:
                    sheet[k].append(ours["studio"])
            bpy.data.objects.remove(lod, do_unlink=True)
            out_levels.append(entry)
            if not peer:
                log(job["name"], variant["label"], level["target"], level["triangles"], "dev",
                    round(entry["deviation"]["mean"] / max(bdev["mean"], 1e-12), 3),
                    "render", round(entry.get("render", {}).get("studio", 0) /
                                    max(entry["blender"].get("render", {}).get("studio", 1e-12), 1e-12), 3))
            else:
                log(job["name"], variant["label"], level["target"], level["triangles"], "dev",
                    round(entry["deviation"]["mean"], 6), "render", round(entry.get("render", {}).get("studio", 0), 3))
        out_variant["levels"] = out_levels
        result["variants"].append(out_variant)
    if sheet:
        path = os.path.join(job["out"], f"{job['name']}_sheet.png")
        save_sheet(path, [[cols[c][view] for view in SHEET_VIEWS for c in range(len(cols))]
                          for _, cols in sorted(sheet.items())])
        result["sheet"] = path
    result["seconds"] = time.time() - started
    if renderer is not None:
        result["renders"] = renderer.count
        result["render_seconds"] = renderer.seconds
    with open(argv[1] + ".part", "w") as f:
        json.dump(result, f, indent=1)
    os.replace(argv[1] + ".part", argv[1])


if __name__ == "__main__":
    main()
