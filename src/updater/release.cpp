/*
 * Decides whether a release description offers something newer than the running version, and
 * extracts what the updater needs from it. `parse_release_description` checks the JSON step by
 * step and stops at the first fault; it relies on `compare_versions`, which parses both texts with
 * `parse_semver` and then ranks them. `update_description_json` goes the other way and builds the
 * page's object from a release. Nothing here keeps state between calls.
 */
#include "updater/release.h"

#include <charconv>
#include <vector>

#include <fmt/format.h>

namespace tessivo::updater {

namespace {

// The identifiers in `pre` are views into the text given to `parse_semver`, so a SemVer must not
// outlive that text.
struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string_view> pre;  // empty: a release
};

bool is_numeric(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Refuses a leading zero and a value past 64 bits: "0" and "10" pass, "01" and
// "18446744073709551616" do not.
std::optional<uint64_t> number(std::string_view s) {
  if (!is_numeric(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Keeps empty parts and returns at least one part: "1..2" gives "1", "", "2". The callers rely on
// this to notice missing pieces.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (size_t at; (at = s.find(sep)) != std::string_view::npos; s.remove_prefix(at + 1)) parts.push_back(s.substr(0, at));
  parts.push_back(s);
  return parts;
}

std::optional<SemVer> parse_semver(std::string_view s) {
  if (s.starts_with('v')) s.remove_prefix(1);
  // Build metadata goes first because it may hold a dash itself: in "1.0.0+a-b" the "-b" must not
  // be taken for a pre-release.
  if (const size_t plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);
  SemVer v;
  if (const size_t dash = s.find('-'); dash != std::string_view::npos) {
    v.pre = split(s.substr(dash + 1), '.');
    for (auto id : v.pre) {
      if (id.empty() || id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") !=
                            std::string_view::npos)
        return std::nullopt;
      // A numeric identifier obeys the same rule as the core numbers, so "1.0.0-01" is refused
      // while "1.0.0-0a" is accepted.
      if (is_numeric(id) && !number(id)) return std::nullopt;
    }
    s = s.substr(0, dash);
  }
  const auto core = split(s, '.');
  if (core.size() != 3) return std::nullopt;
  const auto a = number(core[0]), b = number(core[1]), c = number(core[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a, v.minor = *b, v.patch = *c;
  return v;
}

int compare_ids(std::string_view a, std::string_view b) {
  const bool na = is_numeric(a), nb = is_numeric(b);
  if (na && nb) {
    // Without leading zeros the longer number is the larger one, so "9" comes before "10" although
    // it sorts after it as text.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;  // no leading zeros
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
  }
  // A numeric identifier ranks below one with letters: "1" comes before "alpha".
  if (na != nb) return na ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

Result<std::string> text_member(const Json& obj, const char* key, std::string_view where) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_string())
    return err(fmt::format("Descricao de versao invalida: campo {}{} ausente ou nao e texto", where, key));
  return it->get<std::string>();
}

// A member of another type counts as absent, so a wrong "notes" or "pub_date" does not refuse the
// release.
std::optional<std::string> optional_text(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto x = parse_semver(a), y = parse_semver(b);
  if (!x || !y) return std::nullopt;
  for (auto [p, q] : {std::pair{x->major, y->major}, {x->minor, y->minor}, {x->patch, y->patch}})
    if (p != q) return p < q ? -1 : 1;
  // With equal numbers, the side without a pre-release is newer: "1.0.0" against "1.0.0-rc.1"
  // gives 1, and two plain releases give 0.
  if (x->pre.empty() || y->pre.empty()) return x->pre.empty() == y->pre.empty() ? 0 : (x->pre.empty() ? 1 : -1);
  for (size_t i = 0; i < x->pre.size() && i < y->pre.size(); ++i)
    if (const int c = compare_ids(x->pre[i], y->pre[i]); c != 0) return c;
  if (x->pre.size() == y->pre.size()) return 0;
  // All shared identifiers were equal, so the shorter list is older: "1.0.0-rc" comes before
  // "1.0.0-rc.1".
  return x->pre.size() < y->pre.size() ? -1 : 1;
}

Result<std::optional<UpdateRelease>> parse_release_description(std::string_view text,
                                                               std::string_view current_version,
                                                               std::string_view platform) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return err(fmt::format("Descricao de versao invalida: {}", parsed.error()));
  const Json& doc = *parsed;
  if (!doc.is_object()) return err("Descricao de versao invalida: nao e um objeto JSON");
  auto version = text_member(doc, "version", "");
  if (!version) return std::move(version).take_error();
  const auto newer = compare_versions(*version, current_version);
  if (!newer) return err(fmt::format("Descricao de versao invalida: versao {} invalida", *version));
  // This comes before `platforms` is looked at, so a description that is not newer yields none
  // even when it lacks this platform. With 0.4.0 running, "0.4.0" and "0.4.0-rc.1" both end here.
  if (*newer <= 0) return std::optional<UpdateRelease>();

  const auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object())
    return err("Descricao de versao invalida: campo platforms ausente ou nao e objeto");
  const auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object())
    return err(fmt::format("Plataforma {} nao encontrada na descricao de versao", platform));
  // The prefix makes an error name the full path of the member, such as
  // "platforms.linux-x86_64.url".
  const std::string where = fmt::format("platforms.{}.", platform);
  auto url = text_member(*entry, "url", where);
  if (!url) return std::move(url).take_error();
  auto signature = text_member(*entry, "signature", where);
  if (!signature) return std::move(signature).take_error();

  UpdateRelease release;
  release.version = version->starts_with('v') ? version->substr(1) : *version;
  release.notes = optional_text(doc, "notes");
  release.pub_date = optional_text(doc, "pub_date");
  release.url = std::move(*url);
  release.signature = std::move(*signature);
  release.raw_json = doc;
  return std::optional<UpdateRelease>(std::move(release));
}

Json update_description_json(const UpdateRelease& release, std::string_view current_version, uint64_t rid) {
  Json out = Json::object();
  out["rid"] = rid;
  out["currentVersion"] = current_version;
  out["version"] = release.version;
  out["date"] = or_null(release.pub_date);
  out["body"] = or_null(release.notes);
  out["rawJson"] = release.raw_json;
  return out;
}

}  // namespace tessivo::updater
