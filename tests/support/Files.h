#pragma once
// Small file helpers the tests of every layer share.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zelvor::testing_support {

// The whole file as bytes; empty when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zelvor::testing_support
