/*
 * Decides whether an address may go to the system's handlers and builds the refusal text when it
 * may not. check_external_url runs bad_characters over the whole address, then picks one checker
 * by scheme and passes it what follows the colon. A checker returns null to accept or a Portuguese
 * reason, which joins the address, as shown() prints it, in the error. The order matters:
 * percent_decoded_lower relies on escapes that bad_characters has already verified.
 */
#include "lib/external_url.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <fmt/format.h>

namespace tessivo {

namespace {

// `prefix` must be in lower case, because only the characters of `text` are folded: "HTTPS:" in an
// address matches the prefix "https:".
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char lower, char c) { return std::tolower(static_cast<unsigned char>(c)) == lower; });
}

// The address as an error may show it: nothing a terminal or a log line would act on.
std::string shown(std::string_view url) {
  std::string out;
  // The cut counts input bytes, and a replaced byte grows to three characters, so 300 bytes can
  // give 900 characters. A UTF-8 "ã" comes out as %C3%A3.
  for (unsigned char c : url.substr(0, 300)) {
    if (c > 0x20 && c < 0x7F) out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  if (url.size() > 300) out += "…";
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Printable ASCII without the characters a URL never holds raw; every "%" starts an escape.
const char* bad_characters(std::string_view url) {
  for (size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (c <= 0x20 || c >= 0x7F) return "caractere de controle, espaço ou fora de ASCII";
    if (std::string_view("\"<>\\`").find(static_cast<char>(c)) != std::string_view::npos)
      return "caractere inválido";
    // The length test comes first so that neither index runs past the end: in "a%4" the "%" is at
    // 1, and 1 + 2 >= 3 refuses it before url[3] is read.
    if (c == '%' && (i + 2 >= url.size() || hex_value(url[i + 1]) < 0 || hex_value(url[i + 2]) < 0))
      return "escape % inválido";
  }
  return nullptr;
}

// Field names are compared only after decoding, so an escaped spelling is judged like the plain
// one: "%41ttach" gives 4 * 16 + 1, "A", and ends as "attach".
std::string percent_decoded_lower(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {  // escapes were checked before
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool host_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;  // no "%": "%2D" is "-"
}

// "//" authority, then the rest: the host must be there and must not read as an option.
const char* bad_web_address(std::string_view rest) {
  if (!rest.starts_with("//")) return "falta o servidor";
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // The last "@" ends the user part, so the tests below judge the host alone: "//me@-x/" is
  // refused for "-x".
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  if (authority.starts_with("[")) {
    // A bracketed host holds colons of its own, so the port is looked for only after "]":
    // "[::1]:80" splits into "[::1]" and ":80".
    const size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return "servidor inválido";
    if (!std::all_of(authority.begin() + 1, authority.begin() + close,
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; }))
      return "servidor inválido";
    host = authority.substr(0, close + 1);
    port = authority.substr(close + 1);
    if (!port.empty() && !port.starts_with(":")) return "servidor inválido";
  } else if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon);
  }
  if (host.empty()) return "falta o servidor";
  if (host.front() == '-') return "servidor inválido";
  if (!host.starts_with("[") && !std::all_of(host.begin(), host.end(), host_char)) return "servidor inválido";
  if (!port.empty()) {
    port.remove_prefix(1);
    // Five digits at most keep std::stoi within range, and the emptiness test spares it empty
    // text, on which it throws. A bare "host:" passes; 65536 does not.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }) ||
        (!port.empty() && std::stoi(std::string(port)) > 65535))
      return "porta inválida";
  }
  return nullptr;
}

// Mail programs read header fields from the query; some of them attach files named there.
const char* bad_mail_address(std::string_view rest) {
  const size_t query = rest.find('?');
  if (rest.substr(0, query).find('#') != std::string_view::npos) return "endereço de e-mail inválido";
  if (query == std::string_view::npos) return nullptr;
  std::string_view fields = rest.substr(query + 1);
  while (!fields.empty()) {
    const std::string_view field = fields.substr(0, fields.find('&'));
    // Takes the field and its "&" off the front. The min covers the last field, which has no "&"
    // after it, so the loop ends on empty text.
    fields.remove_prefix(std::min(fields.size(), field.size() + 1));
    const std::string name = percent_decoded_lower(field.substr(0, field.find('=')));
    if (name.empty()) continue;
    if (name != "to" && name != "cc" && name != "bcc" && name != "subject" && name != "body" && name != "in-reply-to")
      return "campo de e-mail não permitido (anexos e outros campos)";
  }
  return nullptr;
}

const char* bad_phone_number(std::string_view rest) {
  // Only one leading "+" is dropped, and what remains needs a digit and may not begin with "-":
  // "+-55" and "+" are both refused.
  if (rest.starts_with("+")) rest.remove_prefix(1);
  if (rest.starts_with("-") || std::none_of(rest.begin(), rest.end(), [](unsigned char c) { return std::isdigit(c); }))
    return "número de telefone inválido";
  if (!std::all_of(rest.begin(), rest.end(),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '(' || c == ')'; }))
    return "número de telefone inválido";
  return nullptr;
}

}  // namespace

Status check_external_url(std::string_view url) {
  const char* reason = bad_characters(url);
  if (!reason) {
    if (starts_with_nocase(url, "https:")) reason = bad_web_address(url.substr(6));
    else if (starts_with_nocase(url, "http:")) reason = bad_web_address(url.substr(5));
    else if (starts_with_nocase(url, "mailto:")) reason = bad_mail_address(url.substr(7));
    else if (starts_with_nocase(url, "tel:")) reason = bad_phone_number(url.substr(4));
    else reason = "só endereços http, https, mailto e tel";
  }
  if (reason) return err(fmt::format("URL não permitida: {} ({})", shown(url), reason));
  return ok_status();
}

}  // namespace tessivo
