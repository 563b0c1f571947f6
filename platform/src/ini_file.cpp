#include "pp/platform/ini_file.h"

#include <sys/stat.h>

#include <charconv>

#include "pp/platform/cp1252.h"
#include "pp/platform/file_io.h"
#include "pp/platform/settings_store.h"
#include "pp/platform/text.h"

namespace pp {

namespace {

constexpr std::size_t npos = std::string::npos;


bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

bool enclosedInQuotes(const std::string& v) {
  return v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
}

// A value as it goes into the file: one line, and quoted where reading it
// back would otherwise lose blanks or quotes at its ends.
std::string storedValue(const std::string& value) {
  std::string v;
  v.reserve(value.size());
  for (char c : value) v += (c == '\r' || c == '\n') ? ' ' : c;
  if (!v.empty() && (trimmed(v).size() != v.size() || enclosedInQuotes(v))) return '"' + v + '"';
  return v;
}

}  // namespace

std::string IniFile::configFolder() { return dirOf(SettingsStore::defaultFilePath()); }

std::string IniFile::configPath(const std::string& bareName) {
  return siblingPath(SettingsStore::defaultFilePath(), bareName);
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  struct stat st{};
  if (::lstat(path_.c_str(), &st) != 0) return;  // no file yet: every value is its default
  FileResult r = readWholeFile(path_, kMaxFileSize);
  if (r.ok)
    parse(r.bytes);
  else
    loadError_ = r.error;
}

void IniFile::parse(const std::string& bytes) {
  std::string current;
  for (std::string& raw : textLines(bytes)) {
    Line line;
    line.raw = std::move(raw);
    const std::string t = trimmed(line.raw);
    if (!t.empty() && t.front() == '[') {
      const std::size_t close = t.find(']');
      line.isSection = true;
      line.section = trimmed(t.substr(1, close == npos ? npos : close - 1));
      current = line.section;
    } else if (!t.empty() && t.front() != ';') {
      const std::size_t eq = t.find('=');
      if (eq != npos) {
        line.section = current;
        line.key = trimmed(t.substr(0, eq));
      }
    }
    lines_.push_back(std::move(line));
  }
}

std::size_t IniFile::findSection(const std::string& section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].isSection && sameName(lines_[i].section, section)) return i;
  return npos;
}

std::size_t IniFile::findKey(const std::string& section, const std::string& key) const {
  const std::size_t s = findSection(section);
  if (s == npos) return npos;
  for (std::size_t i = s + 1; i < lines_.size() && !lines_[i].isSection; ++i)
    if (!lines_[i].key.empty() && sameName(lines_[i].key, key)) return i;
  return npos;
}

bool IniFile::sectionExists(const std::string& section) const { return findSection(section) != npos; }

bool IniFile::valueExists(const std::string& section, const std::string& key) const {
  return findKey(section, key) != npos;
}

std::string IniFile::readString(const std::string& section, const std::string& key, const std::string& def) const {
  const std::size_t i = findKey(section, key);
  if (i == npos) return def;
  const std::string& raw = lines_[i].raw;
  std::string v = trimmed(raw.substr(raw.find('=') + 1));
  if (enclosedInQuotes(v)) v = v.substr(1, v.size() - 2);
  // Files written by hand elsewhere may be in the Windows code page.
  return textAsUtf8(v);
}

int IniFile::readInteger(const std::string& section, const std::string& key, int def) const {
  const std::string v = readString(section, key, "");
  if (v.empty()) return def;
  const char* b = v.data();
  const char* e = v.data() + v.size();
  if (*b == '+') ++b;
  int out = 0;
  auto [p, ec] = std::from_chars(b, e, out);
  if (ec != std::errc() || p != e || b == e) return def;
  return out;
}

bool IniFile::removeKey(const std::string& section, const std::string& key) {
  // Every section of the name: a value that must go (a password) must not
  // survive in a second copy that is merely never read.
  const std::size_t before = lines_.size();
  bool inside = false;
  std::erase_if(lines_, [&](const Line& l) {
    if (l.isSection) inside = sameName(l.section, section);
    return inside && !l.isSection && !l.key.empty() && sameName(l.key, key);
  });
  return lines_.size() != before;
}

void IniFile::writeString(const std::string& section, const std::string& key, const std::string& value) {
  Line line;
  line.key = trimmed(key);
  line.raw = line.key + "=" + storedValue(value);
  if (const std::size_t i = findKey(section, key); i != npos) {
    line.section = lines_[i].section;
    lines_[i] = std::move(line);
    return;
  }
  std::size_t s = findSection(section);
  if (s == npos) {
    if (!lines_.empty() && !trimmed(lines_.back().raw).empty()) lines_.push_back(Line{});
    Line head;
    head.isSection = true;
    head.section = trimmed(section);
    head.raw = "[" + head.section + "]";
    lines_.push_back(std::move(head));
    s = lines_.size() - 1;
  }
  // After the section's last key, before any blank or comment lines that
  // lead into the next section.
  std::size_t at = s + 1;
  for (std::size_t i = s + 1; i < lines_.size() && !lines_[i].isSection; ++i)
    if (!lines_[i].key.empty()) at = i + 1;
  line.section = lines_[s].section;
  lines_.insert(lines_.begin() + std::ptrdiff_t(at), std::move(line));
}

void IniFile::writeInteger(const std::string& section, const std::string& key, int value) {
  writeString(section, key, std::to_string(value));
}

std::string IniFile::text() const {
  std::string out;
  for (const Line& l : lines_) out += l.raw + "\r\n";
  return out;
}

bool IniFile::save(std::string* error) {
  // What could not be read would be lost with the file.
  if (!loadError_.empty()) {
    if (error) *error = "the file could not be read and is kept as it is (" + loadError_ + ")";
    return false;
  }
  // A configuration folder made here is private like the file.
  if (const FileResult d = makePrivateFolders(dirOf(path_)); !d.ok) {
    if (error) *error = d.error;
    return false;
  }
  // Private: the file may hold a mail password.
  FileResult r = writeFileAtomic(path_, text(), {.newFileMode = 0600});
  if (!r.ok && error) *error = r.error;
  return r.ok;
}

}  // namespace pp
