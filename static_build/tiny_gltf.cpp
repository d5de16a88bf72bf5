// The glTF reader's implementation, compiled into the static front end;
// stb's image code comes from libstb.a.
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
