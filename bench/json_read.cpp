// One process's reads of a long JSON array, by the reader or by the library's own `parse`, each read and its
// freeing measured apart: CPU time, minor page faults and (under callgrind) instructions. The first read is
// what the program meets; later ones run on a heap the earlier reads warmed. Run by bench/json_read.mjs.
//   bench_json_read reader|library empty|songs ELEMENTS [READS]
// prints per read: read N cpu_us C faults F free_cpu_us C free_faults F
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include "support/json.h"

namespace {

using namespace tessivo;

// A song as a catalogue sends it, with short lyrics: a small object of strings, a number and nulls.
void append_song(std::string& text, size_t i) {
  const std::string n = std::to_string(i);
  text += "{\"id\":\"id-" + n + "\",\"number\":" + std::to_string(i + 1) + ",\"title\":\"Louvor " + n +
          "\",\"lyrics\":\"Santo santo santo\\né o Senhor\",\"collection_name\":\"Coletânea KTZ\","
          "\"theme_name\":\"Adoração\",\"audio_url\":null,\"subtitle\":null}";
}

// Made in one allocation, so the text leaves the heap as a fresh process finds it.
std::string array_text(bool songs, size_t count) {
  std::string probe;
  if (songs) append_song(probe, count);
  std::string text;
  text.reserve(2 + count * (songs ? probe.size() + 1 : 3));
  text += '[';
  for (size_t i = 0; i < count; ++i) {
    if (i) text += ',';
    if (songs)
      append_song(text, i);
    else
      text += "{}";
  }
  text += ']';
  return text;
}

struct Mark {
  double cpu_us;
  long faults;
};

Mark now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return {t.tv_sec * 1e6 + t.tv_nsec / 1e3, usage.ru_minflt};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "uso: %s reader|library empty|songs ELEMENTS [READS]\n", argv[0]);
    return 2;
  }
  const bool reader = std::strcmp(argv[1], "reader") == 0;
  const bool songs = std::strcmp(argv[2], "songs") == 0;
  const size_t count = std::strtoull(argv[3], nullptr, 10);
  const int reads = argc > 4 ? std::atoi(argv[4]) : 1;
  const std::string text = array_text(songs, count);
  for (int i = 0; i < reads; ++i) {
    const Mark start = now();
    CALLGRIND_ZERO_STATS;
    Json value;
    if (reader) {
      auto read = parse_json_strict(text);
      if (!read) return 1;
      value = std::move(*read);
    } else {
      value = Json::parse(text);
    }
    CALLGRIND_DUMP_STATS_AT("read");
    const Mark read = now();
    if (value.size() != count) return 1;
    value = Json();
    CALLGRIND_DUMP_STATS_AT("free");
    const Mark freed = now();
    std::printf("read %d cpu_us %.0f faults %ld free_cpu_us %.0f free_faults %ld\n", i + 1, read.cpu_us - start.cpu_us,
                read.faults - start.faults, freed.cpu_us - read.cpu_us, freed.faults - read.faults);
  }
}
