// fuzz_assimp_screen: the child of the scene fuzz target's assimp screen
// (assimp_screen.h). Imports the files of each line of standard input
// (paths separated by tabs) with the reader's settings, as
// scene_read/assimp_read.cpp sets them, and answers each line with one
// byte on descriptor 3: assimp prints to standard output.
#include <iostream>
#include <string>

#include <unistd.h>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        size_t start = 0;
        while (start <= line.size()) {
            size_t tab = line.find('\t', start);
            std::string path = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
            Assimp::Importer importer;
            importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
            importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
            importer.ReadFile(path, aiProcess_GlobalScale);
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        if (write(3, "k", 1) != 1)
            return 1;
    }
    return 0;
}
