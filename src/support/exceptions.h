#pragma once
// An exception's text, and the fatal error that ends the process through the terminate handler (which the
// crash report installs, so the report says where the error was raised).
#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>

namespace tessivo {

// Thrown (into a noexcept frame) by fatal_error, so the location travels with it to the terminate handler.
class FatalError : public std::runtime_error {
 public:
  FatalError(const std::string& message, std::source_location where)
      : std::runtime_error(message), where_(where) {}
  const std::source_location& where() const { return where_; }

 private:
  std::source_location where_;
};

// Ends the process through the terminate handler, with the caller's source location in the exception.
[[noreturn]] void fatal_error(const std::string& message,
                              std::source_location where = std::source_location::current());

// The exception's text: what() or a thrown string; "Unknown panic" for anything else.
std::string exception_message(std::exception_ptr error);

}  // namespace tessivo
