#pragma once
// The measured copper curves of the shared test data, found through
// ZELVOR_SHARED_DIR (ctest sets it from the CMake cache variable).
#include <cstdlib>
#include <filesystem>

namespace zelvor::testing_support {

// The folder holding cu_1_eroded.csv and the other curves; empty when absent.
inline std::filesystem::path CopperDir() {
  const char* shared = std::getenv("ZELVOR_SHARED_DIR");
  if (shared == nullptr || *shared == '\0') return {};
  const std::filesystem::path dir = std::filesystem::path(shared) / "testdata" / "sey";
  return std::filesystem::exists(dir / "cu_1_eroded.csv") ? dir : std::filesystem::path();
}

}  // namespace zelvor::testing_support
