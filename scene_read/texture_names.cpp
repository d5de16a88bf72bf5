#include "scene_read/read_scene.h"
