// A thread's body that throws ends its thread, never the program: the exception is logged under its area.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/thread_start.h"

namespace tessivo {
namespace {

struct Throwing {
  const char* name;
  void (*body)();
  const char* logged;
};

const Throwing kThrowing[] = {
    {"std_exception", [] { throw std::runtime_error("sem conexão"); }, R"(\[telemetry\] Exceção não tratada numa thread: sem conexão)"},
    {"not_an_exception", [] { throw 42; }, R"(\[telemetry\] Exceção não tratada numa thread: )"},
    {"out_of_memory", [] { throw std::bad_alloc(); }, R"(\[telemetry\] Exceção não tratada numa thread: .*alloc)"},
};

class ThreadStart : public testing::TestWithParam<Throwing> {};

TEST_P(ThreadStart, AnExceptionLeavingTheBodyIsLoggedAndTheProcessGoesOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a child process: were the exception to escape, std::terminate would end it before the exit below.
  EXPECT_EXIT(
      {
        start_thread("telemetry", GetParam().body).join();
        std::exit(7);
      },
      testing::ExitedWithCode(7), GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(Bodies, ThreadStart, testing::ValuesIn(kThrowing),
                         [](const testing::TestParamInfo<Throwing>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tessivo
