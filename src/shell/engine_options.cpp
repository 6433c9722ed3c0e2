#include "shell/engine_options.hpp"

#include <cstdlib>

namespace quorvel {

void set_web_engine_options() {
  // JavaScriptCore's optimising tier (DFG, and FTL above it) compiles the
  // page's hot functions a second time: with 20 feeds shown the web process
  // holds 5 to 8 MiB less anonymous memory without it, while moving a tile
  // among 200 and a refresh of 20 feeds took as long as with it (within the
  // machine's noise); the interpreter and the baseline JIT stay.
  setenv("JSC_useDFGJIT", "0", 0);
}

}  // namespace quorvel
