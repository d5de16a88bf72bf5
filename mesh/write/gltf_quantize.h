// Smaller vertex data for the one glTF file of every level: attributes
// whose precision a renderer cannot show are stored as normalized integers.
//
// - NORMAL and TANGENT: signed shorts (KHR_mesh_quantization), 1/32767 per
//   component (bytes, half a degree, showed in renders).
// - TEXCOORD_n and COLOR_n within 0..1: unsigned shorts (core glTF), 1/65535.
// - WEIGHTS_n: unsigned shorts (core glTF), each vertex's weights still
//   summing to exactly 1.
// Positions, joints, morph targets and anything outside those ranges stay
// as they are: skinned positions have no node transform to undo a scale.
#pragma once

#include <tiny_gltf.h>

namespace qelt_mesh {

// Replaces the float attributes of every primitive of model (one buffer,
// as build_lod_model leaves it) by quantized accessors, an accessor shared
// by several primitives once, then drops the data no longer referred to.
// Lists KHR_mesh_quantization as used and required when a normal or
// tangent was quantized.
void quantize_attributes(tinygltf::Model& model);

}  // namespace qelt_mesh
