/*
 * Embeds the keeper program in read-only data between two hidden symbols and hands out its bytes
 * as a span. The end symbol directly follows the last included byte, so the span's size is the
 * file's size.
 */
#include "ports/linux/keeper_image.h"

// PELMORAN_GAME_KEEPER_BINARY is the keeper built before this library (ports/CMakeLists.txt).
asm(".pushsection .rodata\n"
    ".balign 16\n"
    ".globl pelmoran_game_keeper_begin\n"
    ".hidden pelmoran_game_keeper_begin\n"
    "pelmoran_game_keeper_begin:\n"
    ".incbin \"" PELMORAN_GAME_KEEPER_BINARY
    "\"\n"
    ".globl pelmoran_game_keeper_end\n"
    ".hidden pelmoran_game_keeper_end\n"
    "pelmoran_game_keeper_end:\n"
    ".popsection\n");

extern "C" const unsigned char pelmoran_game_keeper_begin[];
extern "C" const unsigned char pelmoran_game_keeper_end[];

namespace pelmoran::ports {

// The begin symbol marks the first byte and the end symbol the byte just past the last.
std::span<const unsigned char> game_keeper_image() { return {pelmoran_game_keeper_begin, pelmoran_game_keeper_end}; }

}  // namespace pelmoran::ports
