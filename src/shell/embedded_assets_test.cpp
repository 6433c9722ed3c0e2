/*
 * Round trip through the Brotli encoder: a small table is built from freshly compressed texts, and
 * load_asset must give the same texts back, or none where the path or the data does not fit.
 */
#include "shell/embedded_assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

std::vector<std::uint8_t> compress(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  // size goes in as the capacity and comes back as the bytes written, to which the resize below
  // cuts the vector.
  BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

TEST(EmbeddedAssets, LooksUpByAbsolutePathAndDecompresses) {
  const std::string page = "<!DOCTYPE html><div id=\"root\"></div>";
  const std::string script(200000, 'x');  // larger than one decoder buffer
  const auto page_bytes = compress(page);
  const auto script_bytes = compress(script);
  const std::uint8_t garbage[] = {1, 2, 3, 4};
  // The entries only point into the vectors and the array above, so those must outlive the
  // lookups.
  const EmbeddedFile files[] = {
      {"/index.html", "text/html", page_bytes.data(), page_bytes.size()},
      {"/assets/index-1.js", "text/javascript", script_bytes.data(), script_bytes.size()},
      {"/broken.css", "text/css", garbage, sizeof garbage},
  };
  EXPECT_EQ(load_asset(files, 3, "/index.html", "/index.html")->bytes, page);
  EXPECT_EQ(load_asset(files, 3, "/", "/index.html")->bytes, page);
  EXPECT_EQ(load_asset(files, 3, "/index.html?x=1#y", "/index.html")->mime_type, "text/html");
  EXPECT_EQ(load_asset(files, 3, "/assets/index-1.js", "/index.html")->bytes, script);
  EXPECT_FALSE(load_asset(files, 3, "/missing.js", "/index.html"));
  EXPECT_FALSE(load_asset(files, 3, "/INDEX.HTML", "/index.html"));
  // The path is found here; it is the decoding that yields none.
  EXPECT_FALSE(load_asset(files, 3, "/broken.css", "/index.html"));
}

}  // namespace
}  // namespace quorvel
