#include "pp/platform/secret_memory.h"

#include <string.h>
#include <sys/prctl.h>

namespace pp {

namespace {

// Guards live on the GUI thread, as the windows that hold passwords do.
int g_guards = 0;
int g_dumpableBefore = 1;

}  // namespace

void secureZero(void* data, std::size_t n) {
  if (data && n) ::explicit_bzero(data, n);
}

void secureClear(std::string& s) {
  // The small-string buffer too: capacity() covers it.
  secureZero(s.data(), s.capacity());
  s.clear();
}

NoCoreDumps::NoCoreDumps() {
  if (g_guards++ == 0) {
    const int was = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    g_dumpableBefore = was < 0 ? 1 : was;
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  }
}

NoCoreDumps::~NoCoreDumps() {
  if (--g_guards == 0) ::prctl(PR_SET_DUMPABLE, g_dumpableBefore, 0, 0, 0);
}

bool NoCoreDumps::active() { return g_guards > 0; }

}  // namespace pp
