# Materials as Blender's FBX exporter can read them. It takes a texture as
# the base color only when an Image Texture node feeds the Principled BSDF
# directly, but the glTF importer puts a Mix node between them when the
# mesh has vertex colors (the texture times the colors); FBX keeps the
# colors on the mesh anyway, so the texture is linked directly. And it
# names an embedded image by its file path, which an image held in a .glb
# does not have: it gets its name with the ending of its format.
import bpy

ENDINGS = {"PNG": ".png", "JPEG": ".jpg", "WEBP": ".webp", "BMP": ".bmp", "TARGA": ".tga"}


def upstream_image(socket):
    """The first Image Texture node found walking back from socket."""
    seen = set()
    links = list(socket.links)
    while links:
        node = links.pop(0).from_node
        if node.type == "TEX_IMAGE" and node.image is not None:
            return node
        if node.name in seen:
            continue
        seen.add(node.name)
        for entry in node.inputs:
            links.extend(entry.links)
    return None


def link_base_color_textures():
    for material in bpy.data.materials:
        if not material.use_nodes or material.node_tree is None:
            continue
        tree = material.node_tree
        for node in tree.nodes:
            if node.type != "BSDF_PRINCIPLED":
                continue
            base = node.inputs["Base Color"]
            if not base.is_linked or base.links[0].from_node.type == "TEX_IMAGE":
                continue
            image = upstream_image(base)
            if image is not None:
                tree.links.new(image.outputs["Color"], base)


def name_packed_images():
    for image in bpy.data.images:
        if image.packed_file is not None and not image.filepath:
            ending = ENDINGS.get(image.file_format, "")
            name = image.name if image.name.lower().endswith(ending) else image.name + ending
            image.filepath_raw = name.replace("/", "_").replace("\\", "_")


def prepare_materials():
    link_base_color_textures()
    name_packed_images()
