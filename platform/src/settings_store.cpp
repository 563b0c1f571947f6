#include "pp/platform/settings_store.h"

#include "pp/platform/text.h"
#include "pp/platform/file_io.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace pp {

namespace {

constexpr std::size_t kMaxFileBytes = 1 << 20;  // a settings file is tiny; more is damage

// The registry layer's text, with what a player can act on: the file behind
// the key and the system's reason.
std::string keyError(const std::string& key, const std::string& file, const std::string& reason) {
  return "Erzeugung von Schlüssel " + key + " misslungen (Einstellungsdatei " + file + ": " + reason + ")";
}

// Parent keys first: "\A\B" gives "\A", "\A\B".
std::vector<std::string> keyChain(const std::string& key) {
  std::vector<std::string> out;
  std::string acc;
  std::size_t i = 0;
  while (i < key.size()) {
    while (i < key.size() && key[i] == '\\') ++i;
    std::size_t j = key.find('\\', i);
    if (j == std::string::npos) j = key.size();
    if (j > i) {
      acc += "\\" + key.substr(i, j - i);
      out.push_back(acc);
    }
    i = j;
  }
  return out;
}

std::string normaliseKey(const std::string& key) {
  auto chain = keyChain(key);
  return chain.empty() ? std::string("\\") : chain.back();
}

std::string quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Reads a quoted text at s[i]; i ends after the closing quote.
std::optional<std::string> unquote(const std::string& s, std::size_t& i) {
  if (i >= s.size() || s[i] != '"') return std::nullopt;
  std::string out;
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      ++i;
      return out;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= s.size()) return std::nullopt;
    switch (s[i]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': {
        if (i + 2 >= s.size()) return std::nullopt;
        int h = hexDigitValue(s[i + 1]), l = hexDigitValue(s[i + 2]);
        if (h < 0 || l < 0) return std::nullopt;
        out += static_cast<char>(h * 16 + l);
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<SettingsStore::Value> parseValue(const std::string& s) {
  SettingsStore::Value v;
  if (s.rfind("dword:", 0) == 0) {
    std::string digits = s.substr(6);
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t u = 0;
    for (char c : digits) {
      int d = hexDigitValue(c);
      if (d < 0) return std::nullopt;
      u = u * 16 + std::uint32_t(d);
    }
    v.type = SettingsStore::Type::Integer;
    v.integer = static_cast<std::int32_t>(u);
    return v;
  }
  if (s.rfind("hex:", 0) == 0) {
    v.type = SettingsStore::Type::Binary;
    std::string rest = s.substr(4);
    std::size_t i = 0;
    while (i < rest.size()) {
      if (i + 1 >= rest.size()) return std::nullopt;
      int h = hexDigitValue(rest[i]), l = hexDigitValue(rest[i + 1]);
      if (h < 0 || l < 0) return std::nullopt;
      v.bytes.push_back(static_cast<std::uint8_t>(h * 16 + l));
      i += 2;
      if (i < rest.size()) {
        if (rest[i] != ',') return std::nullopt;
        ++i;
      }
    }
    return v;
  }
  std::size_t i = 0;
  auto t = unquote(s, i);
  if (!t || i != s.size()) return std::nullopt;
  v.type = SettingsStore::Type::Text;
  v.text = *t;
  return v;
}

std::string formatValue(const SettingsStore::Value& v) {
  char buf[32];
  switch (v.type) {
    case SettingsStore::Type::Integer:
      std::snprintf(buf, sizeof buf, "dword:%08X", static_cast<unsigned>(static_cast<std::uint32_t>(v.integer)));
      return buf;
    case SettingsStore::Type::Binary: {
      std::string out = "hex:";
      for (std::size_t i = 0; i < v.bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%s%02X", i ? "," : "", v.bytes[i]);
        out += buf;
      }
      return out;
    }
    case SettingsStore::Type::Text: return quote(v.text);
  }
  return {};
}

}  // namespace

std::string SettingsStore::defaultFilePath() {
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    base = std::string(h) + "/.config";
  } else {
    base = ".config";
  }
  return base + "/partiepost/settings.conf";
}

SettingsStore::SettingsStore(std::string filePath) : path_(std::move(filePath)) {}

SettingsStore::~SettingsStore() {
  try {
    if (dirty_) save();
  } catch (...) {
  }
}

void SettingsStore::load() {
  if (loaded_) return;
  loaded_ = true;
  // Only a regular file is read: opening a pipe or a device in its place
  // would wait for a writer and hold the start for good.
  FileResult r = readWholeFile(path_, kMaxFileBytes, Links::Follow);
  // A file that is there but cannot be read in full is never written over:
  // what was not read would be lost.
  if (!r.ok && r.failure != FileFailure::Missing) unreadable_ = r.error;
  keys_ = parse(r.bytes);
}

SettingsStore::Keys SettingsStore::parse(std::string_view text) {
  Keys keys;
  std::istringstream lines{std::string(text)};
  std::string line;
  Key* key = nullptr;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      if (line.back() != ']' || line.size() < 3) {
        key = nullptr;  // a damaged header: drop its values rather than misfile them
        continue;
      }
      key = &keys[normaliseKey(line.substr(1, line.size() - 2))];
      continue;
    }
    if (!key) continue;
    std::size_t i = 0;
    auto name = unquote(line, i);
    if (!name || i >= line.size() || line[i] != '=') continue;
    auto v = parseValue(line.substr(i + 1));
    if (!v) continue;
    (*key)[*name] = std::move(*v);
  }
  return keys;
}

std::string SettingsStore::serialise() const { return serialise(keys_); }

std::string SettingsStore::serialise(const Keys& keys) {
  std::string out = "; Partiepost settings. Types: dword (32-bit integer), text, hex (binary).\n";
  for (const auto& [k, vals] : keys) {
    out += "\n[" + k + "]\n";
    for (const auto& [n, v] : vals) out += quote(n) + "=" + formatValue(v) + "\n";
  }
  return out;
}

void SettingsStore::save() {
  const std::string key = current_.empty() ? std::string("\\") : current_;
  if (!unreadable_.empty()) throw SettingsError(keyError(key, path_, unreadable_));
  if (const FileResult d = makePrivateFolders(dirOf(path_)); !d.ok) throw SettingsError(keyError(key, path_, d.error));
  // Only the user reads their settings; a settings file kept elsewhere (a
  // dotfiles folder) stays linked.
  const FileResult w = writeFileAtomic(path_, serialise(), {.newFileMode = 0600, .links = Links::Follow});
  if (!w.ok) throw SettingsError(keyError(key, path_, w.error));
  dirty_ = false;
}

void SettingsStore::createKey(const std::string& key) {
  load();
  auto chain = keyChain(key);
  for (const auto& k : chain) {
    if (keys_.count(k)) continue;
    // Named after the key asked for: a missing parent alone tells nobody
    // which settings could not be kept.
    if (const FileResult d = makePrivateFolders(dirOf(path_)); !d.ok)
      throw SettingsError(keyError(normaliseKey(key), path_, d.error));
    keys_[k];
    dirty_ = true;
  }
  current_ = normaliseKey(key);
}

bool SettingsStore::openKey(const std::string& key, bool canCreate) {
  load();
  if (canCreate) {
    createKey(key);
    return true;
  }
  if (!keys_.count(normaliseKey(key))) return false;
  current_ = normaliseKey(key);
  return true;
}

void SettingsStore::closeKey() {
  if (dirty_) save();
  current_.clear();
}

bool SettingsStore::keyExists(const std::string& key) {
  load();
  return keys_.count(normaliseKey(key)) != 0;
}

const SettingsStore::Value* SettingsStore::find(const std::string& name) const {
  auto k = keys_.find(current_);
  if (k == keys_.end()) return nullptr;
  auto v = k->second.find(name);
  return v == k->second.end() ? nullptr : &v->second;
}

SettingsStore::Key& SettingsStore::current() {
  load();
  if (current_.empty()) current_ = "\\";
  return keys_[current_];
}

bool SettingsStore::valueExists(const std::string& name) const { return find(name) != nullptr; }

void SettingsStore::wrongType(const std::string& name) {
  throw SettingsError("Ungültiger Datentyp für '" + name + "'");
}

std::int32_t SettingsStore::readInteger(const std::string& name) const {
  const Value* v = find(name);
  if (!v || v->type != Type::Integer) wrongType(name);
  return v->integer;
}

bool SettingsStore::readBool(const std::string& name) const { return readInteger(name) != 0; }

std::string SettingsStore::readString(const std::string& name) const {
  const Value* v = find(name);
  if (!v) return {};  // a missing text reads as empty, as in the registry layer
  if (v->type != Type::Text) wrongType(name);
  return v->text;
}

std::vector<std::uint8_t> SettingsStore::readBinary(const std::string& name) const {
  const Value* v = find(name);
  if (!v || v->type != Type::Binary) wrongType(name);
  return v->bytes;
}

Color SettingsStore::readColor(const std::string& name) const {
  auto b = readBinary(name);
  if (b.size() != 4) wrongType(name);
  return Color{std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
               (std::uint32_t(b[3]) << 24)};
}

void SettingsStore::put(const std::string& name, Value val) {
  Key& key = current();
  auto it = key.find(name);
  if (it != key.end() && it->second == val) return;
  key[name] = std::move(val);
  dirty_ = true;
}

SettingsStore::Value SettingsStore::integerValue(std::int32_t v) {
  Value val;
  val.type = Type::Integer;
  val.integer = v;
  return val;
}

SettingsStore::Value SettingsStore::textValue(const std::string& v) {
  Value val;
  val.type = Type::Text;
  val.text = v;
  return val;
}

SettingsStore::Value SettingsStore::binaryValue(const std::vector<std::uint8_t>& v) {
  Value val;
  val.type = Type::Binary;
  val.bytes = v;
  return val;
}

SettingsStore::Value SettingsStore::colorValue(Color c) {
  return binaryValue({std::uint8_t(c.value & 0xFF), std::uint8_t((c.value >> 8) & 0xFF),
                      std::uint8_t((c.value >> 16) & 0xFF), std::uint8_t((c.value >> 24) & 0xFF)});
}

void SettingsStore::writeValue(const std::string& name, Value v) { put(name, std::move(v)); }

void SettingsStore::writeInteger(const std::string& name, std::int32_t v) { put(name, integerValue(v)); }

void SettingsStore::writeBool(const std::string& name, bool v) { put(name, boolValue(v)); }

void SettingsStore::writeString(const std::string& name, const std::string& v) { put(name, textValue(v)); }

void SettingsStore::writeColor(const std::string& name, Color c) { put(name, colorValue(c)); }

}  // namespace pp
