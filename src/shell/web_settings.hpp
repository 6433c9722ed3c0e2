// The web context and view settings of a single-document application: the
// program's window uses them, and so does the bare window the benchmarks
// compare it with, so both pay for the same engine features.

#pragma once

#include <webkit2/webkit2.h>

namespace quorvel {

// The engine set up for one document that never navigates away: no memory or
// disk cache beyond what the page needs, no back-forward cache, and none of
// the features the page does not use (media, WebGL, Web Audio, WebRTC, full
// screen, database storage, spell checking). Local storage stays: it keeps
// the theme. Answers the view's settings, owned by the caller, to be handed
// to the view when it is made.
WebKitSettings* configure_web_context(WebKitWebContext* context, bool gpu_compositing,
                                      bool developer_extras);

}  // namespace quorvel
