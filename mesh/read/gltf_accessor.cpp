/*
 * Turns glTF accessors, whose elements may be interleaved, zero-filled or sparse, into tightly
 * packed bytes and then into floats or unsigned integers. read_dense fills a DenseAccessor from
 * the buffer view or with zeros, then lays the sparse substitutions over it. locate checks each
 * byte range before a pointer into a buffer is formed. The two conversions take their component
 * type from the accessor and their bytes from the DenseAccessor, so both arguments must belong to
 * the same accessor and read_dense must have succeeded first. Faults travel back as text, with an
 * empty string for success.
 */
#include "mesh/read/gltf_accessor.h"

#include "formats/gltf_elements.h"

#include <algorithm>
#include <cstring>

namespace qelt_mesh {

namespace {

// Accessors with no buffer view are all zeros; this bounds what a file can
// make the front end allocate for one.
constexpr size_t kMaxDenseBytes = size_t(1) << 31;

// Checks that count elements of size bytes, stride apart, starting offset
// bytes into buffer view view_index, lie inside the view and its buffer.
// Returns the absolute offset of the first element in the buffer.
std::string locate(const tinygltf::Model& model, int view_index, size_t offset, size_t count, size_t size,
                   size_t stride, size_t& start) {
    if (view_index < 0 || static_cast<size_t>(view_index) >= model.bufferViews.size())
        return "an accessor refers to buffer view " + std::to_string(view_index) + ", which does not exist";
    const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(view_index)];
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size())
        return "buffer view " + std::to_string(view_index) + " refers to a buffer that does not exist";
    size_t buffer_size = model.buffers[static_cast<size_t>(view.buffer)].data.size();
    // Comparing with what is left after byteOffset, instead of adding the two, keeps huge values
    // from wrapping round to a small sum.
    if (view.byteOffset > buffer_size || view.byteLength > buffer_size - view.byteOffset)
        return "buffer view " + std::to_string(view_index) + " reaches past the end of its buffer";
    // With no elements nothing is read, so offset is not checked, and count - 1 below cannot wrap.
    if (count == 0) {
        start = view.byteOffset;
        return "";
    }
    // The last element needs only its own size, not a whole stride. With byteLength 100, offset 4,
    // size 12 and stride 16, (100 - 4 - 12) / 16 is 5, so up to 6 elements fit; the sixth ends at
    // byte 96. The stride must not be zero, which callers ensure by refusing zero-sized elements.
    bool fits = offset <= view.byteLength && size <= view.byteLength - offset &&
                (count - 1) <= (view.byteLength - offset - size) / stride;
    if (!fits)
        return "an accessor reaches past the end of buffer view " + std::to_string(view_index);
    start = view.byteOffset + offset;
    return "";
}

// Indexes without checking, so locate must have accepted view_index first.
const unsigned char* buffer_bytes(const tinygltf::Model& model, int view_index) {
    const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(view_index)];
    return model.buffers[static_cast<size_t>(view.buffer)].data.data();
}

// Overwrites chosen elements of dense, which must already hold the base values. On a fault,
// substitutions made before it stay in dense.
std::string apply_sparse(const tinygltf::Model& model, const tinygltf::Accessor& accessor, DenseAccessor& dense) {
    const auto& sparse = accessor.sparse;
    if (sparse.count < 0 || static_cast<size_t>(sparse.count) > dense.count)
        return "a sparse accessor has more substitutions than elements";
    size_t count = static_cast<size_t>(sparse.count);
    size_t index_size = component_size(sparse.indices.componentType);
    if (index_size == 0 || sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT ||
        sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_BYTE ||
        sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_SHORT)
        return "a sparse accessor has indices of an unknown type";
    // Tested while still signed, because the casts below would turn a negative offset into a huge
    // one.
    if (sparse.indices.byteOffset < 0 || sparse.values.byteOffset < 0)
        return "a sparse accessor has a negative offset";
    size_t index_start = 0, value_start = 0;
    // Indices and values are both tightly packed, so each one's size is also its stride.
    std::string fault = locate(model, sparse.indices.bufferView, static_cast<size_t>(sparse.indices.byteOffset),
                               count, index_size, index_size, index_start);
    if (fault.empty())
        fault = locate(model, sparse.values.bufferView, static_cast<size_t>(sparse.values.byteOffset), count,
                       dense.element_size, dense.element_size, value_start);
    if (!fault.empty())
        return fault;
    const unsigned char* indices = buffer_bytes(model, sparse.indices.bufferView) + index_start;
    const unsigned char* values = buffer_bytes(model, sparse.values.bufferView) + value_start;
    for (size_t i = 0; i < count; ++i) {
        uint32_t target = 0;
        // Builds the index from its lowest byte up, whatever the host's byte order: bytes 0x34
        // 0x12 give 0x1234.
        for (size_t b = 0; b < index_size; ++b)
            target |= static_cast<uint32_t>(indices[i * index_size + b]) << (8 * b);
        if (target >= dense.count)
            return "a sparse accessor substitutes an element past its end";
        // If an index occurs twice, the later value wins.
        std::memcpy(&dense.bytes[target * dense.element_size], values + i * dense.element_size, dense.element_size);
    }
    return "";
}

// Copies instead of casting the pointer, since p may not be aligned for T.
template <typename T>
T load(const unsigned char* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// Every component of every element of dense, converted by value(component
// type, first byte).
template <typename T, typename Convert>
std::vector<T> each_component(const tinygltf::Accessor& accessor, const DenseAccessor& dense, Convert value) {
    // The result is flat, element after element: for three-component floats, component 2 of
    // element 1 is read at byte 1 * 12 + 2 * 4 = 20 and stored as value 5.
    size_t components = component_count(accessor.type);
    size_t size = component_size(accessor.componentType);
    std::vector<T> values(dense.count * components);
    for (size_t e = 0; e < dense.count; ++e)
        for (size_t c = 0; c < components; ++c)
            values[e * components + c] = value(accessor.componentType, &dense.bytes[e * dense.element_size + c * size]);
    return values;
}

}  // namespace

std::string read_dense(const tinygltf::Model& model, int index, DenseAccessor& dense) {
    if (index < 0 || static_cast<size_t>(index) >= model.accessors.size())
        return "a reference to accessor " + std::to_string(index) + ", which does not exist";
    const tinygltf::Accessor& accessor = model.accessors[static_cast<size_t>(index)];
    dense.count = accessor.count;
    dense.element_size = element_size(accessor.componentType, accessor.type);
    // Also guards the division below and the strides given to locate.
    if (dense.element_size == 0)
        return "accessor " + std::to_string(index) + " has an unknown component or element type";
    // Dividing the limit avoids overflow in count * element_size; at 12 bytes an element,
    // 178956970 elements are the most allowed.
    if (dense.count > kMaxDenseBytes / dense.element_size)
        return "accessor " + std::to_string(index) + " is too large";
    if (accessor.bufferView >= 0) {
        // A view index out of range gives a null view here and is reported by locate below.
        const tinygltf::BufferView* view = static_cast<size_t>(accessor.bufferView) < model.bufferViews.size()
                                               ? &model.bufferViews[static_cast<size_t>(accessor.bufferView)]
                                               : nullptr;
        // A byteStride of 0 means the elements are tightly packed.
        size_t stride = view && view->byteStride ? view->byteStride : dense.element_size;
        if (stride < dense.element_size)
            return "accessor " + std::to_string(index) + " has elements larger than its stride";
        size_t start = 0;
        std::string fault =
            locate(model, accessor.bufferView, accessor.byteOffset, dense.count, dense.element_size, stride, start);
        if (!fault.empty())
            return fault;
        const unsigned char* source = buffer_bytes(model, accessor.bufferView) + start;
        dense.bytes.resize(dense.count * dense.element_size);
        // Drops the gaps between interleaved elements: with a stride of 32 and elements of 12
        // bytes, element 2 moves from start + 64 to byte 24.
        for (size_t e = 0; e < dense.count; ++e)
            std::memcpy(&dense.bytes[e * dense.element_size], source + e * stride, dense.element_size);
    } else {
        // These zeros are also the base that a sparse accessor without a buffer view substitutes
        // into.
        dense.bytes.assign(dense.count * dense.element_size, 0);
    }
    return accessor.sparse.isSparse ? apply_sparse(model, accessor, dense) : "";
}

// Integers that are not normalized keep their numeric value, so a byte of 200 becomes 200.0. A
// component type not listed yields 0.
std::vector<float> dense_as_floats(const tinygltf::Accessor& accessor, const DenseAccessor& dense) {
    bool normalized = accessor.normalized;
    return each_component<float>(accessor, dense, [normalized](int type, const unsigned char* p) {
        float value = 0.0f;
        switch (type) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            value = load<float>(p);
            break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            value = normalized ? *p / 255.0f : *p;
            break;
        case TINYGLTF_COMPONENT_TYPE_BYTE:
            value = static_cast<signed char>(*p);
            // Signed types have one more negative value than positive ones: -128 / 127 is about
            // -1.008, so it is clamped and -128 and -127 both give -1.
            value = normalized ? std::max(value / 127.0f, -1.0f) : value;
            break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            value = load<uint16_t>(p);
            value = normalized ? value / 65535.0f : value;
            break;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
            value = load<int16_t>(p);
            value = normalized ? std::max(value / 32767.0f, -1.0f) : value;
            break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            // The normalized flag is not applied here, and a float holds integers exactly only up
            // to 2^24: 16777217 becomes 16777216.
            value = static_cast<float>(load<uint32_t>(p));
            break;
        default:
            break;
        }
        return value;
    });
}

// Values are widened as stored, without regard to the normalized flag.
std::vector<uint32_t> dense_as_uints(const tinygltf::Accessor& accessor, const DenseAccessor& dense) {
    return each_component<uint32_t>(accessor, dense, [](int type, const unsigned char* p) -> uint32_t {
        switch (type) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return *p;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return load<uint16_t>(p);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            return load<uint32_t>(p);
        default:
            // As a vertex index this value fails read_primitive's range check, because read_dense
            // keeps counts far below it.
            return UINT32_MAX;  // not an integer type a reader could use here
        }
    });
}

}  // namespace qelt_mesh
