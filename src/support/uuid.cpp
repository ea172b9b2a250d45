/*
 * Draws 16 random bytes from libsodium, overwrites the version and variant bits, and spells the
 * result in hexadecimal.
 */
#include "support/uuid.h"

#include <array>
#include <cstdint>

#include <sodium.h>

namespace tessivo {

std::string new_uuid_v4() {
  static const bool sodium_ready = sodium_init() >= 0;
  (void)sodium_ready;
  std::array<uint8_t, 16> b{};
  randombytes_buf(b.data(), b.size());
  // Only the high half changes: 0xab becomes 0x4b.
  b[6] = (b[6] & 0x0f) | 0x40;  // version 4
  b[8] = (b[8] & 0x3f) | 0x80;  // RFC 4122 variant
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    // Hyphens before these bytes give groups of 8-4-4-4-12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0f];
  }
  return out;
}

}  // namespace tessivo
