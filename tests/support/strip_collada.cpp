// The strip as Collada: skinned to "root" and "top" with "top" bending
// about X. (assimp 5.2 reads no morph controller of this form.)
#include <cstdio>

#include "support/strip_files.h"

namespace qelt_scene_test {

namespace {

// Joins the values with single spaces, as a float_array body needs; an empty list gives an empty
// string.
std::string numbers(const std::vector<float>& values) {
    std::string text;
    char number[32];
    for (float value : values) {
        // The space goes before each value but the first, which is known by text still being
        // empty. "%g" keeps six significant digits, so 0.12345678 is written 0.123457.
        std::snprintf(number, sizeof number, "%s%g", text.empty() ? "" : " ", value);
        text += number;
    }
    return text;
}

// count is in elements, not numbers: a reader takes stride numbers for each element, so 36 numbers
// with stride 3 have count 12.
std::string accessor(const std::string& array, size_t count, size_t stride, const std::string& params) {
    return "<technique_common><accessor source=\"#" + array + "\" count=\"" + std::to_string(count) + "\" stride=\"" +
           std::to_string(stride) + "\">" + params + "</accessor></technique_common>";
}

// The array's id is the source's id with "-array" added, and the accessor finds it by that name.
// values.size() must be a multiple of stride, as the division drops a remainder.
std::string float_source(const std::string& id, const std::vector<float>& values, size_t stride,
                         const std::string& params) {
    return "<source id=\"" + id + "\"><float_array id=\"" + id + "-array\" count=\"" + std::to_string(values.size()) +
           "\">" + numbers(values) + "</float_array>" +
           accessor(id + "-array", values.size() / stride, stride, params) + "</source>\n";
}

// names holds the names with spaces between them. Nothing here counts them, so the caller's count
// must agree: "root top" goes with 2.
std::string name_source(const std::string& id, const std::string& names, size_t count, const std::string& param) {
    return "<source id=\"" + id + "\"><Name_array id=\"" + id + "-array\" count=\"" + std::to_string(count) + "\">" +
           names + "</Name_array>" +
           accessor(id + "-array", count, 1, "<param name=\"" + param + "\" type=\"name\"/>") + "</source>\n";
}

const char kXyz[] =
    "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
    "<param name=\"Z\" type=\"float\"/>";

// Names the sources and the vertices element from id, so that the inputs can refer to them.
// positions must have as many vertices as strip.uvs, because one index is used for both.
std::string geometry(const std::string& id, const Strip& strip, const std::vector<float>& positions) {
    std::string corners;
    // Each corner takes two indexes, for VERTEX at offset 0 and TEXCOORD at offset 1. Triangle 0 1
    // 4 becomes "0 0 1 1 4 4".
    for (int index : strip.triangles)
        corners += (corners.empty() ? "" : " ") + std::to_string(index) + " " + std::to_string(index);
    return "<geometry id=\"" + id + "\"><mesh>\n" + float_source(id + "-positions", positions, 3, kXyz) +
           float_source(id + "-uvs", strip.uvs, 2,
                        "<param name=\"S\" type=\"float\"/><param name=\"T\" type=\"float\"/>") +
           "<vertices id=\"" + id + "-vertices\"><input semantic=\"POSITION\" source=\"#" + id +
           "-positions\"/></vertices>\n<triangles material=\"skin\" count=\"" +
           std::to_string(strip.triangles.size() / 3) + "\"><input semantic=\"VERTEX\" source=\"#" + id +
           "-vertices\" offset=\"0\"/><input semantic=\"TEXCOORD\" source=\"#" + id +
           "-uvs\" offset=\"1\" set=\"0\"/><p>" + corners + "</p></triangles>\n</mesh></geometry>\n";
}

// Ties the symbol "skin" on the triangles to the material with that id, and the effect's "uv" to
// texture coordinate set 0. These names must stay the same here, in geometry and in the effect.
const char kBindMaterial[] =
    "<bind_material><technique_common><instance_material symbol=\"skin\" target=\"#skin\">"
    "<bind_vertex_input semantic=\"uv\" input_semantic=\"TEXCOORD\" input_set=\"0\"/>"
    "</instance_material></technique_common></bind_material>";

}  // namespace

SceneFiles collada_files(const Strip& strip) {
    size_t vertices = strip.positions.size() / 3;
    std::vector<float> weights;
    std::string counts, pairs;
    for (size_t v = 0; v < vertices; ++v) {
        // Weights lie in pairs, root then top, that add up to 1: a top_weight of 0.25 gives 0.75
        // and 0.25.
        weights.insert(weights.end(), {1 - strip.top_weight[v], strip.top_weight[v]});
        counts += (v ? " 2" : "2");
        // An influence is a joint index and a weight index, and vertex v has its weights at 2v and
        // 2v + 1: vertex 3 gives "0 6 1 7". Zero weights are kept, so counts is a plain row of 2s.
        pairs += (v ? " 0 " : "0 ") + std::to_string(2 * v) + " 1 " + std::to_string(2 * v + 1);
    }
    // Inverse binds: the root at the origin, the top one unit up.
    std::vector<float> binds = {1, 0, 0, 0, 0, 1, 0, 0,  0, 0, 1, 0, 0, 0, 0, 1,
                                1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1, 0, 0, 0, 0, 1};
    // The joint order "root top" must agree with the joint indexes in pairs and with the order of
    // binds. Those matrices are written row by row, so the top's -1 ends its second row. The
    // channel drives the rotate element with sid "rotateX" in node "top", in degrees: 0 at time 0,
    // 30 at time 1.
    std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
        "<asset><unit name=\"meter\" meter=\"1\"/><up_axis>Y_UP</up_axis></asset>\n"
        "<library_images><image id=\"skin-image\"><init_from>skin.png</init_from></image></library_images>\n"
        "<library_effects><effect id=\"skin-effect\"><profile_COMMON>"
        "<newparam sid=\"surface\"><surface type=\"2D\"><init_from>skin-image</init_from></surface></newparam>"
        "<newparam sid=\"sampler\"><sampler2D><source>surface</source></sampler2D></newparam>"
        "<technique sid=\"common\"><lambert><diffuse><texture texture=\"sampler\" texcoord=\"uv\"/></diffuse>"
        "</lambert></technique></profile_COMMON></effect></library_effects>\n"
        "<library_materials><material id=\"skin\"><instance_effect url=\"#skin-effect\"/></material>"
        "</library_materials>\n<library_geometries>\n" +
        geometry("strip", strip, strip.positions) +
        "</library_geometries>\n<library_controllers>\n"
        "<controller id=\"skin-controller\"><skin source=\"#strip\">"
        "<bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>\n" +
        name_source("joints", "root top", 2, "JOINT") +
        float_source("binds", binds, 16, "<param name=\"TRANSFORM\" type=\"float4x4\"/>") +
        float_source("weights", weights, 1, "<param name=\"WEIGHT\" type=\"float\"/>") +
        "<joints><input semantic=\"JOINT\" source=\"#joints\"/><input semantic=\"INV_BIND_MATRIX\" "
        "source=\"#binds\"/></joints>\n<vertex_weights count=\"" +
        std::to_string(vertices) +
        "\"><input semantic=\"JOINT\" source=\"#joints\" offset=\"0\"/><input semantic=\"WEIGHT\" "
        "source=\"#weights\" offset=\"1\"/><vcount>" +
        counts + "</vcount><v>" + pairs +
        "</v></vertex_weights>\n</skin></controller>\n"
        "</library_controllers>\n"
        "<library_animations><animation id=\"bend\">\n" +
        float_source("bend-time", {0.0f, 1.0f}, 1, "<param name=\"TIME\" type=\"float\"/>") +
        float_source("bend-angle", {0.0f, 30.0f}, 1, "<param name=\"ANGLE\" type=\"float\"/>") +
        name_source("bend-interpolation", "LINEAR LINEAR", 2, "INTERPOLATION") +
        "<sampler id=\"bend-sampler\"><input semantic=\"INPUT\" source=\"#bend-time\"/><input semantic=\"OUTPUT\" "
        "source=\"#bend-angle\"/><input semantic=\"INTERPOLATION\" source=\"#bend-interpolation\"/></sampler>"
        "<channel source=\"#bend-sampler\" target=\"top/rotateX.ANGLE\"/></animation></library_animations>\n"
        "<library_visual_scenes><visual_scene id=\"scene\">\n"
        "<node id=\"root\" sid=\"root\" name=\"root\" type=\"JOINT\"><translate sid=\"translate\">0 0 0</translate>"
        "<node id=\"top\" sid=\"top\" name=\"top\" type=\"JOINT\"><translate sid=\"translate\">0 1 0</translate>"
        "<rotate sid=\"rotateX\">1 0 0 0</rotate></node></node>\n"
        "<node id=\"hero\" name=\"hero\"><instance_controller url=\"#skin-controller\"><skeleton>#root</skeleton>" +
        std::string(kBindMaterial) +
        "</instance_controller></node>\n</visual_scene></library_visual_scenes>\n"
        "<scene><instance_visual_scene url=\"#scene\"/></scene>\n</COLLADA>\n";
    return {{"hero.dae", text}};
}

}  // namespace qelt_scene_test
