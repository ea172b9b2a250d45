/*
 * Starts threads whose body runs inside a catch and on which signal handlers can use a separate
 * stack. start_thread installs that stack before the body runs, and a thread-local ThreadAltStack
 * owns the memory until the thread ends.
 */
#include "support/thread_start.h"

#include <signal.h>
#include <sys/mman.h>

#include <cstddef>

#include <fmt/format.h>

#include "support/exceptions.h"
#include "support/log.h"

namespace tessivo {

namespace {

constexpr size_t kAltStackBytes = 64 * 1024;

// A thread's own alternate stack, from its first call of install_thread_signal_stack to its end.
struct ThreadAltStack {
  void* memory = nullptr;
  ThreadAltStack() {
    stack_t current{};
    // `memory` stays null here, so the destructor leaves a stack it did not install alone.
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // has one already
    memory = ::mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) {
      memory = nullptr;
      return;
    }
    stack_t alt{};
    alt.ss_sp = memory;
    alt.ss_size = kAltStackBytes;
    if (::sigaltstack(&alt, nullptr) != 0) {
      ::munmap(memory, kAltStackBytes);
      memory = nullptr;
    }
  }
  ~ThreadAltStack() {
    if (!memory) return;
    stack_t off{};
    // Switched off before the unmapping, or the kernel would still point signal handlers at freed
    // memory.
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(memory, kAltStackBytes);
  }
};

}  // namespace

void install_thread_signal_stack() noexcept {
  // Built on a thread's first call and destroyed at its end; later calls on the same thread change
  // nothing.
  thread_local ThreadAltStack stack;
  (void)stack;
}

std::thread start_thread(std::string area, std::function<void()> body) {
  return std::thread([area = std::move(area), body = std::move(body)] {
    install_thread_signal_stack();
    try {
      body();
    } catch (...) {
      try {
        log_err(fmt::format("[{}] Exceção não tratada numa thread: {}", area,
                            exception_message(std::current_exception())));
      } catch (...) {
      }
    }
  });
}

}  // namespace tessivo
