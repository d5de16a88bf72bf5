/*
 * Makes the test model, a flat strip standing two units high, and writes it in several model
 * formats, returned as pairs of file name and contents. make_strip fills parallel arrays for the
 * vertices, and each writer only reads them, so the writers can be called in any order. They give
 * the same two-joint skeleton, with weights 1 - w and w, and a motion that turns the upper joint.
 * What differs is each format's up axis, winding, direction of v and way of storing the bind pose.
 * The loops over triangles count to kStripTriangles, which must equal the two triangles per cell
 * that make_strip adds.
 */
#include "support/strip_files.h"

#include <cstdint>
#include <cstdio>

namespace qelt_scene_test {

namespace {

size_t vertex_count(const Strip& strip) {
    return strip.positions.size() / 3;
}

// Six decimals and no exponent, so each number has the same plain form in all the text formats.
std::string num(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// The translation is in the fourth row, as .x files have it. The two semicolons at the end close
// the list of numbers and the matrix, so callers add none.
std::string matrix_text(float ty) {
    return "1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,"
           "0.000000,0.000000," +
           num(ty) + ",0.000000,1.000000;;";
}

// Blitz3D .b3d: chunks of a tag and a length.
struct Chunk {
    // A chunk's length comes before its contents, so each one is built here in full before it is
    // added to its parent.
    std::string bytes;
    // Copies the value's bytes in the machine's order; the format is little-endian, so this counts
    // on a little-endian host.
    void i32(int32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); }
    void f32(float v) { bytes.append(reinterpret_cast<const char*>(&v), 4); }
    // The extra byte is the zero that ends the string: "skin" takes 5 bytes.
    void str(const std::string& s) { bytes.append(s.c_str(), s.size() + 1); }
    // The tag must have four characters. The length leaves out the 8 bytes of tag and length. The
    // contents are copied, so later changes to inner do not show.
    void add(const std::string& tag, const Chunk& inner) {
        bytes += tag;
        i32(static_cast<int32_t>(inner.bytes.size()));
        bytes += inner.bytes;
    }
};

}  // namespace

Strip make_strip() {
    Strip strip;
    // Both loops include their upper bound, as a row of cells has one more vertex than it has
    // cells.
    for (int r = 0; r <= kStripRows; ++r)
        for (int c = 0; c <= kStripColumns; ++c) {
            // Columns are half a unit apart, and y goes from 0 to 2 whatever the number of rows.
            float x = 0.5f * static_cast<float>(c), y = 2.0f * static_cast<float>(r) / kStripRows;
            strip.positions.insert(strip.positions.end(), {x, y, 0.0f});
            // v runs downwards, 1 at the foot and 0 at the top. At y = 1.5, v is 0.25 and the
            // weight of the top joint is 0.75.
            strip.uvs.insert(strip.uvs.end(), {x, 1.0f - y / 2.0f});
            strip.top_weight.push_back(y / 2.0f);
        }
    for (int r = 0; r < kStripRows; ++r)
        for (int c = 0; c < kStripColumns; ++c) {
            // a and b are the cell's lower corners, d and e the ones above them. With three
            // columns, the first cell of the second row has a = 4, b = 5, d = 8 and e = 9.
            int a = r * (kStripColumns + 1) + c, b = a + 1, d = a + kStripColumns + 1, e = d + 1;
            // Both triangles turn counterclockwise seen from +Z, which agrees with the normal 0 0
            // 1 that other writers give. The writers for clockwise formats swap the last two
            // corners.
            strip.triangles.insert(strip.triangles.end(), {a, b, d, b, e, d});
        }
    return strip;
}

// MD5: joints "root" at the origin and "top" one unit up; each vertex has
// its weights' positions in its joints' spaces.
SceneFiles md5_files(const Strip& strip) {
    SceneFiles files;
    std::string mesh = "MD5Version 10\ncommandline \"\"\n\nnumJoints 2\nnumMeshes 1\n\njoints {\n"
                       "\t\"root\"\t-1 ( 0 0 0 ) ( 0 0 0 )\n\t\"top\"\t0 ( 0 0 1 ) ( 0 0 0 )\n}\n\n"
                       "mesh {\n\tshader \"skin\"\n\tnumverts " +
                       std::to_string(vertex_count(strip)) + "\n";
    // Gathered apart, because the weights come after the triangles in the mesh block.
    std::string weights;
    for (size_t v = 0; v < vertex_count(strip); ++v) {
        // Vertex v owns two weights starting at 2v, so vertex 3 has "6 2" at its end.
        mesh += "\tvert " + std::to_string(v) + " ( " + num(strip.uvs[2 * v]) + " " + num(strip.uvs[2 * v + 1]) +
                " ) " + std::to_string(2 * v) + " 2\n";
        // MD5 is Z up: the strip stands in XZ.
        float x = strip.positions[3 * v], z = strip.positions[3 * v + 1], w = strip.top_weight[v];
        weights += "\tweight " + std::to_string(2 * v) + " 0 " + num(1 - w) + " ( " + num(x) + " 0 " + num(z) + " )\n";
        // The top joint is at z = 1, so a vertex at 1.5 is at 0.5 in its space. Both weights then
        // lead to the same point in the bind pose, and the blend gives back the strip.
        weights += "\tweight " + std::to_string(2 * v + 1) + " 1 " + num(w) + " ( " + num(x) + " 0 " + num(z - 1) +
                   " )\n";
    }
    mesh += "\tnumtris " + std::to_string(kStripTriangles) + "\n";
    // The second and third corners change places, which turns the winding round: 0 1 4 is written
    // 0 4 1.
    for (size_t t = 0; t < kStripTriangles; ++t)
        mesh += "\ttri " + std::to_string(t) + " " + std::to_string(strip.triangles[3 * t]) + " " +
                std::to_string(strip.triangles[3 * t + 2]) + " " + std::to_string(strip.triangles[3 * t + 1]) + "\n";
    mesh += "\tnumweights " + std::to_string(2 * vertex_count(strip)) + "\n" + weights + "}\n";
    files.push_back({"hero.md5mesh", mesh});
    // Two animations with the same contents, one named like the mesh and one not. The flag 8 on
    // "top" makes the x part of its orientation the one animated component, which goes from 0 to
    // 0.4; the rest comes from the base frame.
    for (const char* name : {"hero", "wave"}) {
        files.push_back({std::string(name) + ".md5anim",
                         "MD5Version 10\ncommandline \"\"\n\nnumFrames 2\nnumJoints 2\nframeRate 24\n"
                         "numAnimatedComponents 1\n\nhierarchy {\n\t\"root\"\t-1 0 0\n\t\"top\"\t0 8 0\n}\n\n"
                         "bounds {\n\t( 0 0 0 ) ( 1 1 2 )\n\t( 0 0 0 ) ( 1 1 2 )\n}\n\n"
                         "baseframe {\n\t( 0 0 0 ) ( 0 0 0 )\n\t( 0 0 1 ) ( 0 0 0 )\n}\n\n"
                         "frame 0 {\n\t0\n}\n\nframe 1 {\n\t0.4\n}\n"});
    }
    return files;
}

// SMD: a reference pose at time 0, the top bent at time 1.
SceneFiles smd_files(const Strip& strip) {
    SceneFiles files;
    // Each skeleton row is a bone, its position relative to its parent and its rotation in
    // radians. The top joint keeps its place at y = 1 and turns 0.5 about Z.
    std::string text = "version 1\nnodes\n0 \"root\" -1\n1 \"top\" 0\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\n"
                       "1 0 1 0 0 0 0\ntime 1\n0 0 0 0 0 0 0\n1 0 1 0 0 0 0.5\nend\ntriangles\n";
    for (size_t t = 0; t < kStripTriangles; ++t) {
        text += "skin.png\n";
        // SMD has no vertex indexes: each triangle repeats its three vertices in full after the
        // material's name.
        for (int k = 0; k < 3; ++k) {
            size_t v = static_cast<size_t>(strip.triangles[3 * t + static_cast<size_t>(k)]);
            float w = strip.top_weight[v];
            // v is turned over because SMD counts it from the bottom of the image: 0.25 is written
            // 0.75. The 2 after it is the number of bone and weight pairs that follow.
            text += "0 " + num(strip.positions[3 * v]) + " " + num(strip.positions[3 * v + 1]) + " 0 0 0 1 " +
                    num(strip.uvs[2 * v]) + " " + num(1 - strip.uvs[2 * v + 1]) + " 2 0 " + num(1 - w) + " 1 " +
                    num(w) + "\n";
        }
    }
    files.push_back({"hero.smd", text + "end\n"});
    return files;
}

// OGRE XML with its skeleton beside it.
SceneFiles ogre_files(const Strip& strip) {
    SceneFiles files;
    std::string faces, vertices, bones;
    for (size_t t = 0; t < kStripTriangles; ++t)
        faces += "<face v1=\"" + std::to_string(strip.triangles[3 * t]) + "\" v2=\"" +
                 std::to_string(strip.triangles[3 * t + 1]) + "\" v3=\"" + std::to_string(strip.triangles[3 * t + 2]) +
                 "\"/>\n";
    for (size_t v = 0; v < vertex_count(strip); ++v) {
        // v goes out unchanged, since OGRE also counts it from the top of the image.
        vertices += "<vertex><position x=\"" + num(strip.positions[3 * v]) + "\" y=\"" +
                    num(strip.positions[3 * v + 1]) + "\" z=\"0\"/><normal x=\"0\" y=\"0\" z=\"1\"/><texcoord u=\"" +
                    num(strip.uvs[2 * v]) + "\" v=\"" + num(strip.uvs[2 * v + 1]) + "\"/></vertex>\n";
        std::string index = std::to_string(v);
        // Both bones are listed for each vertex, even at weight 0. The bone indexes are the ids in
        // the skeleton file.
        bones += "<vertexboneassignment vertexindex=\"" + index + "\" boneindex=\"0\" weight=\"" +
                 num(1 - strip.top_weight[v]) + "\"/>\n<vertexboneassignment vertexindex=\"" + index +
                 "\" boneindex=\"1\" weight=\"" + num(strip.top_weight[v]) + "\"/>\n";
    }
    // Indexes are declared 16-bit, so the strip must stay within that range. The skeleton link is
    // the file name without its ".xml".
    files.push_back({"hero.mesh.xml",
                     "<mesh><submeshes><submesh material=\"skin\" usesharedvertices=\"false\" "
                     "use32bitindexes=\"false\" operationtype=\"triangle_list\"><faces count=\"" +
                         std::to_string(kStripTriangles) + "\">\n" + faces + "</faces><geometry vertexcount=\"" +
                         std::to_string(vertex_count(strip)) +
                         "\"><vertexbuffer positions=\"true\" normals=\"true\" texture_coords=\"1\" "
                         "texture_coord_dimensions_0=\"2\">\n" +
                         vertices + "</vertexbuffer></geometry><boneassignments>\n" + bones +
                         "</boneassignments></submesh></submeshes><skeletonlink name=\"hero.skeleton\"/></mesh>\n"});
    // Key frames are relative to the bind pose, so a translation of 0 leaves "top" at y = 1. The
    // angle is in radians.
    files.push_back({"hero.skeleton.xml",
                     "<skeleton><bones>"
                     "<bone id=\"0\" name=\"root\"><position x=\"0\" y=\"0\" z=\"0\"/><rotation angle=\"0\">"
                     "<axis x=\"1\" y=\"0\" z=\"0\"/></rotation></bone>"
                     "<bone id=\"1\" name=\"top\"><position x=\"0\" y=\"1\" z=\"0\"/><rotation angle=\"0\">"
                     "<axis x=\"1\" y=\"0\" z=\"0\"/></rotation></bone></bones>"
                     "<bonehierarchy><boneparent bone=\"top\" parent=\"root\"/></bonehierarchy>"
                     "<animations><animation name=\"bend\" length=\"1\"><tracks><track bone=\"top\"><keyframes>"
                     "<keyframe time=\"0\"><translate x=\"0\" y=\"0\" z=\"0\"/><rotate angle=\"0\">"
                     "<axis x=\"0\" y=\"0\" z=\"1\"/></rotate></keyframe>"
                     "<keyframe time=\"1\"><translate x=\"0\" y=\"0\" z=\"0\"/><rotate angle=\"0.5\">"
                     "<axis x=\"0\" y=\"0\" z=\"1\"/></rotate></keyframe>"
                     "</keyframes></track></tracks></animation></animations></skeleton>\n"});
    return files;
}

// DirectX .x text: frames Root and Top, the mesh in Root, skin weights.
SceneFiles x_files(const Strip& strip) {
    SceneFiles files;
    size_t vertices = vertex_count(strip);
    std::string text = "xof 0303txt 0032\nFrame Root {\n FrameTransformMatrix { " + matrix_text(0) +
                       " }\n Frame Top {\n  FrameTransformMatrix { " + matrix_text(1) + " }\n }\n Mesh Strip {\n  " +
                       std::to_string(vertices) + ";\n";
    // Each vertex ends with a semicolon, then a comma, or a second semicolon after the last one;
    // the lists below close in the same way.
    for (size_t v = 0; v < vertices; ++v)
        text += "  " + num(strip.positions[3 * v]) + ";" + num(strip.positions[3 * v + 1]) + ";0.000000;" +
                (v + 1 < vertices ? "," : ";") + "\n";
    text += "  " + std::to_string(kStripTriangles) + ";\n";
    // .x faces turn clockwise.
    for (size_t t = 0; t < kStripTriangles; ++t)
        text += "  3;" + std::to_string(strip.triangles[3 * t]) + "," + std::to_string(strip.triangles[3 * t + 2]) +
                "," + std::to_string(strip.triangles[3 * t + 1]) + ";" + (t + 1 < kStripTriangles ? "," : ";") + "\n";
    text += "  MeshTextureCoords { " + std::to_string(vertices) + ";\n";
    for (size_t v = 0; v < vertices; ++v)
        text += "   " + num(strip.uvs[2 * v]) + ";" + num(strip.uvs[2 * v + 1]) + ";" + (v + 1 < vertices ? "," : ";") +
                "\n";
    // At most two weights for a vertex, at most two bones for a face, and two bones in all, which
    // must agree with the SkinWeights blocks that follow.
    text += "  }\n  XSkinMeshHeader { 2; 2; 2; }\n";
    // The block's name must be that of the joint's frame. All vertices are listed for both joints,
    // first the indexes and then the weights in the same order.
    for (int joint = 0; joint < 2; ++joint) {
        text += std::string("  SkinWeights { \"") + (joint ? "Top" : "Root") + "\"; " + std::to_string(vertices) + "; ";
        for (size_t v = 0; v < vertices; ++v)
            text += std::to_string(v) + (v + 1 < vertices ? "," : "; ");
        for (size_t v = 0; v < vertices; ++v)
            text += num(joint ? strip.top_weight[v] : 1 - strip.top_weight[v]) + (v + 1 < vertices ? "," : "; ");
        // The matrix takes the mesh into the joint's space, the inverse of the bind pose: the top
        // frame is one unit up, so its matrix goes down by 1.
        text += matrix_text(joint ? -1.0f : 0.0f) + " }\n";
    }
    // Key type 0 is rotation, four numbers with w first. The second key is cos 0.25 and sin 0.25,
    // a turn of 0.5 radians about Z, the same as in the SMD and OGRE files.
    text += " }\n}\nAnimationSet Bend {\n Animation { {Top}\n  AnimationKey { 0; 2; 0;4;1.000000,0.000000,0.000000,"
            "0.000000;;, 10;4;0.968912,0.000000,0.000000,0.247404;;; }\n }\n}\n";
    files.push_back({"hero.x", text});
    return files;
}

// Blitz3D .b3d.
SceneFiles b3d_files(const Strip& strip) {
    SceneFiles files;
    Chunk texs, brus, vrts, tris, mesh, root, top, anim, keys, bb3d, file;
    texs.str("skin.png");
    texs.i32(1), texs.i32(2);
    for (float v : {0.0f, 0.0f, 1.0f, 1.0f, 0.0f})
        texs.f32(v);
    brus.i32(1);
    brus.str("skin");
    for (float v : {1.0f, 1.0f, 1.0f, 1.0f, 0.0f})
        brus.f32(v);
    // The last number is the index of the texture in TEXS, the only one there.
    brus.i32(1), brus.i32(0), brus.i32(0);
    // No normals or colours, and one set of two texture coordinates, so each vertex must be
    // exactly five floats.
    vrts.i32(0), vrts.i32(1), vrts.i32(2);
    for (size_t v = 0; v < vertex_count(strip); ++v) {
        // Blitz3D is left-handed: z turns.
        vrts.f32(strip.positions[3 * v]), vrts.f32(strip.positions[3 * v + 1]), vrts.f32(0.0f);
        vrts.f32(strip.uvs[2 * v]), vrts.f32(strip.uvs[2 * v + 1]);
    }
    // Brush 0 is the one in BRUS; the first number of the mesh chunk refers to it as well.
    tris.i32(0);
    for (size_t t = 0; t < kStripTriangles; ++t)
        tris.i32(strip.triangles[3 * t]), tris.i32(strip.triangles[3 * t + 2]), tris.i32(strip.triangles[3 * t + 1]);
    mesh.i32(0);
    mesh.add("VRTS", vrts);
    mesh.add("TRIS", tris);
    // Starts a node with its name, position, scale of 1 and the rotation 1 0 0 0, w first, which
    // is no turn. The position is relative to the parent node.
    auto node_header = [](Chunk& node, const char* name, float y) {
        node.str(name);
        for (float v : {0.0f, y, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f})
            node.f32(v);
    };
    Chunk root_bone, top_bone;
    // A bone chunk is a plain row of vertex index and weight pairs, with no count; the chunk's
    // length tells where it ends.
    for (size_t v = 0; v < vertex_count(strip); ++v) {
        root_bone.i32(static_cast<int32_t>(v)), root_bone.f32(1 - strip.top_weight[v]);
        top_bone.i32(static_cast<int32_t>(v)), top_bone.f32(strip.top_weight[v]);
    }
    // The flag 4 says that the keys hold rotations only, so each is a frame number and four
    // floats. Frame 1 is at rest and frame 10 has the turn of 0.5 radians about Z.
    keys.i32(4);
    keys.i32(1);
    for (float v : {1.0f, 0.0f, 0.0f, 0.0f})
        keys.f32(v);
    keys.i32(10);
    for (float v : {0.968912f, 0.0f, 0.0f, 0.247404f})
        keys.f32(v);
    // Nodes are finished from the inside out, top, then root, then hero, because add copies the
    // bytes and fixes the length at that moment.
    node_header(top, "top", 1.0f);
    top.add("BONE", top_bone);
    top.add("KEYS", keys);
    Chunk skeleton;
    node_header(skeleton, "root", 0.0f);
    skeleton.add("BONE", root_bone);
    skeleton.add("NODE", top);
    node_header(root, "hero", 0.0f);
    root.add("MESH", mesh);
    root.add("NODE", skeleton);
    // Ten frames at ten frames a second, so the last key, at frame 10, lies within the animation.
    anim.i32(0), anim.i32(10), anim.f32(10.0f);
    root.add("ANIM", anim);
    bb3d.i32(1);
    bb3d.add("TEXS", texs);
    bb3d.add("BRUS", brus);
    bb3d.add("NODE", root);
    // The outermost chunk holds the whole file, so its length is the file's size less 8.
    file.add("BB3D", bb3d);
    files.push_back({"hero.b3d", file.bytes});
    return files;
}

}  // namespace qelt_scene_test
