// Options of the web engine that it reads from the environment when each of
// its processes starts, so they are set before the first process is spawned.

#pragma once

namespace quorvel {

// Sets the engine options of a single-document application (what each saves
// and costs is beside it); an option already in the environment is kept, so
// a developer can still compare. Call first in main,
// before any thread starts: it changes the environment.
void set_web_engine_options();

}  // namespace quorvel
