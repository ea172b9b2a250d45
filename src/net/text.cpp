// Text bodies are decoded by ICU so that any charset a server names is read the same way.
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <cctype>

#include "net/http.h"

namespace tessivo::net {

namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // The cast keeps bytes above 0x7F from reaching tolower as negative numbers, for which its
  // behaviour is undefined.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The charset parameter of a Content-Type value, empty when there is none.
std::string charset_of(std::string_view content_type) {
  // What precedes the first ';' is skipped; each pass then takes the text up to the next one or
  // the end. For `text/html; Charset="latin1"`, `start` is 9, the name matches in lower case, and
  // the result is latin1 without its quotes.
  size_t start = content_type.find(';');
  while (start != std::string_view::npos) {
    size_t end = content_type.find(';', start + 1);
    std::string_view param = trim_blanks(content_type.substr(start + 1, end == std::string_view::npos
                                                                             ? std::string_view::npos
                                                                             : end - start - 1));
    size_t eq = param.find('=');
    if (eq != std::string_view::npos && lower_ascii(trim_blanks(param.substr(0, eq))) == "charset") {
      std::string_view value = trim_blanks(param.substr(eq + 1));
      // The size test keeps a lone quote from counting as both ends, which would make the length
      // wrap around.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
    start = end;
  }
  return {};
}

std::string convert(std::string_view bytes, const char* charset) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(charset, &status);
  if (U_FAILURE(status)) {
    // ICU calls return at once when handed a failed status, so without this reset the UTF-8
    // fallback would not open.
    status = U_ZERO_ERROR;
    converter = ucnv_open("UTF-8", &status);
  }
  icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter, status);
  // The string constructor only borrows the converter, so it is closed here, once the text is in
  // UTF-16.
  ucnv_close(converter);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string decode_text(std::string_view bytes, std::string_view content_type) {
  // The mark is cut off before converting, so it does not show up in the text. A body shorter than
  // a mark simply fails to match.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return convert(bytes.substr(3), "UTF-8");
  if (bytes.substr(0, 2) == "\xFF\xFE") return convert(bytes.substr(2), "UTF-16LE");
  if (bytes.substr(0, 2) == "\xFE\xFF") return convert(bytes.substr(2), "UTF-16BE");
  std::string charset = charset_of(content_type);
  return convert(bytes, charset.empty() ? "UTF-8" : charset.c_str());
}

std::string body_text(const Response& response) {
  return decode_text(response.body, response.header("content-type").value_or(""));
}

}  // namespace tessivo::net
