// Directory trees for the tests of search trees: files made with their
// folders, and the file-name database (ls-R) of a tree as TeX
// distributions keep it.
#pragma once
#include <string>

// Writes bytes to path, making the folders on the way; false on failure.
bool writetreefile(const std::string& path, const std::string& bytes);
// Copies a file to path, making the folders on the way.
bool copytreefile(const std::string& from, const std::string& path);
// Writes root/ls-R: the first line "% ls-R -- filename database", then for
// root and every folder below it (in the order `ls -R` gives them) a
// blank line, "./folder:" and the folder's names, one a line.  The
// database lists itself, as real ones do.
bool writelsr(const std::string& root);
