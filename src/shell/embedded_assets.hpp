#pragma once
// The front-end files carried inside the executable, Brotli-compressed, and
// their lookup by absolute path.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

struct EmbeddedFile {
  const char* path;  // absolute, e.g. "/index.html"
  const char* mime_type;
  const std::uint8_t* compressed;
  std::size_t compressed_size;
};

// Generated at build time from dist/.
extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

struct Asset {
  std::string mime_type;
  std::string bytes;
};

// Finds `path` (query and fragment ignored; "/" means the start document) and
// decompresses it; none for an unknown path or a corrupt entry.
std::optional<Asset> load_asset(const EmbeddedFile* files, std::size_t count, std::string_view path,
                                std::string_view start_document);

}  // namespace quorvel
