#pragma once
// The window icon, generated at build time by tools/make-icon.mjs.

#include <cstdint>

namespace quorvel {

inline constexpr int kWindowIconSize = 32;
extern const std::uint8_t kWindowIconRgba[kWindowIconSize * kWindowIconSize * 4];

}  // namespace quorvel
