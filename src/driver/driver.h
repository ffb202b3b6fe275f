// The driver: the main sequence, the options and the configuration.  The
// settings they fill and the services below every subsystem are in
// base/base.h.
#pragma once
#include "base/base.h"

// Every subsystem's reset, the driver's among them (the main sequence), so
// that a test starts from a clean run.
void resetall();

const char* nextsectionfile();
void printusage();
// The usage lines on any stream (--help writes them to standard output).
void writeusage(FILE* stream);
void printbanner();
// The command line: without arguments the usage and the "Options: " prompt
// supply them; then the program name, the line kept for the output's
// comment, and the early debug mask (main sequence steps 1 to 3).
void takecommandline(int& argc, char**& argv);
// The options of the command line, left to right (main sequence step 6).
void parseoptions(int argc, char** argv);

// The whole program: the main sequence.  Returns the exit status.
int zarvomain(int argc, char** argv);
