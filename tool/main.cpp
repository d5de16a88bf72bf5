// qelt-character-lod: reads one LOD request on standard input and writes one
// LOD response on standard output. Arguments and the environment are ignored.
#include "tool/driver.h"
#include "tool/tool_process.h"

int main() {
    return qelt::run_tool_process(qelt::run_driver);
}
