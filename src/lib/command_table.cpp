// The command table: each command's name, mode and the reading of its arguments in table order, then a call
// of the free function named after it. A command whose subsystem is not built yet is simply not here.
#include <vector>

#include "lib/dispatcher.h"

namespace tessivo {

namespace {

// Takes the value of a Result or answers its error from the enclosing command.
#define TRY_ARG(name, expr)                          \
  auto name##_result = (expr);                       \
  if (!name##_result) return std::move(name##_result).take_error(); \
  auto name = std::move(*name##_result)

template <class T>
Result<Json> answer(Result<T> r) {
  if (!r) return std::move(r).take_error();
  if constexpr (std::is_same_v<T, Unit>)
    return Json(nullptr);
  else
    return Json(std::move(*r));
}

const std::vector<CommandEntry>& table() {
  static const std::vector<CommandEntry> entries = {
  };
  return entries;
}

}  // namespace

std::span<const CommandEntry> command_table() { return table(); }

}  // namespace tessivo
