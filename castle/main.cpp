// The castle program: one caller, one node.
#include "castle.h"

int main(int argc, char** argv) { return castle_main(argc, argv); }
