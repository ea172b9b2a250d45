#pragma once
// The program's one HTTP client layer (libcurl underneath). A `Client` keeps its connection for the next
// request: the songs API and the webhooks keep one each for the life of the process; downloads (audio,
// updates, signatures) make one per call.
//
// What every request gets, whatever the caller sets:
// - only http:// and https:// addresses, also after a redirect (anything else fails before any traffic);
// - TLS certificates and host names verified;
// - redirects followed (at most 10); a header marked `credential` is sent only while the request stays on
//   the origin (scheme, host and port) it started on, so a key never reaches another host; a request may
//   also refuse any redirect off its origin, or any address outside a prefix;
// - the connect time-out, the total time-out and the low-speed time-out of the request (a server that stops
//   sending, or sends too slowly, ends the request with an error text instead of leaving it waiting).
//
// Failures are values: `Result<Response>` fails only when no response (status line and headers) arrived;
// its text says what went wrong in Portuguese, with the library's own (English) text after it in
// brackets. A failure after the headers arrived (the body cut short, a time-out while reading it) is
// reported in `Response::body_error`, in the same form.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace tessivo::net {

enum class Method { Get, Post, Head };

enum class Redirects {
  Follow,      // to any http or https address
  SameOrigin,  // only on the request's own origin; a redirect elsewhere is an error
};

struct Header {
  std::string name;
  std::string value;
  bool credential = false;  // dropped when a redirect leaves the request's origin
};

struct Request {
  Method method = Method::Get;
  std::string url;
  std::vector<Header> headers;
  std::string body;          // bytes sent with POST
  std::string content_type;  // the Content-Type of `body`; empty sends none
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  std::chrono::milliseconds timeout{0};                            // whole request, redirects included; 0: none
  // Fewer than `low_speed_bytes` a second for `stall_timeout` ends the request; 0 s: no such limit.
  std::chrono::milliseconds stall_timeout{std::chrono::seconds(60)};
  std::uint64_t low_speed_bytes = 1;
  Redirects redirects = Redirects::Follow;
  // When not empty, the address and every redirect's target must begin with it, byte for byte.
  std::string required_prefix;
  // A body longer than this ends the transfer with a `body_error` (announced or as it arrives); 0: no limit.
  std::uint64_t max_body_bytes = 0;
};

// A request with a JSON body (compact text, Content-Type application/json).
Request json_post(std::string url, const Json& body);

struct Response {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order, names as the server wrote them
  std::string body;        // the bytes of the body (empty for HEAD and for streamed requests)
  std::string body_error;  // not empty when the body could not be read to its end
  bool stopped = false;    // a stream handler asked to stop

  // The first header of that name (compared without regard to ASCII case).
  std::optional<std::string> header(std::string_view name) const;
  // The length the response announced in Content-Length, 0 when it announced none.
  std::uint64_t content_length() const;
  bool success() const { return status >= 200 && status <= 299; }
};

// The standard reason phrase of a status code, "<unknown status code>" for a code without one.
// The server's own phrase is never used.
std::string reason_phrase(int status);
// The code, a blank and its phrase: "500 Internal Server Error", "599 <unknown status code>".
std::string status_with_phrase(int status);

// The body decoded as text: the charset named by Content-Type (UTF-8 when none or unknown); a byte-order
// mark (UTF-8, UTF-16LE, UTF-16BE) takes precedence and is dropped; invalid sequences become U+FFFD.
std::string body_text(const Response& response);
std::string decode_text(std::string_view bytes, std::string_view content_type);

// Handlers of a streamed request. `on_head` sees the final response's status and headers before any body
// byte (`body` is empty); `on_chunk` sees each piece of the body as it arrives. Either answers false to
// stop the transfer (the result then has `stopped` set). Redirect responses reach neither handler.
struct StreamHandlers {
  std::function<bool(const Response& head)> on_head;
  std::function<bool(std::string_view chunk)> on_chunk;
};

class Client {
 public:
  Client() = default;
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends the request and reads the whole body into `Response::body`.
  Result<Response> send(const Request& request);
  // Sends the request and hands the body to the handlers chunk by chunk; `Response::body` stays empty.
  Result<Response> stream(const Request& request, const StreamHandlers& handlers);

 private:
  Result<Response> run(const Request& request, const StreamHandlers* handlers);

  // The kept connection handle, made on the first request. A request that finds it busy uses a handle of
  // its own, so concurrent requests through one client never wait for each other.
  std::mutex mutex_;
  void* handle_ = nullptr;
};

}  // namespace tessivo::net
