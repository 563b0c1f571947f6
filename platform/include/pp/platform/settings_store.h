#pragma once
// A typed per-user settings store that stands in for the registry: keys are
// paths such as "\SOFTWARE\Kalvorin\Schach", values are 32-bit integers,
// texts or binary blobs. The types are kept in our own text file, so a value
// read with the wrong type is reported instead of being converted silently.
//
// The file lives in the user's configuration folder and is replaced
// atomically when a changed key is closed. A damaged file never stops the
// program: unreadable lines are dropped and the rest is used. A file that is
// there but cannot be read in full (too large, no permission) is not used
// and never written over.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pp/platform/controls.h"

namespace pp {

// The error the registry layer raises; its text is shown to the user as is.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SettingsStore {
 public:
  enum class Type { Integer, Text, Binary };
  struct Value {
    Type type = Type::Integer;
    std::int32_t integer = 0;
    std::string text;                 // UTF-8
    std::vector<std::uint8_t> bytes;  // Binary
    friend bool operator==(const Value&, const Value&) = default;
  };
  using Key = std::map<std::string, Value>;
  using Keys = std::map<std::string, Key>;  // by key path

  // $XDG_CONFIG_HOME/partiepost/settings.conf, or ~/.config/... without it.
  static std::string defaultFilePath();

  explicit SettingsStore(std::string filePath = defaultFilePath());
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;
  // Closing writes pending changes; errors are swallowed here, use closeKey()
  // to see them.
  ~SettingsStore();

  const std::string& filePath() const { return path_; }

  // Creates the key (each missing parent first) when it does not exist, and
  // makes it the current key. Throws "Erzeugung von Schlüssel %s misslungen"
  // when the configuration folder cannot be made.
  void createKey(const std::string& key);
  // Opens the key; creates it when canCreate. Returns false when it does not
  // exist and may not be created.
  bool openKey(const std::string& key, bool canCreate);
  // Writes the file when something changed since it was read. Throws
  // "Erzeugung von Schlüssel %s misslungen" when it cannot be written.
  void closeKey();
  bool keyExists(const std::string& key);

  // On the current key.
  bool valueExists(const std::string& name) const;

  // Reads throw "Ungültiger Datentyp für '%s'" when the stored type differs
  // (and for a colour whose blob is not exactly 4 bytes), and also when the
  // value is missing, as the registry layer does; test with valueExists first.
  std::int32_t readInteger(const std::string& name) const;
  bool readBool(const std::string& name) const;  // any value but 0 is true
  std::string readString(const std::string& name) const;
  std::vector<std::uint8_t> readBinary(const std::string& name) const;
  Color readColor(const std::string& name) const;  // 4 bytes little-endian, 0x00BBGGRR

  // Values as the write functions store them.
  static Value integerValue(std::int32_t v);
  static Value boolValue(bool v) { return integerValue(v ? 1 : 0); }
  static Value textValue(const std::string& v);
  static Value binaryValue(const std::vector<std::uint8_t>& v);
  static Value colorValue(Color c);

  void writeValue(const std::string& name, Value v);
  void writeInteger(const std::string& name, std::int32_t v);
  void writeBool(const std::string& name, bool v);
  void writeString(const std::string& name, const std::string& v);
  void writeColor(const std::string& name, Color c);

  // Serialised form of all keys (what the file holds); for diagnostics.
  std::string serialise() const;

  // The file's text as keys and values; damaged lines are dropped. What
  // serialise(parse(t)) writes parses back to the same.
  static Keys parse(std::string_view text);
  static std::string serialise(const Keys& keys);

 private:
  void load();
  void save();
  const Value* find(const std::string& name) const;
  Key& current();
  void put(const std::string& name, Value val);
  [[noreturn]] static void wrongType(const std::string& name);

  std::string path_;
  bool loaded_ = false;
  bool dirty_ = false;
  std::string current_;
  // Keys in file order would be nicer for a reader; sorted is stable enough.
  Keys keys_;
  std::string unreadable_;  // why the file there could not be read; then it is never written
};

}  // namespace pp
