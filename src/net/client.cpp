// Redirects are followed here, not by libcurl, so that each hop's address is checked (http and https only)
// and headers marked as credentials stay on the origin they were meant for.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "net/curl_api.h"
#include "net/http.h"

namespace tessivo::net {

namespace {

// Counts redirects, not requests: `run` goes from hop 0 to hop 10, so up to 11 requests are sent,
// and a redirect answered to the eleventh is an error.
constexpr int kMaxRedirects = 10;

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Two addresses share an origin when all three texts match. origin_of lowers the scheme and host
// and fills in the default port, so an http address without a port equals the same host with port
// 80.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

// The origin of an absolute http or https address; an error for any other address.
Result<Origin> origin_of(const CurlApi& api, const std::string& url) {
  // libcurl takes a C string and would stop at the NUL, so the address parsed would not be the
  // text the caller gave.
  if (url.find('\0') != std::string::npos) return err("endereço inválido: contém o caractere NUL");
  std::unique_ptr<CURLU, decltype(api.url_cleanup)> parsed(api.url(), api.url_cleanup);
  if (!parsed || api.url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return err(fmt::format("endereço inválido: {}", url));
  // Copies one part out and gives libcurl its string back; a part that cannot be read comes out
  // empty.
  auto part = [&](CURLUPart which, unsigned flags) -> std::string {
    char* text = nullptr;
    if (api.url_get(parsed.get(), which, &text, flags) != CURLUE_OK) return {};
    std::string out(text);
    api.free(text);
    return out;
  };
  Origin origin{part(CURLUPART_SCHEME, 0), part(CURLUPART_HOST, 0), part(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  for (std::string* text : {&origin.scheme, &origin.host})
    std::transform(text->begin(), text->end(), text->begin(), [](unsigned char c) { return std::tolower(c); });
  if (origin.scheme != "http" && origin.scheme != "https")
    return err(fmt::format("endereço não permitido: só http e https ({})", origin.scheme));
  return origin;
}

// Where a redirect's Location leads from `url`, resolved as libcurl resolves it for CURLINFO_REDIRECT_URL
// (which it fills only for a transfer read to its end); a Location it cannot read is taken as written.
std::string redirect_target(const CurlApi& api, const std::string& url, const std::string& location) {
  // Setting a second address on a handle that already holds one resolves it against the first:
  // from the path /a/b, a Location of `c` leads to /a/c, while an absolute one replaces the whole
  // address.
  std::unique_ptr<CURLU, decltype(api.url_cleanup)> parsed(api.url(), api.url_cleanup);
  char* text = nullptr;
  if (!parsed || api.url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      api.url_set(parsed.get(), CURLUPART_URL, location.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK ||
      api.url_get(parsed.get(), CURLUPART_URL, &text, 0) != CURLUE_OK)
    return location;
  std::string out(text);
  api.free(text);
  return out;
}

// CR or LF would end the header line early and begin another, and NUL would cut the C string
// handed to libcurl. The explicit length 3 keeps the NUL in the set searched for.
bool valid_header_text(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// 300 and 304 are not in the list, so they reach the caller as final responses even when they
// carry a Location.
bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One hop's transfer state, shared with the libcurl callbacks.
struct Transfer {
  const CurlApi* api = nullptr;
  CURL* curl = nullptr;
  // Null when the body is to be collected in `response`; otherwise its pieces go to on_chunk and
  // `response.body` stays empty.
  const StreamHandlers* handlers = nullptr;
  std::uint64_t max_body = 0;  // 0: no limit
  std::uint64_t received = 0;  // body bytes of the final response
  bool too_large = false;
  Response response;
  bool head_complete = false;  // the final response's headers arrived
  bool redirect = false;       // this hop answered a redirect we follow
  bool redirect_body_cut = false;  // its body was refused at the first byte
};

// libcurl calls this once per header line, and any answer but the line's length aborts the
// transfer with CURLE_WRITE_ERROR. Lines gather in `response` until the blank line, where the
// status decides: an interim block is passed over, a redirect is marked, and for a final response
// the size limit and on_head are applied before a body byte is taken.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (t.head_complete) return line.size();  // trailers of a chunked body
  if (line.starts_with("HTTP/")) {  // a new status line: 1xx or the real response
    // The headers of an interim block, such as a 103, must not mix with those of the response that
    // follows it.
    t.response.headers.clear();
    return line.size();
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (!line.empty()) {
    size_t colon = line.find(':');
    // The first colon divides name from value, so a value such as `a:b` stays whole; a line
    // without one is dropped.
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      t.response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
  }
  // The blank line that ends a header block.
  long code = 0;
  t.api->easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
  if (code < 200) return size * count;
  t.response.status = static_cast<int>(code);
  // A 3xx without a Location is a final response. For a redirect to follow, `head_complete` stays
  // false, which is how `run` tells the two apart.
  if (is_redirect(t.response.status) && t.response.header("location")) {
    t.redirect = true;
    return size * count;
  }
  t.head_complete = true;
  // A declared length over the limit ends the transfer before its body. A missing or unreadable
  // length counts as 0 and passes here; the running count in on_body then keeps the limit.
  if (t.max_body && t.response.content_length() > t.max_body) {
    t.too_large = true;
    return 0;
  }
  // Under a limit, one allocation instead of repeated growth (which briefly holds two copies); without a
  // length the limit itself is reserved: address space only, pages are taken as they are written.
  if (!t.handlers && t.max_body)
    t.response.body.reserve(t.response.header("content-length") ? t.response.content_length() : t.max_body);
  if (t.handlers && t.handlers->on_head && !t.handlers->on_head(t.response)) {
    // Marks the abort as the handler's wish, so that `run` does not report the write error it
    // causes.
    t.response.stopped = true;
    return 0;
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t length = size * count;
  // A redirect's body is not wanted: ended at its first byte, so that one without end (which no limit of the
  // request counts) cannot hold the request.
  if (t.redirect) {
    t.redirect_body_cut = true;
    return 0;
  }
  if (!t.head_complete) return length;
  // Counted before the piece is kept or handed on: with a limit of 100 and 90 bytes received, a
  // piece of 20 makes 110 and is refused whole, while one of 10 makes exactly 100 and passes.
  t.received += length;
  if (t.max_body && t.received > t.max_body) {
    t.too_large = true;
    return 0;
  }
  if (!t.handlers) {
    t.response.body.append(data, length);
    return length;
  }
  if (t.handlers->on_chunk && !t.handlers->on_chunk(std::string_view(data, length))) {
    t.response.stopped = true;
    return 0;
  }
  return length;
}

// MiB are used only when they come out whole: 5242880 gives "5 MiB", 1500000 gives "1500000
// bytes".
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  return bytes % kMiB == 0 ? fmt::format("{} MiB", bytes / kMiB) : fmt::format("{} bytes", bytes);
}

// What went wrong in the operator's words, then libcurl's own text as the technical detail.
const char* portuguese_reason(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "servidor não encontrado (verifique a conexão com a internet)";
    case CURLE_COULDNT_CONNECT: return "não foi possível conectar ao servidor";
    case CURLE_OPERATION_TIMEDOUT: return "o servidor demorou demais para responder";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return "falha na conexão segura com o servidor";
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return "a conexão com o servidor foi interrompida";
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return "endereço inválido";
    default: return "falha de rede";
  }
}

std::string speed_text(std::uint64_t bytes) {
  return bytes % 1024 == 0 ? fmt::format("{} KiB/s", bytes / 1024) : fmt::format("{} bytes/s", bytes);
}

std::string curl_error_text(const CurlApi& api, CURLcode code, const char* buffer, const Request& request) {
  // The buffer holds the details of this very transfer, but libcurl may leave it empty; the
  // general text for the code then stands in.
  const std::string detail = buffer[0] ? std::string(buffer) : std::string(api.easy_strerror(code));
  // libcurl's low-speed abort is a time-out too, but the operator should read why.
  if (code == CURLE_OPERATION_TIMEDOUT && detail.starts_with("Operation too slow")) {
    // Rounded up as `run` rounds it for libcurl, so the text names the time really applied: 1500
    // ms gives (1500 + 999) / 1000 = 2 s.
    const long seconds = std::max<long>(1, static_cast<long>((request.stall_timeout.count() + 999) / 1000));
    // Below one byte per second means that nothing arrived at all, hence the other wording.
    if (request.low_speed_bytes <= 1)
      return fmt::format("o servidor parou de enviar dados por {} s ({})", seconds, detail);
    return fmt::format("a transferência ficou lenta demais: menos de {} durante {} s ({})",
                       speed_text(request.low_speed_bytes), seconds, detail);
  }
  return fmt::format("{} ({})", portuguese_reason(code), detail);
}

// Where the request may go next: every address within the required prefix, redirects on the origin when asked.
Status check_hop(const Request& request, const std::string& url, bool redirected, bool same_origin) {
  // Applied to the first address as well as to each redirect, as a plain byte-for-byte comparison;
  // an empty prefix sets no bound.
  if (!request.required_prefix.empty() && !url.starts_with(request.required_prefix))
    return err(fmt::format("{} fora de {}: {}", redirected ? "redirecionamento recusado, destino" : "endereço",
                           request.required_prefix, url));
  if (redirected && request.redirects == Redirects::SameOrigin && !same_origin)
    return err(fmt::format("redirecionamento para outro servidor recusado: {}", url));
  return ok_status();
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  // When a name is repeated, the first one received is the answer.
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return value;
  return std::nullopt;
}

std::uint64_t Response::content_length() const {
  auto text = header("content-length");
  // The digits are checked first because stoull alone would accept a sign, leading blanks or
  // trailing text, reading `12abc` as 12.
  if (!text || text->empty() || !std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isdigit(c); }))
    return 0;
  try {
    // Throws when the number does not fit in 64 bits; that too is answered as 0, the same as no
    // length.
    return std::stoull(*text);
  } catch (...) {
    return 0;
  }
}

Request json_post(std::string url, const Json& body) {
  Request request;
  request.method = Method::Post;
  request.url = std::move(url);
  request.body = to_json_text(body);
  request.content_type = "application/json";
  return request;
}

Client::~Client() {
  // A handle exists only once libcurl was opened.
  if (handle_) (*curl_api())->easy_cleanup(static_cast<CURL*>(handle_));
}

Result<Response> Client::send(const Request& request) { return run(request, nullptr); }

// The handlers are only borrowed: `run` returns after the transfer has ended, so they need to live
// no longer than this call.
Result<Response> Client::stream(const Request& request, const StreamHandlers& handlers) {
  return run(request, &handlers);
}

// Sends the request, then one more for each redirect, every hop a fresh transfer on the same
// handle. An error result means that no final response arrived; once its headers are in, the
// response itself is returned and a body that failed is told in `body_error`. The caller must
// therefore look at both.
Result<Response> Client::run(const Request& request, const StreamHandlers* handlers) {
  auto opened = curl_api();
  if (!opened) return std::move(opened).take_error();
  const CurlApi& api = **opened;
  auto start = origin_of(api, request.url);
  if (!start) return std::move(start).take_error();
  // Checked before the first hop, so a bad header means nothing is sent. A colon inside a name
  // would move the split between name and value.
  for (const Header& header : request.headers)
    if (header.name.empty() || header.name.find(':') != std::string::npos || !valid_header_text(header.name) ||
        !valid_header_text(header.value))
      return err(fmt::format("cabeçalho inválido: {}", header.name));
  if (!valid_header_text(request.content_type)) return err("tipo de conteúdo inválido");

  // The kept handle serves one transfer at a time, under this lock until the request ends. A call
  // that finds it busy does not wait: it takes a handle of its own, which `own` frees on return.
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  std::unique_ptr<CURL, decltype(api.easy_cleanup)> own(nullptr, api.easy_cleanup);
  CURL* curl = nullptr;
  if (lock.owns_lock()) {
    // Created on first use and kept, so that later requests can reuse its open connections.
    if (!handle_) handle_ = api.easy_init();
    curl = static_cast<CURL*>(handle_);
  } else {
    own.reset(api.easy_init());
    curl = own.get();
  }
  if (!curl) return err("não foi possível preparar a requisição");

  // One deadline for the whole request, redirects included, rather than one per hop.
  const auto deadline = std::chrono::steady_clock::now() + request.timeout;
  Method method = request.method;
  std::string url = request.url;
  bool credentials_allowed = true;
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    long timeout_ms = 0;
    if (request.timeout.count() > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Zero must end here as well, since libcurl reads a time-out of 0 as no limit. With 30 s
      // allowed and 12 s spent on earlier hops, this one gets 18000 ms.
      if (left.count() <= 0) return err("o servidor demorou demais para responder (Operation timed out)");
      timeout_ms = static_cast<long>(left.count());
    }
    auto origin = origin_of(api, url);
    if (!origin) return std::move(origin).take_error();
    if (auto allowed = check_hop(request, url, hop > 0, *origin == *start); !allowed)
      return std::move(allowed).take_error();
    // Going from the first origin to another and back again does not restore the credentials.
    if (!(*origin == *start)) credentials_allowed = false;  // once off the origin, for good

    // Clears what the previous hop or request set, such as POST or NOBODY, but keeps the handle's
    // live connections.
    api.easy_reset(curl);
    char error_buffer[CURL_ERROR_SIZE] = {0};
    Transfer t;
    t.api = &api;
    t.curl = curl;
    t.handlers = handlers;
    t.max_body = request.max_body_bytes;
    api.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    api.easy_setopt(curl, CURLOPT_URL, url.c_str());
    api.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    api.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    api.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its time-outs, which are unsuitable when several
    // threads make transfers.
    api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    api.easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
    if (request.stall_timeout.count() > 0) {
      // At least 1, because no speed is below 0 and the stall check would never fire. The time is
      // in whole seconds, so it is rounded up.
      api.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(std::max<std::uint64_t>(1, request.low_speed_bytes)));
      api.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                       std::max<long>(1, static_cast<long>((request.stall_timeout.count() + 999) / 1000)));
    }
    api.easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    api.easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    api.easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    switch (method) {
      case Method::Get: api.easy_setopt(curl, CURLOPT_HTTPGET, 1L); break;
      case Method::Head: api.easy_setopt(curl, CURLOPT_NOBODY, 1L); break;
      case Method::Post:
        api.easy_setopt(curl, CURLOPT_POST, 1L);
        // The size is given because the body may contain NUL bytes. libcurl does not copy the
        // bytes of POSTFIELDS, so `request.body` has to stay unchanged until the transfer is over.
        api.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        api.easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        break;
    }
    std::unique_ptr<curl_slist, decltype(api.slist_free_all)> list(nullptr, api.slist_free_all);
    // An append takes the old list and answers its head, so ownership is released for the call and
    // taken back from the result.
    auto add = [&](const std::string& line) { list.reset(api.slist_append(list.release(), line.c_str())); };
    for (const Header& header : request.headers) {
      if (header.credential && !credentials_allowed) continue;
      // libcurl's notation: `Name;` sends a header with an empty value, whereas `Name:` with
      // nothing after it would remove the header.
      add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    }
    if (method == Method::Post) {
      // With no content type this becomes a bare `Content-Type:`, which stops libcurl from adding
      // its own form type to the POST.
      add("Content-Type:" + (request.content_type.empty() ? std::string() : " " + request.content_type));
      // Removes the Expect header, so a large body is sent without first waiting for a 100
      // response.
      add("Expect:");
    }
    api.easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());

    CURLcode code = api.easy_perform(curl);
    // The buffer and the header list end with this iteration while the handle may live on, so it
    // must not keep pointers to them.
    api.easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    api.easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    // From here on a failure concerns only the body, and the status and headers are still worth
    // returning. The size limit is looked at first, because its abort also leaves a write error in
    // `code`.
    if (t.head_complete) {
      if (t.too_large) {
        t.response.body = std::string();  // the part read is of no use: give its memory back now
        t.response.body_error = fmt::format("a resposta passa do limite de {}", size_text(t.max_body));
      } else if (code != CURLE_OK && !t.response.stopped) {
        t.response.body_error = curl_error_text(api, code, error_buffer, request);
      }
      return std::move(t.response);
    }
    // Refusing the redirect's body makes libcurl report a write error, so that one counts as
    // success when on_body caused it; any other failure ends the request.
    const bool followed = t.redirect && (code == CURLE_OK || (code == CURLE_WRITE_ERROR && t.redirect_body_cut));
    if (!followed) {
      if (code == CURLE_OK) return err("nenhuma resposta do servidor");
      return err(curl_error_text(api, code, error_buffer, request));
    }
    char* next = nullptr;
    api.easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next);
    // `next` belongs to the handle and is copied into `url` before the next reset. It stays null
    // when the body was cut, and the Location is then resolved here.
    if (next)
      url = next;
    else if (auto location = t.response.header("location"); t.redirect_body_cut && location && !location->empty())
      url = redirect_target(api, url, *location);
    else
      return err("redirecionamento sem endereço de destino");
    int status = t.response.status;
    // After a 303 the target is fetched with GET, though a HEAD stays a HEAD. A 301 or 302 changes
    // only POST, and 307 and 308 repeat the method. Once the method is GET, the next hop sends
    // neither body nor content type.
    if (status == 303 && method != Method::Head) method = Method::Get;
    if ((status == 301 || status == 302) && method == Method::Post) method = Method::Get;
  }
  return err(fmt::format("redirecionamentos demais (mais de {})", kMaxRedirects));
}

}  // namespace tessivo::net
