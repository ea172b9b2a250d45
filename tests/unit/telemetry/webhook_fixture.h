#pragma once
// A webhook host on 127.0.0.1 that records every request byte for byte, a host that never answers,
// and a migrated database in a private data folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "db/connection.h"
#include "telemetry/webhook.h"
#include "unit/crash_report/temp_data_home.h"

namespace tessivo::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string content_type;
  std::string body;
};

class RecordingServer {
 public:
  RecordingServer() {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back({req.method, req.path, req.get_header_value("Content-Type"), req.body});
      }
      if (on_request) on_request();
      res.status = status.load();
    };
    server_.Post(".*", handle);
    server_.Get(".*", handle);  // HEAD reaches the GET handlers
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~RecordingServer() {
    server_.stop();
    thread_.join();
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  WebhookSettings settings() const { return WebhookSettings{base_url(), std::nullopt}; }
  std::vector<RecordedRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  std::atomic<int> status{204};
  std::function<void()> on_request;  // runs inside the request, before the answer

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
};

// Accepts connections (the kernel does, into the backlog) and never answers.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A private data folder with a migrated database behind a DbState.
class WebhookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home_.data_dir());
    db_ = std::make_shared<DbState>();
    db_->connection = open_migrated_database();
    ASSERT_TRUE(db_->connection);
  }
  sqlite3* db() { return db_->connection.get(); }
  void exec(const std::string& sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db(), sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message << "\n" << sql;
  }
  // The first column of every row, as text ("NULL" for null).
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> values;
    auto collect = [](void* out, int, char** row, char**) {
      static_cast<std::vector<std::string>*>(out)->push_back(row[0] ? row[0] : "NULL");
      return 0;
    };
    EXPECT_EQ(sqlite3_exec(db(), sql.c_str(), collect, &values, nullptr), SQLITE_OK) << sql;
    return values;
  }

  DiagnosticsDataHome home_;
  std::shared_ptr<DbState> db_;
  RecordingServer server_;
};

}  // namespace tessivo::testing
