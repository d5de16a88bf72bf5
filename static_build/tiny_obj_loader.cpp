// The OBJ reader's implementation, compiled into the static front end.
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
