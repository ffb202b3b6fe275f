// Directory trees and their ls-R databases, for tests and benchmarks.
#include "treewriter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

bool writetreefile(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  // The error code is not examined: it keeps the call from throwing, for instance on a bare file
  // name with no parent folder, and a folder that could not be made shows up as a stream that
  // fails to open.
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

bool copytreefile(const std::string& from, const std::string& path) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return writetreefile(path, bytes);
}

namespace {
void listfolder(const fs::path& dir, const std::string& rel, std::string& out) {
  // Writes a folder's own block before those of its subfolders. A root holding a, ls-R and sub/x
  // gives the blocks ".:" with a, ls-R and sub, then "./sub:" with x.
  std::vector<std::string> names, folders;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string n = e.path().filename().string();
    names.push_back(n);
    // A link to a directory is listed by name but not entered, so a link back up the tree cannot
    // cause endless recursion.
    if (e.is_directory(ec) && !e.is_symlink(ec)) folders.push_back(n);
  }
  std::sort(names.begin(), names.end());
  std::sort(folders.begin(), folders.end());
  out += "\n" + rel + ":\n";
  for (const std::string& n : names) out += n + "\n";
  for (const std::string& f : folders) listfolder(dir / f, rel + "/" + f, out);
}
}  // namespace

bool writelsr(const std::string& root) {
  std::string out = "% ls-R -- filename database for kpathsea; do not change this line.\n";
  std::string body;
  // The empty file must exist before the listing is taken, or the database would lack its own
  // name.
  writetreefile(root + "/ls-R", "");
  listfolder(root, ".", body);
  // "./:" for the root itself, as `ls -R ./` writes it.
  body.replace(body.find("\n.:\n"), 4, "\n./:\n");
  // The first block's leading newline is dropped, so "./:" directly follows the header line.
  return writetreefile(root + "/ls-R", out + body.substr(1));
}
