#pragma once
// Whole-file reads and writes: the game files and the settings file.
//
// A write puts a temporary file in the target's folder and renames it into
// place, so a reader sees either the old or the new content, never a
// half-written one, and a process killed during a write leaves the old file
// intact. Where the folder refuses the rename (a sticky or read-only shared
// folder holding the other player's writable file), the file is rewritten in
// place instead.
//
// Symbolic links are refused by default: whoever may write a shared folder
// could otherwise point the game file at any file of the player's. The
// user's own configuration may follow them (a settings file kept in a
// dotfiles folder).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pp/platform/file_time.h"

namespace pp {

enum class Links { Refuse, Follow };

enum class FileFailure {
  None,
  Missing,     // no such file (or folder on the way)
  Link,        // a symbolic link where links are refused
  NotRegular,  // a folder, pipe, device or socket
  TooLarge,    // a read over its limit
  Io,          // anything else the system refused; error says what
};

struct FileResult {
  bool ok = false;     // read in full / written in full
  FileFailure failure = FileFailure::None;
  std::string bytes;   // a read's bytes; empty on failure
  FileStamp stamp;     // of the file actually read or written (taken from its descriptor)
  std::string error;   // why it failed, UTF-8, for messages
};

// Reads a regular file of at most maxBytes; anything else fails with a reason.
FileResult readWholeFile(const std::string& path, std::size_t maxBytes, Links links = Links::Refuse);

struct WriteOptions {
  // Mode of a file that does not exist yet, less the umask; an existing
  // file keeps its own (a shared file stays readable for the other player).
  unsigned newFileMode = 0666;
  // Follow: the link stays and its target gets the content.
  Links links = Links::Refuse;
};

// Replaces path's content with bytes. Only a regular file (or none) is
// replaced. On failure no temporary file is left behind and error says why;
// the old file is untouched, except when a rewrite in place fails halfway
// (not for want of room: that is known before the first byte is written).
FileResult writeFileAtomic(const std::string& path, std::string_view bytes, const WriteOptions& options = {});

// Several files written as writeFileAtomic writes one, but flushed to the
// disk together before any is renamed into place: one wait for the disk
// instead of one per file. Each file has its own result, in the order given;
// a file that fails leaves its old content, and the others land.
struct FileWrite {
  std::string path;
  std::string_view bytes;
};
std::vector<FileResult> writeFilesAtomic(std::span<const FileWrite> files, const WriteOptions& options = {});

// Makes the folder dir and those on the way to it that are missing, each
// for its owner only (a configuration folder). Fine when dir is a folder
// already; a file in the way fails with its reason.
FileResult makePrivateFolders(const std::string& dir);

// The folder of a path ("." for a bare name, "/" for a name in the root) and
// its last part (the whole path when it has no slash).
std::string dirOf(const std::string& path);
std::string baseName(const std::string& path);
// bareName in the folder of path (bareName alone when path has no slash).
std::string siblingPath(const std::string& path, const std::string& bareName);

}  // namespace pp
