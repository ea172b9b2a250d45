#include "support/text_cut.h"

namespace tessivo {

namespace {

// The cut moves back to a character's start: never half a UTF-8 sequence.
size_t cut_at(std::string_view text, size_t bytes) {
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return bytes;
}

}  // namespace

void cut_text(std::string& text, size_t bytes) {
  if (text.size() <= bytes) return;
  text.resize(cut_at(text, bytes));
  text += "…";
}

std::string cut_copy(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return std::string(text);
  const std::string_view kept = text.substr(0, cut_at(text, bytes));
  std::string out;
  out.reserve(kept.size() + 3);  // exactly: a text kept for long holds no room it does not use
  out.append(kept).append("…");
  return out;
}

}  // namespace tessivo
