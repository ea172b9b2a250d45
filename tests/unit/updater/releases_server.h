/*
 * Serves in-memory files over HTTP from a thread of its own, with ways to misbehave chosen per
 * file: redirects, slow or stalled bodies, no length, or a huge run of zeros. A test calls `put`
 * and then hands `url` to the code under test; `serve` looks the path up on the server's threads,
 * which is why the map has a lock and the counters are atomic. Destruction interrupts the bodies
 * still being sent before it waits for the thread.
 */
#pragma once
// A releases host on 127.0.0.1 (a free port) serving what a test puts in it, counting the requests.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

namespace updater_test {

// When several are set, `serve` takes the first of `location`, `zeros`, `drip`, `stall` and
// `chunked`; `status` applies to each of them.
struct Served {
  std::string body;
  int status = 200;
  bool chunked = false;  // no Content-Length
  bool stall = false;    // sends half the body, then stops answering
  bool drip = false;     // sends the body 100 bytes at a time, 10 times a second
  std::string location;  // answers `status` (a redirect) to this address
  uint64_t zeros = 0;    // announces this many bytes (no body held here) and sends zeros
};

class ReleasesServer {
 public:
  ReleasesServer() {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    // The port is known before the thread starts, so `url` is right as soon as the constructor
    // returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the loop runs would be lost, and the destructor would wait for ever.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ReleasesServer() {
    // Set before `stop`: a stalled body loops until it sees this flag, and the server could not
    // finish while that went on.
    stopping_ = true;
    server_.stop();
    thread_.join();
  }
  std::string base() const { return fmt::format("http://127.0.0.1:{}/", port_); }
  std::string url(const std::string& path) const { return base() + path; }
  // Takes the path without its leading slash and replaces what was there, so a test can change the
  // answer between two requests.
  void put(const std::string& path, Served served) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(served);
  }
  int requests() const { return requests_; }

 private:
  void serve(const httplib::Request& req, httplib::Response& res) {
    // Counted before the lookup, so requests answered with 404 count too.
    ++requests_;
    Served s;
    {
      // The entry is copied out and the lock released before answering, so a slow body does not
      // hold up `put` or other requests.
      std::lock_guard lock(mutex_);
      const auto it = files_.find(req.path.substr(1));
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      s = it->second;
    }
    res.status = s.status;
    if (!s.location.empty()) {
      res.set_header("Location", s.location);
    } else if (s.zeros) {
      // The library calls this again until the announced number of bytes is sent; each call writes
      // 64 KiB at most.
      res.set_content_provider(s.zeros, "application/octet-stream", [this](size_t, size_t length, httplib::DataSink& sink) {
        static const std::string block(64 * 1024, '\0');
        return !stopping_ && sink.write(block.data(), std::min(length, block.size()));
      });
    } else if (s.drip) {
      // Read before the body is moved into the lambda, after which `s.body` no longer holds it.
      const size_t total = s.body.size();
      res.set_content_provider(total, "application/octet-stream",
                               [this, body = std::move(s.body)](size_t offset, size_t, httplib::DataSink& sink) {
                                 // Ten naps of 10 ms rather than one of 100, so that a stop is
                                 // noticed quickly.
                                 for (int i = 0; i < 10 && !stopping_; ++i)
                                   std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                 return !stopping_ && sink.write(body.data() + offset, std::min<size_t>(100, body.size() - offset));
                               });
    } else if (s.stall) {
      const size_t total = s.body.size();
      res.set_content_provider(total, "application/octet-stream",
                               [this, body = std::move(s.body)](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The first call sends half. The next one comes with a larger
                                 // offset and waits below for the stop, then returns false to
                                 // abandon the response.
                                 if (offset == 0) return sink.write(body.data(), body.size() / 2);
                                 while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                 return false;
                               });
    } else if (s.chunked) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [body = std::move(s.body)](size_t offset, httplib::DataSink& sink) {
                                         // 300000 bytes leave as four pieces of 65536 and one of
                                         // 37856; `done` then marks the end, which no length
                                         // announces.
                                         const size_t n = std::min<size_t>(64 * 1024, body.size() - offset);
                                         sink.write(body.data() + offset, n);
                                         if (offset + n == body.size()) sink.done();
                                         return true;
                                       });
    } else {
      res.set_content(s.body, "application/octet-stream");
    }
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::map<std::string, Served> files_;
};

}  // namespace updater_test
