/*
 * Turns a request path into the bytes of an embedded file: the path is cut down and matched
 * against the table first, and only the matching entry is inflated, whole into memory and anew on
 * every call.
 */
#include "shell/embedded_assets.hpp"

#include <brotli/decode.h>

#include <memory>

namespace quorvel {

namespace {

std::optional<std::string> decompress(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  std::size_t available_in = size;
  const std::uint8_t* next_in = data;
  char buffer[1 << 16];
  for (;;) {
    std::size_t available_out = sizeof buffer;
    auto* next_out = reinterpret_cast<std::uint8_t*>(buffer);
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // available_out has shrunk by what this round wrote, so the difference is the new output;
    // 200000 bytes take at least four rounds of up to 65536.
    out.append(buffer, sizeof buffer - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // All input was offered in the first round, so a request for more means the stream is cut
    // short.
    return std::nullopt;  // corrupt or truncated
  }
}

}  // namespace

std::optional<Asset> load_asset(const EmbeddedFile* files, std::size_t count, std::string_view path,
                                std::string_view start_document) {
  path = path.substr(0, path.find_first_of("?#"));
  // Runs after the cut, so "/?x=1" gives the start document too.
  if (path.empty() || path == "/") path = start_document;
  for (std::size_t k = 0; k < count; ++k) {
    if (path != files[k].path) continue;
    auto bytes = decompress(files[k].compressed, files[k].compressed_size);
    if (!bytes) return std::nullopt;
    return Asset{files[k].mime_type, std::move(*bytes)};
  }
  return std::nullopt;
}

}  // namespace quorvel
