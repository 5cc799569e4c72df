/*
 * Creates a uniquely named folder, reads and writes whole files in it without newline translation,
 * and deletes the tree with the object.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavrin::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tavrin-test-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real path only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken rights away from the folder, which would block the removal. The
  // error_code overloads keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& contents) const {
  std::ofstream file(File(name), std::ios::binary | std::ios::trunc);
  file << contents;
  // A failed open is caught here too, since the stream stays in its failed state.
  if (!file) throw std::runtime_error("cannot write " + File(name));
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream file(File(name), std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + File(name));
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

}  // namespace tavrin::testing
