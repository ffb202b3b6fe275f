// Host layer: the program forms MS-DOS file names (backslash separators,
// drive letters); this layer turns them into names the POSIX host can open.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// The host name for a DOS-style name: every backslash becomes "/", and a
// leading drive letter "x:" becomes the drive root directory for x
// (<driveroot>/x).  Names without a drive letter stay relative.
std::string hostname(const char* name);

// Opens a DOS-style name on the host; the mode is passed to fopen.
FILE* hostopen(const char* name, const char* mode);

// The directory that holds one subdirectory per drive letter.  Taken from
// ZARVO_DRIVES when set, else <directory of the executable>/../share/zarvo/drives.
const std::string& driveroot();

// Output files.  hostcreate opens a DOS-style name for writing: a regular
// file (or a new one) through a temporary file in the same folder, which
// hostfinish renames over it when keep is true and removes otherwise; a
// device, pipe or link is opened as it is.  One such file is in progress at
// a time.  On failure errno holds the reason.  hostfinish closes any stream
// and returns false when closing (or the rename) failed.
FILE* hostcreate(const char* name);
bool hostfinish(FILE* f, bool keep);
// Removes the temporary file in progress; closes f and returns true when f
// is the file in progress.
bool hostdiscard(FILE* f);
// When f is the file in progress: closes it, opens the temporary file again
// for appending into f (null when that fails) and returns true; otherwise
// returns false and leaves f alone.
bool hostreopen(FILE*& f);
// The temporary file in progress, or null.
const char* hosttempname();
// SIGINT, SIGTERM and SIGHUP remove the temporary file in progress and end
// the process with status 128 plus the signal number.
void hostcatchsignals();

// Standard input, output and error that the program was started without
// are opened on /dev/null: else the first files the program opens would
// take their places, and the console's questions would read their answers
// from the DVI file and write the prompts into a job file.
void guardstandardstreams();

// The working directory, or "" when it cannot be read.
std::string workingdirectory();

// The console: a prompt written to the console output `out`, then one line
// read from the console input `in` into buf (at most size - 1 characters,
// the line end kept when it fits).  Returns false at end of input.  The
// streams come from the caller, so that the host layer knows no settings.
bool consoleask(const char* prompt, char* buf, int size, FILE* out, FILE* in);

// One entry of a host directory.
struct hostentry {
  std::string name;
  bool isdir = false;       // a directory, or a symbolic link to one
};
// The entries of the host directory dir ("." and ".." left out), in the
// order the directory gives them, and the identity of the directory itself
// (device and inode), which tells a directory reached twice through
// symbolic links.  False when dir cannot be read as a directory.
bool hostlistdir(const std::string& dir, std::vector<hostentry>& entries,
                 unsigned long long identity[2]);

// The host name of an existing directory that the DOS-style name names,
// as spelled or, as for files, without regard to letter case; "" when
// there is none.
std::string hostdirectory(const char* name);

// True when the host file exists and is not a directory.
bool hostisfile(const std::string& name);
