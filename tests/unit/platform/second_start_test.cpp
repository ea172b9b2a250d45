#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/second_start.h"

using namespace tessivo;
using namespace std::chrono_literals;

namespace {

struct SocketPair {
  int reader = -1, writer = -1;
  SocketPair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    reader = fds[0];
    writer = fds[1];
  }
  ~SocketPair() {
    if (reader >= 0) ::close(reader);
    if (writer >= 0) ::close(writer);
  }
  void send(const std::string& bytes) const { (void)::send(writer, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void close_writer() {
    ::close(writer);
    writer = -1;
  }
};

TEST(SecondStart, ReadsOneLineOfJson) {
  struct Case {
    std::string sent;
    bool complete;
    std::vector<std::string> args;
    std::string cwd;
  } cases[] = {
      {R"({"args":["tessivo","--x"],"cwd":"/home/op"})" "\n", true, {"tessivo", "--x"}, "/home/op"},
      {R"({"args":[],"cwd":"/"})" "\n" "more after the line", true, {}, "/"},
      {R"({"args":["a"]})" "\n", true, {"a"}, ""},
      {R"({"args":[1]})" "\n", false, {}, ""},
      {"not json\n", false, {}, ""},
      {R"({"args":["a"],"cwd":"/"})", false, {}, ""},  // cut: the writer went away before the line ended
      {R"({"args":["a"],"cwd":7})" "\n", false, {}, ""},
      {R"({"args":["a"],"cwd":"/","n":1e400})" "\n", false, {}, ""},
      // nesting deeper than any reader thread's stack would take
      {R"({"args":)" + std::string(400000, '[') + std::string(400000, ']') + R"(,"cwd":"/"})" "\n", false, {}, ""},
  };
  for (const auto& c : cases) {
    SocketPair pair;
    std::thread writer([&] {  // a long line fills the socket's buffer before the reader starts
      pair.send(c.sent);
      pair.close_writer();
    });
    const SecondStart got = read_second_start(pair.reader, 5s);
    writer.join();
    EXPECT_EQ(got.complete, c.complete) << c.sent;
    EXPECT_EQ(got.args, c.args) << c.sent;
    EXPECT_EQ(got.cwd, c.cwd) << c.sent;
  }
}

// A client that trickles bytes (each within any per-read time-out) cannot keep the reader: it gives up
// while the client is still sending.
TEST(SecondStart, ATricklingClientIsDroppedWithinTheBudget) {
  SocketPair pair;
  std::atomic<bool> stop = false, still_sending = true;
  std::thread trickle([&] {
    for (int i = 0; i < 1000 && !stop; ++i) {
      pair.send("[");
      std::this_thread::sleep_for(10ms);
    }
    still_sending = false;
  });
  const SecondStart got = read_second_start(pair.reader, 200ms);
  EXPECT_TRUE(still_sending);
  stop = true;
  trickle.join();
  EXPECT_FALSE(got.complete);
}

}  // namespace
