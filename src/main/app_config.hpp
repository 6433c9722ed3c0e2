#pragma once
// The application's fixed configuration: who it is and which window it
// opens. Nothing here is read at run time.

#include "quorvel_version.h"

namespace quorvel::config {

inline constexpr const char* kProductName = "Quorvel RSS";
inline constexpr const char* kVersion = QUORVEL_VERSION;  // CMake's project version
inline constexpr const char* kIdentifier = "com.quorvelrss.dev";
inline constexpr const char* kDescription =
    "A desktop RSS reader with customizable quorvel tile interface";

inline constexpr const char* kWindowLabel = "main";
inline constexpr const char* kWindowTitle = "Quorvel RSS Reader";
inline constexpr const char* kStartDocument = "/index.html";
inline constexpr int kWindowWidth = 1200;
inline constexpr int kWindowHeight = 800;
inline constexpr int kWindowMinWidth = 800;
inline constexpr int kWindowMinHeight = 600;
// The file in the data folder whose lock the running program holds: one
// program at a time writes the folder's files.
inline constexpr const char* kDataFolderLockName = "quorvel-rss.lock";

// The page is a handful of tiles whose moves WebKit paints smoothly in
// software; compositing costs about a quarter more memory and shows blank
// windows on some GPU drivers.
inline constexpr bool kGpuCompositing = false;

}  // namespace quorvel::config
