#pragma once
// What the rows of the command table share: taking an argument's value or answering its error, and turning
// a command's result into the page's answer.
#include <optional>
#include <string>
#include <type_traits>

#include "support/json.h"
#include "support/result.h"

namespace tessivo {

// Takes the value of a Result or answers its error from the enclosing command.
#define TRY_ARG(name, expr)                                         \
  auto name##_result = (expr);                                      \
  if (!name##_result) return std::move(name##_result).take_error(); \
  auto name = std::move(*name##_result)

template <class T>
Result<Json> answer(Result<T> r) {
  if (!r) return std::move(r).take_error();
  if constexpr (std::is_same_v<T, Unit>)
    return Json(nullptr);
  else if constexpr (std::is_same_v<T, std::optional<std::string>>)
    return or_null(*r);
  else
    return Json(std::move(*r));
}

}  // namespace tessivo
