#include "ovpack.h"

int main(int argc, char** argv) { return RunOvpack(argc, argv); }
