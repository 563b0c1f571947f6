#include "program.h"

int main(int argc, char** argv) { return pp::app::runProgram(argc, argv); }
