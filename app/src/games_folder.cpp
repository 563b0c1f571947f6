#include "pp/app/games_folder.h"

#include <filesystem>
#include <system_error>

namespace pp::app {

namespace fs = std::filesystem;

std::string defaultGamesFolder(const std::string& documentsFolder) {
  if (documentsFolder.empty()) return {};
  return (fs::path(documentsFolder) / kGamesFolderName).lexically_normal().string();
}

std::string resolveAgainst(const std::string& folder, const std::string& path) {
  if (folder.empty() || path.empty() || fs::path(path).is_absolute()) return path;
  return (fs::path(folder) / path).lexically_normal().string();
}

bool enterFolder(const std::string& folder, std::string& reason) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec && !fs::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  if (!ec) fs::current_path(folder, ec);
  if (ec) {
    reason = ec.message();
    return false;
  }
  return true;
}

}  // namespace pp::app
