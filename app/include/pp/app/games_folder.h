#pragma once
// The games folder: the one known place where the files the program names
// without a folder land (the game file, the take-back file, received games,
// the piece folders). It becomes the working folder at start.

#include <string>

namespace pp::app {

inline constexpr const char* kGamesFolderName = "Partiepost";

// "Partiepost" in the user's documents folder; empty without one.
std::string defaultGamesFolder(const std::string& documentsFolder);

// `path` as seen from `folder`: unchanged when absolute or when either is
// empty, else joined to it.
std::string resolveAgainst(const std::string& folder, const std::string& path);

// Makes the folder (with its parents) and makes it the working folder.
// Returns false and the system's reason when either fails; the working
// folder is then unchanged.
bool enterFolder(const std::string& folder, std::string& reason);

}  // namespace pp::app
