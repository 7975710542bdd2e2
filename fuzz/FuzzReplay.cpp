// Runs a fuzz entry point over saved inputs: the files and folders named on
// the command line, or without any, the target's own seeds. --list prints
// the files instead of running them (scripts/fuzz gathers the seeds so).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// "FOLDER" or "FOLDER:*SUFFIX": the folder's regular files (those whose
// names end in SUFFIX), in name order; a file stands for itself.
void Expand(std::string_view arg, std::vector<fs::path>& out) {
  std::string suffix;
  fs::path where{std::string(arg)};
  const size_t colon = arg.rfind(":*");
  if (colon != std::string_view::npos) {
    where = std::string(arg.substr(0, colon));
    suffix = arg.substr(colon + 2);
  }
  std::error_code ec;
  if (!fs::is_directory(where, ec)) {
    if (suffix.empty() && fs::exists(where, ec)) out.push_back(where);
    return;
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(where, ec)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file() && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  out.insert(out.end(), files.begin(), files.end());
}

bool Replay(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "cannot read %s\n", p.c_str());
    return false;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool list = false;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--list") == 0) {
      list = true;
      continue;
    }
    Expand(argv[i], files);
  }
  if (files.empty()) {
    const std::string_view seeds = ZELVOR_FUZZ_SEEDS;
    for (size_t from = 0; from <= seeds.size();) {
      const size_t bar = std::min(seeds.find('|', from), seeds.size());
      if (bar > from) Expand(seeds.substr(from, bar - from), files);
      from = bar + 1;
    }
  }
  if (list) {
    for (const auto& f : files) std::printf("%s\n", f.c_str());
    return files.empty() ? 1 : 0;
  }
  size_t count = 0;
  for (const auto& f : files) count += Replay(f);
  std::printf("replayed %zu inputs\n", count);
  return count > 0 && count == files.size() ? 0 : 1;
}
