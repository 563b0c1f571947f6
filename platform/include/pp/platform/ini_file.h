#pragma once
// Private-profile files: "[Section]" lines and "Key=Value" lines below them,
// read and written by section and key. Section and key names match without
// regard to letter case; the first of several equal sections or keys counts.
// Values are read trimmed, with one pair of enclosing quotes taken off.
//
// The mail windows keep their settings in such files in the program's
// configuration folder (beside settings.conf). Writing keeps every other line
// of the file as it was, comments included; a save replaces the file
// atomically and creates a new one readable by its owner only, since it may
// hold a mail password.

#include <cstddef>
#include <string>
#include <vector>

namespace pp {

class IniFile {
 public:
  // Larger files are not settings; they are read as empty.
  static constexpr std::size_t kMaxFileSize = 1u << 20;

  // The program's configuration folder: $XDG_CONFIG_HOME/partiepost, or
  // ~/.config/partiepost without it.
  static std::string configFolder();
  // A bare file name in that folder.
  static std::string configPath(const std::string& bareName);

  // Reads the file when it exists; a missing, unreadable or oversized file
  // reads as empty (loadError() says why, empty for a missing file).
  explicit IniFile(std::string path);

  const std::string& path() const { return path_; }
  const std::string& loadError() const { return loadError_; }

  bool sectionExists(const std::string& section) const;
  bool valueExists(const std::string& section, const std::string& key) const;
  std::string readString(const std::string& section, const std::string& key, const std::string& def) const;
  // A value that is not a whole decimal number in int's range gives def.
  int readInteger(const std::string& section, const std::string& key, int def) const;

  // Changes the key in place, or adds it at the end of its section, or adds
  // the section at the end of the file. Line breaks in a value become blanks.
  void writeString(const std::string& section, const std::string& key, const std::string& value);
  void writeInteger(const std::string& section, const std::string& key, int value);
  // Takes every line of the key out of its section; false when there was none.
  bool removeKey(const std::string& section, const std::string& key);

  // Writes the file (making the configuration folder when needed). On failure
  // the old file stays as it was and error, when given, says why. A file that
  // was there but could not be read is never written over.
  bool save(std::string* error = nullptr);

  // The file's text as save() writes it.
  std::string text() const;

 private:
  struct Line {
    std::string raw;      // as read or as written (without the line end)
    std::string section;  // for a "[...]" line: its name
    std::string key;      // for a "key=value" line: its key, trimmed
    bool isSection = false;
  };
  void parse(const std::string& bytes);
  // Index of the key's line, or npos.
  std::size_t findKey(const std::string& section, const std::string& key) const;
  std::size_t findSection(const std::string& section) const;

  std::string path_;
  std::string loadError_;
  std::vector<Line> lines_;
};

}  // namespace pp
