// pelmoran-game-keeper: the keeper as a small program of its own, carried inside the launcher
// (ports/linux/keeper_image.cpp).
#include "ports/linux/keeper/keeper.h"

int main(int argc, char** argv) { return pelmoran::ports::keeper::run(argc, argv); }
