// The meshoptimizer entry points the LOD tools use, declared with the
// library's own parameter lists: meshopt_simplifyWithAttributes for
// qelt-character-lod, meshopt_simplifyWithUpdate (the same collapses, then
// the kept vertices and their attributes moved to stand for the ones
// collapsed into them) for qelt-character-lod-update. The native library
// provides both; the wasm2c translation of the npm release provides the
// first (throwing std::bad_alloc when the simplifier runs out of memory) and
// runs the second only through the session (run_simplifier_update).
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

size_t meshopt_simplifyWithAttributes(unsigned int* destination, const unsigned int* indices, size_t index_count,
                                      const float* vertex_positions, size_t vertex_count,
                                      size_t vertex_positions_stride, const float* vertex_attributes,
                                      size_t vertex_attributes_stride, const float* attribute_weights,
                                      size_t attribute_count, const unsigned char* vertex_lock,
                                      size_t target_index_count, float target_error, unsigned int options,
                                      float* result_error);

size_t meshopt_simplifyWithUpdate(unsigned int* indices, size_t index_count, float* vertex_positions,
                                  size_t vertex_count, size_t vertex_positions_stride, float* vertex_attributes,
                                  size_t vertex_attributes_stride, const float* attribute_weights,
                                  size_t attribute_count, const unsigned char* vertex_lock,
                                  size_t target_index_count, float target_error, unsigned int options,
                                  float* result_error);

#ifdef __cplusplus
}
#endif
