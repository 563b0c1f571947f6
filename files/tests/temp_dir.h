#pragma once
// A scratch folder for one test, removed again at its end.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace pp::files {

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("PP_TEST_TMP");
    std::filesystem::path b = base && *base ? base : std::filesystem::temp_directory_path().string();
    std::filesystem::create_directories(b);
    std::string tmpl = (b / "files-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    root_ = buf.data();
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::string& root() const { return root_; }
  std::string path(const std::string& name) const { return root_ + "/" + name; }

 private:
  std::string root_;
};

}  // namespace pp::files
