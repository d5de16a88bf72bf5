/*
 * Keeps an input when its hashed relative path, reduced modulo the count, equals this task's
 * index.
 */
#include "mesh/plan/shard.h"

#include <algorithm>

#include "formats/hash.h"

namespace qelt_mesh {

size_t shard_of(const std::string& relative, size_t count) {
    // count must not be zero; a hash of 10 with count 4 gives shard 2.
    return static_cast<size_t>(fnv1a(relative.data(), relative.size()) % count);
}

void keep_shard(size_t index, size_t count, std::vector<InputItem>& items) {
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const InputItem& item) { return shard_of(item.relative, count) != index; }),
                items.end());
}

}  // namespace qelt_mesh
