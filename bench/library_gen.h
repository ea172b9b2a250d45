#pragma once
// A seeded song library for the search benchmark: three collections, most songs numbered, titles with
// accents and punctuation, Portuguese-like lyrics of about 1,300 characters. The same seed and size
// always give the same library (own generator, not the standard distributions, which differ by library).
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessivo::bench {

struct GeneratedSong {
  std::string title;
  std::string content;
  std::string collection;
  std::optional<int64_t> number;
};

// Words the benchmark queries rely on: the common ones are in most songs, the rare one in about 1 in 500.
inline constexpr std::string_view kCommonWord = "senhor";
inline constexpr std::string_view kSecondCommonWord = "deus";
inline constexpr std::string_view kRareWord = "tamborim";

class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }
  bool chance(double p) { return static_cast<double>(next() >> 11) * 0x1.0p-53 < p; }

 private:
  uint64_t state_;
};

namespace detail {

inline constexpr std::array<std::string_view, 96> kLyricWords = {
    "Senhor", "Deus", "amor", "graça", "glória", "louvor", "Jesus", "Cristo", "coração", "vida",
    "luz", "paz", "fé", "céu", "terra", "santo", "poder", "nome", "mão", "alma",
    "caminho", "verdade", "salvação", "cruz", "sangue", "perdão", "esperança", "força", "Espírito", "Pai",
    "Filho", "Rei", "trono", "mar", "monte", "vale", "rio", "fonte", "água", "fogo",
    "vento", "noite", "dia", "manhã", "sol", "estrela", "canção", "voz", "joelhos", "braços",
    "sempre", "nunca", "aqui", "agora", "hoje", "juntos", "todos", "povo", "nação", "Sião",
    "louvai", "cantai", "exaltai", "adorar", "cantar", "seguir", "confiar", "esperar", "vencer", "reinar",
    "bendito", "fiel", "eterno", "grande", "forte", "puro", "novo", "maravilhoso", "soberano", "digno",
    "meu", "teu", "nosso", "minha", "tua", "sobre", "diante", "contigo", "comigo", "jamais",
    "aleluia", "hosana", "amém", "vitória", "bênção", "refúgio",
};

// Portuguese stop words appear between the content words, as in real lyrics.
inline constexpr std::array<std::string_view, 16> kGlue = {
    "de", "o", "a", "e", "que", "do", "da", "em", "no", "na", "com", "para", "por", "um", "uma", "é",
};

inline constexpr std::array<std::string_view, 40> kTitleWords = {
    "Santo", "Graça", "Glória", "Aleluia", "Hosana", "Cordeiro", "Rocha", "Fonte", "Água", "Viva",
    "Coração", "Ó", "Deus", "Tu", "És", "Fiel", "Bendito", "Louvai", "Exaltai", "Rei",
    "Jesus", "Cristo", "Sião", "Canção", "Nova", "Eterno", "Amor", "Paz", "Luz", "Céu",
    "Vitória", "Refúgio", "Esperança", "Caminho", "Cruz", "Trono", "Manhã", "Estrela", "Vem", "Salvação",
};

inline constexpr std::array<std::string_view, 6> kTitleEnds = {"", "", "", "!", "?", "..."};

inline constexpr std::array<std::string_view, 24> kSyllables = {
    "ca", "ra", "men", "to", "sa", "lu", "ve", "ção", "tri", "bo", "de", "ma",
    "ni", "pe", "fu", "rão", "gi", "so", "ta", "li", "nhe", "vo", "ças", "quei",
};

inline std::string pick_word(SplitMix64& rng) {
  // A long tail of rarer words, as a real vocabulary has.
  if (rng.chance(0.12)) {
    std::string word;
    const size_t n = 2 + rng.below(2);
    for (size_t i = 0; i < n; ++i) word += kSyllables[rng.below(kSyllables.size())];
    return word;
  }
  // Skewed towards the first words, as word use is in real lyrics.
  const size_t a = rng.below(kLyricWords.size());
  const size_t b = rng.below(kLyricWords.size());
  return std::string(kLyricWords[a < b ? a : b]);
}

inline std::string make_line(SplitMix64& rng, bool rare) {
  std::string line;
  const size_t words = 4 + rng.below(5);
  for (size_t i = 0; i < words; ++i) {
    if (!line.empty()) line += ' ';
    if (i > 0 && rng.chance(0.35)) {
      line += kGlue[rng.below(kGlue.size())];
      line += ' ';
    }
    line += pick_word(rng);
  }
  if (rare) line += std::string(" ") + std::string(kRareWord);
  if (rng.chance(0.3)) line += rng.chance(0.5) ? "," : "!";
  line[0] = static_cast<char>(line[0] >= 'a' && line[0] <= 'z' ? line[0] - 'a' + 'A' : line[0]);
  return line;
}

inline std::string make_lyrics(SplitMix64& rng) {
  const bool rare = rng.chance(1.0 / 500.0);
  const bool common = rng.chance(0.85);
  const bool second = rng.chance(0.8);
  std::vector<std::string> stanza_lines;
  std::string chorus;
  for (int i = 0; i < 4; ++i) chorus += make_line(rng, false) + "\n";
  std::string text;
  size_t stanza = 0;
  while (text.size() < 1250) {
    if (!text.empty()) text += "\n";
    if (stanza % 2 == 1) {
      text += chorus;
    } else {
      for (int i = 0; i < 4; ++i) text += make_line(rng, rare && stanza == 0 && i == 1) + "\n";
    }
    ++stanza;
  }
  if (common) text += std::string("Glória ao ") + "Senhor\n";
  if (second) text += "Nosso Deus é fiel\n";
  return text;
}

inline std::string ascii_lower(std::string s) {
  for (char& ch : s) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return s;
}

inline std::string make_title(SplitMix64& rng, std::set<std::string>& taken) {
  std::string title;
  const size_t words = 1 + rng.below(4);
  for (size_t i = 0; i < words; ++i) {
    if (!title.empty()) title += (i == 1 && rng.chance(0.2)) ? ", " : " ";
    title += kTitleWords[rng.below(kTitleWords.size())];
  }
  title += kTitleEnds[rng.below(kTitleEnds.size())];
  // Titles are unique within a collection, ignoring ASCII case.
  std::string candidate = title;
  for (int n = 2; !taken.insert(ascii_lower(candidate)).second; ++n) {
    candidate = title + " (" + std::to_string(n) + ")";
  }
  return candidate;
}

}  // namespace detail

inline constexpr std::array<std::string_view, 3> kCollections = {"Harpa Cristã", "Cantor Cristão", "Avulsos"};

// Songs alternate between the two hymnals, numbered from 1 in each; about one in ten is an unnumbered
// song of "Avulsos".
inline std::vector<GeneratedSong> generate_library(size_t count, uint64_t seed = 20261216) {
  SplitMix64 rng(seed);
  std::vector<GeneratedSong> songs;
  songs.reserve(count);
  std::array<std::set<std::string>, 3> taken;
  std::array<int64_t, 2> next_number = {1, 1};
  for (size_t i = 0; i < count; ++i) {
    const size_t c = rng.chance(0.1) ? 2 : i % 2;
    GeneratedSong song;
    song.collection = std::string(kCollections[c]);
    if (c < 2) song.number = next_number[c]++;
    song.title = detail::make_title(rng, taken[c]);
    song.content = detail::make_lyrics(rng);
    songs.push_back(std::move(song));
  }
  return songs;
}

}  // namespace tessivo::bench
