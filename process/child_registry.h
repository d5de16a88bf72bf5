// The process groups of the children that run_child has running, so that an
// interrupted program can end them all from its signal handler.
#pragma once

#include <sys/types.h>

namespace qelt {

// Sends SIGKILL to the process group of every running child, including one
// being started at this moment; from then on run_child starts no child (its
// runs fail with ECANCELED), since the program is stopping. Async-signal-
// safe: it only reads a fixed array and calls kill(), so a SIGINT or SIGTERM
// handler may call it.
void kill_all_children();

// For run_child. Takes a slot before a child is started. Returns its index,
// or -EAGAIN when every slot is in use, -ECANCELED when the program is
// stopping.
int reserve_child_slot();
// Records the started child's process group in the slot. Returns false
// when kill_all_children has been called, after killing the group.
bool register_child_group(int slot, pid_t group);
// Frees the slot; called once the child has exited, before it is reaped,
// so that its group id cannot have been reused while recorded.
void release_child_slot(int slot);

}  // namespace qelt
