// Files assembled into the program at build time, byte for byte: the
// report's viewer script, the FBX chain's Blender scripts. QELT_EMBED(symbol,
// path) defines symbol[] up to symbol_end[] (a 0 byte follows) from the file
// at path, a string the build passes in; declare them with
// QELT_EMBEDDED(symbol).
#pragma once

#define QELT_EMBED(symbol, path)                          \
    __asm__(".section .rodata\n"                          \
            ".global " #symbol "\n"                       \
            ".balign 16\n" #symbol ":\n"                  \
            ".incbin \"" path "\"\n"                      \
            ".global " #symbol "_end\n" #symbol "_end:\n" \
            ".byte 0\n"                                   \
            ".previous\n")

#define QELT_EMBEDDED(symbol) extern "C" const char symbol[], symbol##_end[]
