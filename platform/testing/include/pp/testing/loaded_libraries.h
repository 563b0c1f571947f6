#pragma once
// Whether a shared library is mapped into this process: for tests that a
// part is loaded on its first use and not before.

#include <link.h>

#include <cstring>

namespace pp::test {

// `name` is a part of the file name, such as "libQt6Multimedia".
inline bool mapped(const char* name) {
  struct Search {
    const char* name;
    bool found = false;
  } search{name};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name && std::strstr(info->dlpi_name, s->name)) s->found = true;
        return s->found ? 1 : 0;
      },
      &search);
  return search.found;
}

}  // namespace pp::test
