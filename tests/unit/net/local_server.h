#pragma once
// A real HTTP server on a free 127.0.0.1 port for tests, recording every request it receives (a request's
// body is not read yet when it is recorded: handlers that need it echo it back).
#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessivo::testing {

struct SeenRequest {
  std::string method;
  std::string path;    // decoded, as the server routes it
  std::string target;  // the request target exactly as it arrived
  std::string api_key;
};

class LocalServer {
 public:
  // `routes` registers the handlers; every request is recorded before its handler runs.
  explicit LocalServer(const std::function<void(httplib::Server&)>& routes) {
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex_);
      seen_.push_back({req.method, req.path, req.target, req.get_header_value("x-api-key")});
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // One request per connection: kept clients hold connections, which would make stop() wait for them.
    server_.set_keep_alive_max_count(1);
    routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LocalServer() {
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return base() + path; }
  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
};

}  // namespace tessivo::testing
