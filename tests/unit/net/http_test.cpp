/*
 * Runs the HTTP client against small servers on the loopback interface and compares what both ends
 * saw. Most tests give their routes to a LocalServer, build requests from its url(), send them
 * through Client::send() or stream(), and then read the response and, where arrival matters, the
 * server's seen() list. Failures come in two forms: a result that is not ok() when the request was
 * refused or got no final response, and an ok() result with body_error set when the head arrived
 * but the body was cut. Status phrases and text decoding are checked without a server. The
 * certificate test also needs the openssl command and a writable /tmp.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "net/http.h"
#include "unit/net/local_server.h"

namespace tessivo::net {
namespace {

using tessivo::testing::LocalServer;

TEST(HttpStatus, PhrasesComeFromOwnTable) {
  struct Case {
    int status;
    const char* text;
  };
  // 299 and 599 fall in ordinary status classes but have no phrase, and 0 is no status at all;
  // each keeps its number and gets the same placeholder.
  for (const Case& c : {Case{200, "200 OK"}, Case{204, "204 No Content"}, Case{401, "401 Unauthorized"},
                        Case{404, "404 Not Found"}, Case{500, "500 Internal Server Error"},
                        Case{503, "503 Service Unavailable"}, Case{599, "599 <unknown status code>"},
                        Case{299, "299 <unknown status code>"}, Case{0, "0 <unknown status code>"}})
    EXPECT_EQ(status_with_phrase(c.status), c.text);
}

TEST(HttpText, DecodesCharsetAndByteOrderMarks) {
  struct Case {
    std::string bytes;
    const char* content_type;
    std::string text;
  };
  // A byte order mark beats the declared charset: EF BB BF reads as UTF-8 despite ISO-8859-1, and
  // FE FF as big-endian UTF-16 despite utf-8. An unknown charset falls back to UTF-8. The literals
  // are split after \xE7 and \xFF because the letter that follows is a hex digit and would join
  // the escape; the UTF-16 ones give a length of 6 because they contain NULs.
  const Case cases[] = {
      {"gra\xE7" "a", "text/plain; charset=ISO-8859-1", "graça"},
      {"gra\xE7" "a", "text/plain;charset=\"windows-1252\"", "graça"},
      {"graça", "text/plain", "graça"},
      {"graça", "text/plain; charset=no-such-charset", "graça"},
      {"a\xFF" "b", "", "a\xEF\xBF\xBD" "b"},  // invalid UTF-8 becomes U+FFFD
      {"\xEF\xBB\xBF" "ok", "text/plain; charset=ISO-8859-1", "ok"},
      {std::string("\xFF\xFEo\0k\0", 6), "", "ok"},
      {std::string("\xFE\xFF\0o\0k", 6), "text/plain; charset=utf-8", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_text(c.bytes, c.content_type), c.text) << c.content_type;
}

TEST(HttpClient, SendsMethodHeadersAndBodyAndReadsResponse) {
  LocalServer server([](httplib::Server& s) {
    s.Get("/song", [](const httplib::Request& req, httplib::Response& res) {
      // Sends the request's own header back, so one response proves both that it was sent and that
      // response headers can be read.
      res.set_header("X-Echo", req.get_header_value("x-custom"));
      res.set_content("{\"a\":1}", "application/json");
    });
    s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 201;
      res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 599; });
  });
  Client client;

  Request get;
  get.url = server.url("/song");
  // The third field marks the key as a credential; RedirectKeepsCredentialsOnlyOnTheOrigin shows
  // what becomes of such a header on a redirect.
  get.headers = {{"x-custom", "valor"}, {"x-api-key", "k", true}};
  auto got = client.send(get);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "{\"a\":1}");
  // Header names match in any case: the server set X-Echo, and the next line asks for
  // CONTENT-TYPE.
  EXPECT_EQ(got->header("x-echo"), "valor");
  EXPECT_EQ(got->header("CONTENT-TYPE"), "application/json");
  EXPECT_EQ(got->content_length(), 7u);
  EXPECT_EQ(server.seen().at(0).api_key, "k");

  auto posted = client.send(json_post(server.url("/echo"), Json{{"b", "ç"}}));
  ASSERT_TRUE(posted.ok()) << posted.error();
  EXPECT_EQ(posted->status, 201);
  EXPECT_EQ(posted->body, "application/json|{\"b\":\"ç\"}");

  // There is no route of its own for HEAD: httplib answers it from the GET handler and leaves out
  // the body, so the status is 200 and the body empty.
  Request head;
  head.method = Method::Head;
  head.url = server.url("/song");
  auto headed = client.send(head);
  ASSERT_TRUE(headed.ok()) << headed.error();
  EXPECT_EQ(headed->status, 200);
  EXPECT_TRUE(headed->body.empty());

  Request missing;
  missing.url = server.url("/missing");
  auto status = client.send(missing);
  ASSERT_TRUE(status.ok());
  // An error status is still an answer: the result is ok() and only success() turns false, so
  // callers have to check both.
  EXPECT_EQ(status->status, 599);
  EXPECT_FALSE(status->success());
  // One entry for each of the four requests above, HEAD included; an unasked retry would show up
  // here.
  EXPECT_EQ(server.seen().size(), 4u);
}

TEST(HttpClient, RefusesOtherSchemesAndBadHeadersBeforeAnyTraffic) {
  LocalServer server([](httplib::Server& s) {
    s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "file:///etc/passwd");
    });
  });
  Client client;
  // Schemes other than http and https are refused however they are written, and so is text that is
  // no URL at all.
  for (std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "not a url", "",
                          "FILE:///etc/passwd"}) {
    Request request;
    request.url = url;
    EXPECT_FALSE(client.send(request).ok()) << url;
  }
  Request nul;
  // Cut at the NUL, this would be the valid address of /to-file, so it has to be refused whole
  // rather than shortened.
  nul.url = server.url("/to-file") + std::string("\0", 1) + "x";
  EXPECT_FALSE(client.send(nul).ok());
  Request injected;
  injected.url = server.url("/to-file");
  // Written out as it stands, the line break in the value would start a second header, x-b.
  injected.headers = {{"x-a", "1\r\nx-b: 2"}};
  EXPECT_FALSE(client.send(injected).ok());
  // The last two requests point at this server, so an empty list shows that they were stopped
  // before sending. The check must come before the redirect below, which does reach it.
  EXPECT_TRUE(server.seen().empty());

  Request redirected;
  redirected.url = server.url("/to-file");
  // The first address is allowed and only the Location is not, so the scheme has to be checked
  // again on each hop.
  auto result = client.send(redirected);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("file"), std::string::npos) << result.error();
}

TEST(HttpClient, RedirectKeepsCredentialsOnlyOnTheOrigin) {
  LocalServer other([](httplib::Server& s) {
    s.Get("/landing", [](const httplib::Request&, httplib::Response& res) { res.set_content("other", "text/plain"); });
  });
  LocalServer server([&](httplib::Server& s) {
    s.Get("/here", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/landing"); });
    s.Get("/landing", [](const httplib::Request&, httplib::Response& res) { res.set_content("same", "text/plain"); });
    s.Get("/away", [&](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(other.url("/landing"), 307);
    });
    // Redirects to itself for ever, so the request can end only if the client limits the number of
    // hops.
    s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  });
  Client client;
  // Each call carries one header marked as a credential and one plain header.
  auto request = [&](const std::string& path) {
    Request r;
    r.url = server.url(path);
    r.headers = {{"x-api-key", "segredo", true}, {"x-plain", "p"}};
    return client.send(r);
  };

  auto same = request("/here");
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_EQ(same->body, "same");
  // Entry 0 is /here and entry 1 is the /landing it led to: within the same origin the key goes
  // along.
  EXPECT_EQ(server.seen().at(1).api_key, "segredo");

  auto away = request("/away");
  ASSERT_TRUE(away.ok()) << away.error();
  EXPECT_EQ(away->body, "other");
  ASSERT_EQ(other.seen().size(), 1u);
  // The request did arrive at the other server, but without the key.
  EXPECT_EQ(other.seen()[0].api_key, "");

  EXPECT_FALSE(request("/loop").ok());

  // A request that keeps to its origin, or to a prefix: the hop that leaves is refused, its target never asked.
  struct Case {
    const char* path;
    Redirects redirects;
    // An empty prefix sets no limit. The last case shows that a prefix is narrower than an origin:
    // /landing is on the same server as /here but does not begin with its URL, so the hop is
    // refused.
    std::string prefix, error;  // no error: the body "same"
  } cases[] = {
      {"/away", Redirects::SameOrigin, "", "redirecionamento para outro servidor recusado: " + other.url("/landing")},
      {"/here", Redirects::SameOrigin, "", ""},
      {"/away", Redirects::Follow, server.url("/"),
       "redirecionamento recusado, destino fora de " + server.url("/") + ": " + other.url("/landing")},
      {"/here", Redirects::Follow, server.url("/"), ""},
      {"/here", Redirects::Follow, server.url("/here"),
       "redirecionamento recusado, destino fora de " + server.url("/here") + ": " + server.url("/landing")},
  };
  // required_prefix and redirects are separate limits: the prefix cases use Redirects::Follow, so
  // it is the prefix alone that stops the hop.
  for (const Case& c : cases) {
    Request r;
    r.url = server.url(c.path);
    r.redirects = c.redirects;
    r.required_prefix = c.prefix;
    auto result = client.send(r);
    if (c.error.empty()) {
      ASSERT_TRUE(result.ok()) << c.path << ": " << result.error();
      EXPECT_EQ(result->body, "same");
    } else {
      ASSERT_FALSE(result.ok()) << c.path;
      EXPECT_EQ(result.error(), c.error);
    }
  }
  // Still the single request from the first /away: the refused hops never reached this server.
  EXPECT_EQ(other.seen().size(), 1u);
  Request outside;
  outside.url = other.url("/landing");
  outside.required_prefix = server.url("/");
  // The prefix also binds the first address, not just redirects, and the message for it is a
  // different one.
  EXPECT_EQ(client.send(outside).error(), "endereço fora de " + server.url("/") + ": " + other.url("/landing"));
  EXPECT_EQ(other.seen().size(), 1u);
}

// A redirect's body is never wanted: one without end (or past the request's limit) must not hold the request,
// whose own limits count only the final response. The update download has no total time-out.
TEST(HttpClient, ARedirectsBodyIsNotRead) {
  LocalServer server([](httplib::Server& s) {
    s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/landing");
      res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
        const std::string piece(64 * 1024, 'r');
        // Returns true while the client is still connected, so httplib keeps asking for more and
        // the body has no end.
        return sink.write(piece.data(), piece.size());  // until the client goes
      });
    });
    s.Get("/landing", [](const httplib::Request&, httplib::Response& res) { res.set_content("same", "text/plain"); });
  });
  Client client;
  // send() and stream() take in the body differently, so the rule is checked on both.
  for (bool streamed : {false, true}) {
    Request request;
    request.url = server.url("/endless");
    // Sixteen pieces of 64 KiB fill this limit. If the redirect's body counted towards it,
    // body_error below would not be empty.
    request.max_body_bytes = 1024 * 1024;
    request.timeout = std::chrono::seconds(30);  // only so that a regression ends
    std::string streamed_body;
    StreamHandlers handlers{[](const Response&) { return true; }, [&](std::string_view chunk) {
                              streamed_body += chunk;
                              return true;
                            }};
    auto response = streamed ? client.stream(request, handlers) : client.send(request);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body_error, "");
    // Exactly "same": no byte of the redirect's body reached the stream handler or the kept body.
    EXPECT_EQ(streamed ? streamed_body : response->body, "same");
  }
}

// A socket that accepts connections (the kernel completes them) but never answers.
struct SilentSocket {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  // Binds to port 0 so that the kernel picks a free port, then reads the choice back with
  // getsockname. The port comes in network byte order, hence ntohs.
  SilentSocket() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Listening is enough for a client to connect, since the kernel finishes the handshake without
    // accept(); the client is then left waiting for a response.
    listen(fd, 8);
    socklen_t length = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    port = ntohs(addr.sin_port);
  }
  ~SilentSocket() { close(fd); }
};

TEST(HttpClient, ServerThatStopsAnsweringEndsWithAnError) {
  SilentSocket silent;
  Client client;
  Request total;
  total.url = "http://127.0.0.1:" + std::to_string(silent.port) + "/";
  // Limits the whole request: the connection succeeds, no byte follows, and the client gives up
  // after 300 ms.
  total.timeout = std::chrono::milliseconds(300);
  auto a = client.send(total);
  ASSERT_FALSE(a.ok());
  EXPECT_FALSE(a.error().empty());

  Request stalled = total;
  // The total limit is set to 0 so that the stall limit is what has to end this request.
  stalled.timeout = std::chrono::milliseconds(0);
  stalled.stall_timeout = std::chrono::seconds(1);
  EXPECT_FALSE(client.send(stalled).ok());

  // Headers arrive, then the body stops half way.
  std::atomic<bool> release{false};
  LocalServer server([&](httplib::Server& s) {
    s.Get("/half", [&](const httplib::Request&, httplib::Response& res) {
      // Announces 10 bytes and sends 5. The next call, at offset 5, waits up to 300 × 10 ms, about
      // 3 s, which is well past the client's stall limit of 1 s, and then gives up.
      res.set_content_provider(10, "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("12345", 5);
        for (int i = 0; i < 300 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return false;
      });
    });
  });
  Request half;
  half.url = server.url("/half");
  half.stall_timeout = std::chrono::seconds(1);
  auto cut = client.send(half);
  // Lets the waiting handler leave at once, so the server need not sit out the rest of its 3 s
  // when it shuts down.
  release = true;
  // Unlike the silent socket, the head did arrive: the result is ok() with status 200, and the
  // broken body is reported in body_error alone.
  ASSERT_TRUE(cut.ok()) << cut.error();
  EXPECT_EQ(cut->status, 200);
  EXPECT_FALSE(cut->body_error.empty());
}

TEST(HttpClient, ConnectionRefusedIsAnError) {
  int port;
  {
    // Lives only in this block: it yields a port that was just in use and, once destroyed, no
    // longer has a listener.
    LocalServer gone([](httplib::Server&) {});
    port = gone.port();
  }
  Client client;
  Request request;
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto result = client.send(request);
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(result.error().empty());
}

TEST(HttpClient, StreamsChunksWithAnnouncedTotal) {
  const std::string payload(200000, 'x');
  LocalServer server([&](httplib::Server& s) {
    s.Get("/file", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(payload.size(), "application/octet-stream",
                               [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // Hands out at most 8192 bytes a call, so the 200000 bytes take
                                 // 25 writes and the client has a reason to see several chunks.
                                 return sink.write(payload.data() + offset, std::min<size_t>(length, 8192));
                               });
    });
    s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        // Writes at offsets 0 and 3 and ends at 6, which makes the body "abcabc".
        if (offset < 6) sink.write("abc", 3);
        else sink.done();
        return true;
      });
    });
    s.Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  });
  Client client;
  // What the handlers were given, kept apart from the response that stream() returns, so the two
  // can be compared.
  struct Seen {
    int status = 0;
    std::uint64_t total = 0;
    std::string body;
    int chunks = 0;
  };
  // Runs one streamed request. `accept_head` is what the head handler returns: false ends the
  // request before any body is taken.
  auto fetch = [&](const std::string& path, Seen& seen, bool accept_head) {
    Request request;
    request.url = server.url(path);
    StreamHandlers handlers{
        [&](const Response& head) {
          seen.status = head.status;
          seen.total = head.content_length();
          return accept_head;
        },
        [&](std::string_view chunk) {
          seen.body.append(chunk);
          ++seen.chunks;
          return true;
        }};
    return client.stream(request, handlers);
  };

  Seen file;
  auto whole = fetch("/file", file, true);
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.total, payload.size());
  EXPECT_EQ(file.body, payload);
  // More than one call shows that the body is passed on as it arrives, not gathered first.
  EXPECT_GT(file.chunks, 1);
  // A streamed body goes to the handler only; the response does not keep a second copy.
  EXPECT_TRUE(whole->body.empty());
  EXPECT_TRUE(whole->body_error.empty());

  Seen chunked;
  ASSERT_TRUE(fetch("/chunked", chunked, true).ok());
  // Chunked encoding announces no length, and content_length() then gives 0, so a caller cannot
  // tell an unknown total from an empty body by this number.
  EXPECT_EQ(chunked.total, 0u);
  EXPECT_EQ(chunked.body, "abcabc");

  Seen refused;
  auto stopped = fetch("/gone", refused, false);
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  // Stopping from the head handler is not an error: the result stays ok(), `stopped` is set, and
  // the status can still be read.
  EXPECT_TRUE(stopped->stopped);
  EXPECT_EQ(stopped->status, 404);
  EXPECT_TRUE(refused.body.empty());
}

TEST(HttpClient, ConcurrentRequestsThroughOneClient) {
  LocalServer server([](httplib::Server& s) {
    s.Get(R"(/n/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      // Holds each answer long enough for the six requests to overlap.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      res.set_content(req.matches[1], "text/plain");
    });
  });
  Client client;
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&, i] {
      // `i` is captured by value because the loop changes it while the threads run; the client is
      // shared by reference, which is the point of the test.
      Request request;
      request.url = server.url("/n/" + std::to_string(i));
      auto result = client.send(request);
      // Each thread asks for its own number and must get that one back, so answers mixed up
      // between requests would lower the count.
      if (result.ok() && result->body == std::to_string(i)) ++right;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(right, 6);
}

}  // namespace
}  // namespace tessivo::net

namespace tessivo::net {
namespace {

// A self-signed certificate is not trusted: TLS verification stays on.
TEST(HttpClient, UntrustedCertificateIsRefused) {
  // A writable array, because mkdtemp replaces the XXXXXX in place with the name it chose.
  char pattern[] = "/tmp/tessivo-tls-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                              "-addext subjectAltName=IP:127.0.0.1 -keyout " + dir + "/key.pem -out " + dir +
                              "/cert.pem >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  httplib::SSLServer server((dir + "/cert.pem").c_str(), (dir + "/key.pem").c_str());
  ASSERT_TRUE(server.is_valid());
  server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("segredo", "text/plain"); });
  // Binding comes before the thread starts, so the port is known here; the loop below then waits
  // until the server is running.
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  Client client;
  Request request;
  request.url = "https://127.0.0.1:" + std::to_string(port) + "/";
  auto result = client.send(request);
  // Stop, join and clean up come before the assertions: a failed ASSERT returns from the test, and
  // destroying a thread that was not joined ends the whole program.
  server.stop();
  thread.join();
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(result.ok());
  // Requires the message to mention the certificate, so that a refused connection or another
  // failure does not pass as a successful check.
  EXPECT_NE(result.error().find("certificate"), std::string::npos) << result.error();
}

TEST(HttpClient, BodyPastTheLimitEndsWithAnErrorAndIsNotKept) {
  constexpr size_t kMiB = 1024 * 1024;
  LocalServer server([&](httplib::Server& s) {
    s.Get("/announced", [](const httplib::Request& req, httplib::Response& res) {
      // set_content sends a Content-Length, so here the client can know the size before the body
      // starts.
      res.set_content(std::string(std::stoul(req.get_param_value("n")), 'a'), "application/json");
    });
    s.Get("/unannounced", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
        // Sends 48 pieces of 64 KiB, 3 MiB in all, without announcing a length, so the client must
        // count the bytes as they come.
        if (offset >= 3 * kMiB) {
          sink.done();
          return true;
        }
        const std::string piece(64 * 1024, 'b');
        return sink.write(piece.data(), piece.size());
      });
    });
  });
  struct Case {
    std::string path;
    // The limit itself is allowed: 1048576 bytes is exactly kMiB and is kept whole, while 3145728
    // is three times that and is cut.
    size_t expected_body;  // 0: cut with the error
  } cases[] = {{"/announced?n=3145728", 0}, {"/unannounced", 0}, {"/announced?n=1048576", kMiB}};
  Client client;
  for (const Case& c : cases) {
    Request request;
    request.url = server.url(c.path);
    request.max_body_bytes = kMiB;
    auto response = client.send(request);
    // Passing the limit leaves the result ok(), since the head arrived; a caller that looks only
    // at ok() would miss the cut.
    ASSERT_TRUE(response.ok()) << c.path << ": " << response.error();
    if (c.expected_body) {
      EXPECT_TRUE(response->body_error.empty()) << c.path << ": " << response->body_error;
      EXPECT_EQ(response->body.size(), c.expected_body);
    } else {
      EXPECT_EQ(response->body_error, "a resposta passa do limite de 1 MiB") << c.path;
      // What was read before the cut is dropped, so a partial body cannot be taken for a whole
      // one.
      EXPECT_TRUE(response->body.empty()) << c.path;
    }
  }
}

}  // namespace
}  // namespace tessivo::net
