// The strip as FBX 7.4, binary or text, from one tree of nodes: the mesh
// with its texture coordinates and material, skinned by two clusters to
// the limb nodes "root" and "top", a blend shape "Swell", and one take in
// which "top" bends about X and the shape swells.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "support/strip_files.h"

namespace qelt_scene_test {

namespace {

// One property of a node: a scalar, a string, an object's name (class and
// name, written "Class::Name" in text and "Name\0\1Class" in binary), or
// an array.
struct FbxValue {
    char type = 'L';  // I L D S, N for a name, and arrays i l d f
    int64_t integer = 0;
    double number = 0;
    std::string text, name_class;
    // An array value fills just one of these two lists. The writers take the count from whichever
    // is not empty, so an empty array comes out with count 0.
    std::vector<double> numbers;
    std::vector<int64_t> integers;
};

// 'I' takes four bytes in the binary form; the text form prints 'I' and 'L' alike.
FbxValue fbx_int(int32_t v) {
    FbxValue value;
    value.type = 'I', value.integer = v;
    return value;
}
// Object ids are 'L', eight bytes in the binary form, both where an object is declared and where a
// connection names it.
FbxValue fbx_id(int64_t v) {
    FbxValue value;
    value.type = 'L', value.integer = v;
    return value;
}
FbxValue fbx_double(double v) {
    FbxValue value;
    value.type = 'D', value.number = v;
    return value;
}
FbxValue fbx_string(const std::string& v) {
    FbxValue value;
    value.type = 'S', value.text = v;
    return value;
}
FbxValue fbx_name(const std::string& name_class, const std::string& name) {
    FbxValue value;
    value.type = 'N', value.text = name, value.name_class = name_class;
    return value;
}
// With type 'f' the numbers are still held as doubles here and become floats only when the binary
// form is written.
FbxValue fbx_doubles(const std::vector<double>& v, char type = 'd') {
    FbxValue value;
    value.type = type, value.numbers = v;
    return value;
}
// Type 'i' cuts each integer to 32 bits in the binary form, so larger ones, such as key times,
// need type 'l'.
FbxValue fbx_ints(const std::vector<int64_t>& v, char type = 'i') {
    FbxValue value;
    value.type = type, value.integers = v;
    return value;
}

struct FbxNode {
    std::string name;
    std::vector<FbxValue> values;
    std::vector<FbxNode> children;
    bool scope = false;  // a child list, even an empty one
};

FbxNode node(const std::string& name, std::vector<FbxValue> values, std::vector<FbxNode> children = {}) {
    FbxNode n{name, std::move(values), std::move(children), false};
    // Looks at n.children because the parameter children has been moved from by now.
    n.scope = !n.children.empty();
    return n;
}

// For records that need a child list even when it has no entries, such as an animation layer: text
// then gets empty braces and binary gets the closing null record.
FbxNode scoped(const std::string& name, std::vector<FbxValue> values, std::vector<FbxNode> children = {}) {
    FbxNode n = node(name, std::move(values), std::move(children));
    n.scope = true;
    return n;
}

// "P: name, type, label, flags, values..." of a Properties70 list.
FbxNode property(const std::string& name, const std::string& type, std::vector<FbxValue> values) {
    // The label is empty and the flags are "A" for each property made here. UpAxis with the value
    // 1 becomes P: "UpAxis", "int", "", "A", 1.
    std::vector<FbxValue> all = {fbx_string(name), fbx_string(type), fbx_string(""), fbx_string("A")};
    all.insert(all.end(), values.begin(), values.end());
    return node("P", all);
}

// ---------------------------------------------------------------- text

std::string text_number(double v) {
    char out[32];
    // Nine significant digits are enough to bring back any float exactly, and the strip's own data
    // are floats.
    std::snprintf(out, sizeof out, "%.9g", v);
    return out;
}

// Writes a node and its children, one tab deeper at each level. Strings go out as they are,
// without escapes, so they must hold no quotation marks.
void write_text(const FbxNode& n, int depth, std::string& out) {
    std::string indent(static_cast<size_t>(depth), '\t');
    out += indent + n.name + ": ";
    bool array = false;
    for (size_t i = 0; i < n.values.size(); ++i) {
        const FbxValue& v = n.values[i];
        std::string separator = i ? ", " : "";
        switch (v.type) {
            case 'I':
            case 'L':
                out += separator + std::to_string(v.integer);
                break;
            case 'D':
                out += separator + text_number(v.number);
                break;
            case 'S':
                out += separator + "\"" + v.text + "\"";
                break;
            case 'N':
                out += separator + "\"" + v.name_class + "::" + v.text + "\"";
                break;
            default: {
                // An array writes its own braces, with its numbers after "a:". No separator is put
                // before it, so it must be the node's only value. The integers 0, 1, 2 give "*3
                // {", then "a: 0,1,2", then the closing brace.
                array = true;
                size_t count = v.numbers.empty() ? v.integers.size() : v.numbers.size();
                out += "*" + std::to_string(count) + " {\n" + indent + "\ta: ";
                for (size_t k = 0; k < count; ++k)
                    out += (k ? "," : "") +
                           (v.numbers.empty() ? std::to_string(v.integers[k]) : text_number(v.numbers[k]));
                out += "\n" + indent + "}";
            }
        }
    }
    // After an array the braces are already written, and a second pair would not belong to the
    // node.
    if (n.scope && !array) {
        out += " {\n";
        for (const FbxNode& child : n.children)
            write_text(child, depth + 1, out);
        out += indent + "}";
    }
    out += "\n";
}

// ---------------------------------------------------------------- binary

template <typename T>
void put(std::string& out, T value) {
    // The width in the file is the size of T, so callers cast to the exact type they want. The
    // bytes keep the machine's order, and FBX numbers are little-endian, so this counts on a
    // little-endian host.
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

void write_binary_value(const FbxValue& v, std::string& out) {
    // 'N' exists only in this program: a name is stored as an ordinary string property, type 'S'.
    out += v.type == 'N' ? 'S' : v.type;
    switch (v.type) {
        case 'I':
            put(out, static_cast<int32_t>(v.integer));
            return;
        case 'L':
            put(out, v.integer);
            return;
        case 'D':
            put(out, v.number);
            return;
        case 'S':
        case 'N': {
            // The length 2 is given because the separator starts with a zero byte, at which a
            // plain C string would end. Name "top" of class "Model" is 3 + 2 + 5 = 10 bytes.
            std::string s = v.type == 'N' ? v.text + std::string("\0\1", 2) + v.name_class : v.text;
            put(out, static_cast<uint32_t>(s.size()));
            out += s;
            return;
        }
        default:
            break;
    }
    // Array elements are gathered first, since their length in bytes comes before them in the
    // file. The last branch takes the remaining type, 'l'.
    std::string data;
    if (v.type == 'd')
        for (double x : v.numbers)
            put(data, x);
    else if (v.type == 'f')
        for (double x : v.numbers)
            put(data, static_cast<float>(x));
    else if (v.type == 'i')
        for (int64_t x : v.integers)
            put(data, static_cast<int32_t>(x));
    else
        for (int64_t x : v.integers)
            put(data, x);
    // This counts elements, while the third field counts bytes: three 'i' values give 3, 0 and 12.
    put(out, static_cast<uint32_t>(v.numbers.empty() ? v.integers.size() : v.numbers.size()));
    put(out, uint32_t(0));  // not compressed
    put(out, static_cast<uint32_t>(data.size()));
    out += data;
}

// A node record (7.4: 32-bit offsets), its end offset counted from the
// file's start.
void write_binary(const FbxNode& n, std::string& out) {
    // Kept as an index, not a pointer, because out may move in memory as the values and children
    // are added.
    size_t start = out.size();
    std::string values;
    for (const FbxValue& v : n.values)
        write_binary_value(v, values);
    // The record starts with three 32-bit fields and a one-byte name length, 13 bytes in all. The
    // property length is needed before the properties, which is why they were written to a string
    // of their own.
    put(out, uint32_t(0));  // end offset, set below
    put(out, static_cast<uint32_t>(n.values.size()));
    put(out, static_cast<uint32_t>(values.size()));
    // The name's length has a single byte, so a name can have at most 255 characters.
    out += static_cast<char>(n.name.size());
    out += n.name + values;
    if (n.scope) {
        for (const FbxNode& child : n.children)
            write_binary(child, out);
        // Thirteen zero bytes, an empty record header, end a child list. A node without a scope
        // has none, and its end offset then falls right after its properties.
        out.append(13, '\0');
    }
    // Offsets count from the start of out, so out must already hold the file header. The first
    // record starts at 27: 13 + 18 bytes for FBXHeaderExtension, 34 and 28 for its two children
    // and 13 for the null record give an end offset of 133.
    uint32_t end = static_cast<uint32_t>(out.size());
    std::memcpy(&out[start], &end, 4);
}

// ---------------------------------------------------------------- the strip

// FBX time: 46,186,158,000 ticks a second.
constexpr int64_t kSecond = 46186158000;

std::vector<double> as_doubles(const std::vector<float>& values) {
    return std::vector<double>(values.begin(), values.end());
}

// The translation is in the last four numbers, the layout FBX uses, not at the end of each row as
// in the Collada file.
std::vector<double> translation_matrix(double y) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, y, 0, 1};
}

// y is relative to the parent node: "top" has 1 because it hangs from "root" at 0.
FbxNode model(int64_t id, const std::string& name, const std::string& kind, double y) {
    return scoped(
        "Model", {fbx_id(id), fbx_name("Model", name), fbx_string(kind)},
        {node("Version", {fbx_int(232)}),
         scoped("Properties70", {},
                {property("Lcl Translation", "Lcl Translation", {fbx_double(0), fbx_double(y), fbx_double(0)})})});
}

// indexes and weights run in parallel, one weight for each vertex index. TransformLink is the
// joint's place in the bind pose, so y must agree with where model puts that joint in the scene,
// while Transform, the mesh's own place, is the identity.
FbxNode cluster(int64_t id, const std::string& name, const std::vector<int64_t>& indexes,
                const std::vector<double>& weights, double y) {
    return scoped("Deformer", {fbx_id(id), fbx_name("SubDeformer", name), fbx_string("Cluster")},
                  {node("Version", {fbx_int(100)}), node("Indexes", {fbx_ints(indexes)}),
                   node("Weights", {fbx_doubles(weights)}), node("Transform", {fbx_doubles(translation_matrix(0))}),
                   node("TransformLink", {fbx_doubles(translation_matrix(y))})});
}

// There are always two key times, 0 and one second, so values must have two entries. The times are
// 'l' because one second in ticks is already past the 32-bit range.
FbxNode curve(int64_t id, const std::vector<double>& values) {
    return scoped("AnimationCurve", {fbx_id(id), fbx_name("AnimCurve", ""), fbx_string("")},
                  {node("Default", {fbx_double(0)}), node("KeyVer", {fbx_int(4009)}),
                   node("KeyTime", {fbx_ints({0, kSecond}, 'l')}), node("KeyValueFloat", {fbx_doubles(values, 'f')})});
}

FbxNode curve_node(int64_t id, const std::string& name) {
    return scoped("AnimationCurveNode", {fbx_id(id), fbx_name("AnimCurveNode", name), fbx_string("")});
}

// TypedIndex 0 picks the layer element of this type whose own value is 0, as all those in the
// geometry are.
FbxNode layer_element(const std::string& type) {
    return scoped("LayerElement", {}, {node("Type", {fbx_string(type)}), node("TypedIndex", {fbx_int(0)})});
}

// Links from as the child of to; a to of 0 is the scene's root. With a property name the link is
// "OP" and ends on that property: the texture gives "OP", 1008, 1007, "DiffuseColor".
FbxNode connect(int64_t from, int64_t to, const std::string& property_name = "") {
    std::vector<FbxValue> values = {fbx_string(property_name.empty() ? "OO" : "OP"), fbx_id(from), fbx_id(to)};
    if (!property_name.empty())
        values.push_back(fbx_string(property_name));
    return node("C", values);
}

std::vector<FbxNode> strip_document(const Strip& strip) {
    size_t vertices = strip.positions.size() / 3;
    std::vector<int64_t> polygons;
    // The last corner of a polygon is stored as its bitwise complement, whose negative sign marks
    // the end: 0, 1, 4 becomes 0, 1, -5. Without it a reader could not tell where a triangle
    // stops.
    for (size_t t = 0; t < strip.triangles.size(); t += 3)
        polygons.insert(polygons.end(), {strip.triangles[t], strip.triangles[t + 1], ~int64_t(strip.triangles[t + 2])});
    std::vector<int64_t> all;
    std::vector<double> root_weights, top_weights, swell, normals, shape_normals;
    for (size_t v = 0; v < vertices; ++v) {
        all.push_back(static_cast<int64_t>(v));
        root_weights.push_back(1 - strip.top_weight[v]);
        top_weights.push_back(strip.top_weight[v]);
        // A shape holds offsets from the mesh, not positions. Half of x is added, so a vertex at x
        // = 1 moves to 1.5 at full weight and the edge at x = 0 stays in place.
        swell.insert(swell.end(), {0.5 * strip.positions[3 * v], 0, 0});
        normals.insert(normals.end(), {0, 0, 1});
        // Normals in the shape are offsets too; zeros leave them as they are, since the strip
        // stays flat.
        shape_normals.insert(shape_normals.end(), {0, 0, 0});
    }
    // Ids count up from 1000, so each object has its own and none is 0, which connect uses for the
    // scene's root. Objects and connections must use the same constants.
    enum : int64_t {
        kGeometry = 1000,
        kMesh,
        kRoot,
        kTop,
        kSkin,
        kRootCluster,
        kTopCluster,
        kMaterial,
        kTexture,
        kStack,
        kLayer,
        kBendNode,
        kBendCurve,
        kShape,
        kBlendShape,
        kChannel,
        kSwellNode,
        kSwellCurve,
    };
    // Corners share vertices, so texture coordinates and normals are given per vertex, in the
    // order of Vertices. The single material index 0 covers the whole mesh and means the first
    // material connected to the model.
    FbxNode geometry = scoped(
        "Geometry", {fbx_id(kGeometry), fbx_name("Geometry", "strip"), fbx_string("Mesh")},
        {node("Vertices", {fbx_doubles(as_doubles(strip.positions))}), node("PolygonVertexIndex", {fbx_ints(polygons)}),
         node("GeometryVersion", {fbx_int(124)}),
         scoped("LayerElementUV", {fbx_int(0)},
                {node("Version", {fbx_int(101)}), node("Name", {fbx_string("uv")}),
                 node("MappingInformationType", {fbx_string("ByVertice")}),
                 node("ReferenceInformationType", {fbx_string("Direct")}),
                 node("UV", {fbx_doubles(as_doubles(strip.uvs))})}),
         scoped("LayerElementNormal", {fbx_int(0)},
                {node("Version", {fbx_int(101)}), node("MappingInformationType", {fbx_string("ByVertice")}),
                 node("ReferenceInformationType", {fbx_string("Direct")}), node("Normals", {fbx_doubles(normals)})}),
         scoped("LayerElementMaterial", {fbx_int(0)},
                {node("Version", {fbx_int(101)}), node("MappingInformationType", {fbx_string("AllSame")}),
                 node("ReferenceInformationType", {fbx_string("IndexToDirect")}), node("Materials", {fbx_ints({0})})}),
         scoped("Layer", {fbx_int(0)},
                {node("Version", {fbx_int(100)}), layer_element("LayerElementUV"), layer_element("LayerElementNormal"),
                 layer_element("LayerElementMaterial")})});
    // Objects stand side by side here; what belongs to what is said only by the connections. The
    // channel's full weight is 100, so the swell curve, 0 to 100, goes from the plain strip to the
    // whole shape in one second, while the bend curve goes from 0 to 30 degrees.
    FbxNode objects = scoped(
        "Objects", {},
        {geometry, model(kMesh, "hero", "Mesh", 0), model(kRoot, "root", "LimbNode", 0),
         model(kTop, "top", "LimbNode", 1),
         scoped("Deformer", {fbx_id(kSkin), fbx_name("Deformer", "skin"), fbx_string("Skin")},
                {node("Version", {fbx_int(101)})}),
         cluster(kRootCluster, "root", all, root_weights, 0), cluster(kTopCluster, "top", all, top_weights, 1),
         scoped("Material", {fbx_id(kMaterial), fbx_name("Material", "skin"), fbx_string("")},
                {node("Version", {fbx_int(102)}), node("ShadingModel", {fbx_string("phong")}),
                 scoped("Properties70", {},
                        {property("DiffuseColor", "Color", {fbx_double(1), fbx_double(1), fbx_double(1)})})}),
         scoped("Texture", {fbx_id(kTexture), fbx_name("Texture", "skin"), fbx_string("")},
                {node("Type", {fbx_string("TextureVideoClip")}), node("FileName", {fbx_string("skin.png")}),
                 node("RelativeFilename", {fbx_string("skin.png")})}),
         scoped("Geometry", {fbx_id(kShape), fbx_name("Geometry", "Swell"), fbx_string("Shape")},
                {node("Version", {fbx_int(100)}), node("Indexes", {fbx_ints(all)}),
                 node("Vertices", {fbx_doubles(swell)}), node("Normals", {fbx_doubles(shape_normals)})}),
         scoped("Deformer", {fbx_id(kBlendShape), fbx_name("Deformer", "shapes"), fbx_string("BlendShape")},
                {node("Version", {fbx_int(100)})}),
         scoped("Deformer", {fbx_id(kChannel), fbx_name("SubDeformer", "Swell"), fbx_string("BlendShapeChannel")},
                {node("Version", {fbx_int(100)}), node("DeformPercent", {fbx_double(0)}),
                 node("FullWeights", {fbx_doubles({100})})}),
         scoped("AnimationStack", {fbx_id(kStack), fbx_name("AnimStack", "bend"), fbx_string("")}),
         scoped("AnimationLayer", {fbx_id(kLayer), fbx_name("AnimLayer", "base"), fbx_string("")}),
         curve_node(kBendNode, "R"), curve(kBendCurve, {0, 30}), curve_node(kSwellNode, "DeformPercent"),
         curve(kSwellCurve, {0, 100})});
    // The skin and the blend shape hang from the geometry, and each cluster has its joint as a
    // child. A curve reaches its target in two steps: the bend curve drives "d|X" of its curve
    // node, and that node drives "Lcl Rotation" of "top". Both curve nodes must also be in the
    // layer to be part of the take.
    FbxNode connections = scoped("Connections", {},
                                 {connect(kMesh, 0),
                                  connect(kGeometry, kMesh),
                                  connect(kMaterial, kMesh),
                                  connect(kTexture, kMaterial, "DiffuseColor"),
                                  connect(kRoot, 0),
                                  connect(kTop, kRoot),
                                  connect(kSkin, kGeometry),
                                  connect(kRootCluster, kSkin),
                                  connect(kTopCluster, kSkin),
                                  connect(kRoot, kRootCluster),
                                  connect(kTop, kTopCluster),
                                  connect(kBlendShape, kGeometry),
                                  connect(kChannel, kBlendShape),
                                  connect(kShape, kChannel),
                                  connect(kLayer, kStack),
                                  connect(kBendNode, kLayer),
                                  connect(kBendNode, kTop, "Lcl Rotation"),
                                  connect(kBendCurve, kBendNode, "d|X"),
                                  connect(kSwellNode, kLayer),
                                  connect(kSwellNode, kChannel, "DeformPercent"),
                                  connect(kSwellCurve, kSwellNode, "d|DeformPercent")});
    // UpAxis 1 is Y. The unit is given in centimetres, so 100 makes one unit a metre, as in the
    // Collada file.
    return {
        scoped("FBXHeaderExtension", {},
               {node("FBXHeaderVersion", {fbx_int(1003)}), node("FBXVersion", {fbx_int(7400)})}),
        scoped("GlobalSettings", {},
               {node("Version", {fbx_int(1000)}), scoped("Properties70", {},
                                                         {property("UpAxis", "int", {fbx_int(1)}),
                                                          property("UnitScaleFactor", "double", {fbx_double(100)})})}),
        objects,
        connections,
    };
}

}  // namespace

SceneFiles fbx_files(const Strip& strip, bool binary) {
    std::string out;
    if (binary) {
        // The length is given because the signature has zero bytes inside it: 20 characters and 3
        // more bytes. With the version after it, the first record starts at 27.
        out = std::string("Kaydara FBX Binary  \0\x1a\0", 23);
        put(out, uint32_t(7400));
        for (const FbxNode& n : strip_document(strip))
            write_binary(n, out);
        // The top-level list ends with a null record as any child list does; the text form just
        // ends.
        out.append(13, '\0');
    } else {
        out = "; FBX 7.4.0 project file\n";
        for (const FbxNode& n : strip_document(strip))
            write_text(n, 0, out);
    }
    return {{"hero.fbx", out}};
}

}  // namespace qelt_scene_test
