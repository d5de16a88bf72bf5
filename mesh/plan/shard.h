// Splitting a run's inputs between the tasks of a farm: every task runs
// the same command with its own index I of N and keeps the inputs of shard
// I. An input's shard depends on its own name alone, so adding files moves
// no other file between shards, and every task, on any machine, agrees.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mesh/stage_types.h"

namespace qelt_mesh {

// The shard of an input: FNV-1a (64 bits) of its path relative to its
// INPUT argument, as UTF-8 bytes with '/' between folders, mod count.
size_t shard_of(const std::string& relative, size_t count);

// Keeps the items of shard index of count, in their order.
void keep_shard(size_t index, size_t count, std::vector<InputItem>& items);

}  // namespace qelt_mesh
