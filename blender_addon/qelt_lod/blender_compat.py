# The few places where Blender's mesh API differs between 3.x and 4.x.
import numpy as np


def corner_normals(mesh):
    """The normal of each loop as drawn (custom, split or smooth), (L, 3)."""
    out = np.empty(3 * len(mesh.loops), dtype=np.float32)
    if hasattr(mesh, "corner_normals"):  # 4.1 and later
        mesh.corner_normals.foreach_get("vector", out)
    else:
        mesh.calc_normals_split()
        mesh.loops.foreach_get("normal", out)
    return out.reshape(-1, 3)


def has_custom_normals(mesh):
    return bool(getattr(mesh, "has_custom_normals", False))


def set_custom_normals(mesh, source, normals):
    """Sets per-loop custom normals (L, 3) on MESH as SOURCE has them."""
    if hasattr(mesh, "use_auto_smooth"):  # before 4.1 custom normals need it
        mesh.use_auto_smooth = True
        mesh.auto_smooth_angle = source.auto_smooth_angle
    mesh.normals_split_custom_set(normals.tolist())


def copy_auto_smooth(mesh, source):
    if hasattr(mesh, "use_auto_smooth"):
        mesh.use_auto_smooth = source.use_auto_smooth
        mesh.auto_smooth_angle = source.auto_smooth_angle


def add_triangles(mesh, vertex_index):
    """Appends triangles over MESH's vertices: VERTEX_INDEX holds 3 per
    triangle."""
    count = len(vertex_index) // 3
    first_loop = len(mesh.loops)
    mesh.loops.add(len(vertex_index))
    mesh.polygons.add(count)
    loops = np.empty(len(mesh.loops), dtype=np.int32)
    mesh.loops.foreach_get("vertex_index", loops)
    loops[first_loop:] = vertex_index
    mesh.loops.foreach_set("vertex_index", loops)
    starts = np.arange(first_loop, first_loop + 3 * count, 3, dtype=np.int32)
    all_starts = np.empty(len(mesh.polygons), dtype=np.int32)
    mesh.polygons.foreach_get("loop_start", all_starts)
    all_starts[len(mesh.polygons) - count:] = starts
    mesh.polygons.foreach_set("loop_start", all_starts)
    try:  # 3.x stores it; 4.x derives it from the starts
        totals = np.empty(len(mesh.polygons), dtype=np.int32)
        mesh.polygons.foreach_get("loop_total", totals)
        totals[len(mesh.polygons) - count:] = 3
        mesh.polygons.foreach_set("loop_total", totals)
    except (AttributeError, TypeError, RuntimeError):
        pass
    mesh.update(calc_edges=True)


# Attributes that are copied through their own API, or are internal state.
SKIPPED_ATTRIBUTES = {"position", "material_index", "sharp_face", "sharp_edge"}

VALUE_KEYS = {
    "FLOAT": ("value", 1, np.float32), "INT": ("value", 1, np.int32), "BOOLEAN": ("value", 1, bool),
    "INT8": ("value", 1, np.int32), "FLOAT_VECTOR": ("vector", 3, np.float32),
    "FLOAT2": ("vector", 2, np.float32), "FLOAT_COLOR": ("color", 4, np.float32),
    "BYTE_COLOR": ("color", 4, np.float32), "QUATERNION": ("value", 4, np.float32),
    "INT32_2D": ("value", 2, np.int32),
}


def attribute_values(attribute):
    """ATTRIBUTE's values as an (N, C) array with its property name, or None
    for a type that is not copied."""
    layout = VALUE_KEYS.get(attribute.data_type)
    if layout is None:
        return None
    key, width, dtype = layout
    values = np.empty(len(attribute.data) * width, dtype=dtype)
    attribute.data.foreach_get(key, values)
    return key, values.reshape(len(attribute.data), width)
