#pragma once
// What a second start of the program hands to the running instance over the single-instance socket: one
// line of JSON, {"args": [...], "cwd": "..."}.
#include <chrono>
#include <string>
#include <vector>

namespace tessivo {

struct SecondStart {
  std::vector<std::string> args;
  std::string cwd;
  bool complete = false;  // a whole, well-formed line arrived in time
};

// Reads the hand-over from a connected socket, for at most `budget` in all however slowly the bytes come,
// and at most 1 MiB. A garbled, cut or late hand-over gives what could be read (often nothing): it still
// means someone started the program again.
SecondStart read_second_start(int fd, std::chrono::milliseconds budget);

}  // namespace tessivo
