#pragma once
// Environment variables set (or unset) for one scope, restored at its end.

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace pp::test {

class EnvOverride {
 public:
  // An empty value unsets the variable.
  explicit EnvOverride(const std::map<std::string, std::string>& vars) {
    for (const auto& [name, value] : vars) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      if (value.empty())
        ::unsetenv(name.c_str());
      else
        ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  EnvOverride(const std::string& name, const std::string& value)
      : EnvOverride(std::map<std::string, std::string>{{name, value}}) {}
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;
  ~EnvOverride() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace pp::test
