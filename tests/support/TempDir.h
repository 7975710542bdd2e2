#pragma once
// A fresh folder for one test, removed with everything in it afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tests/support/Files.h"

namespace zelvor::testing_support {

class TempDir {
 public:
  // `prefix` starts the folder's name in the system's temporary folder; it may hold any
  // character a file name can, so that tests meet paths with blanks and quotes.
  explicit TempDir(std::string_view prefix = "zelvor-test-") {
    std::string name = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
    if (mkdtemp(name.data()) == nullptr) {
      ADD_FAILURE() << "cannot make a temporary folder from " << name;
      return;
    }
    path_ = name;
  }
  ~TempDir() {
    if (path_.empty()) return;
    // A test may have taken write permission away from this folder or one inside.
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
  // The path of `name` inside, as text for a command line.
  std::string In(const std::filesystem::path& name) const { return (path_ / name).string(); }

  // Writes `bytes` to `name` inside; returns its path as text.
  std::string Write(const std::filesystem::path& name, std::string_view bytes) const {
    const std::filesystem::path p = path_ / name;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    EXPECT_TRUE(out) << "cannot write " << p;
    return p.string();
  }

  std::string Read(const std::filesystem::path& name) const { return ReadAll(path_ / name); }

  // The names of the entries directly inside, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace zelvor::testing_support
