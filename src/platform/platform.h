// Host layer: the program forms MS-DOS file names (backslash separators,
// drive letters); this layer turns them into names the POSIX host can open.
#pragma once
#include <cstdio>
#include <string>

// The host name for a DOS-style name: every backslash becomes "/", and a
// leading drive letter "x:" becomes the drive root directory for x
// (<driveroot>/x).  Names without a drive letter stay relative.
std::string hostname(const char* name);

// Opens a DOS-style name on the host; the mode is passed to fopen.
FILE* hostopen(const char* name, const char* mode);

// The directory that holds one subdirectory per drive letter.  Taken from
// ZARVO_DRIVES when set, else <directory of the executable>/../share/zarvo/drives.
const std::string& driveroot();

// The working directory, or "" when it cannot be read.
std::string workingdirectory();

// The console: a prompt written to the console output, then one line read
// from the console input into buf (at most size - 1 characters, the line end
// kept when it fits).  Returns false at end of input.
bool consoleask(const char* prompt, char* buf, int size);
