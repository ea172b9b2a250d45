/*
 * Checks how song catalogues and setlists are decoded and fetched. The first tests call the
 * decoders on literal bodies; the later ones go through `fetch_song_catalogue` and `fetch_setlist`
 * against a FakeApi, whose `answers` map must be filled before each request and whose server
 * records what arrived. Error texts are compared in full where they are fixed and by prefix where
 * a varying cause follows.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "api/songs_api.h"
#include "unit/api/fake_songs_api.h"

namespace tessivo::api {
namespace {

using tessivo::testing::FakeApi;
using tessivo::testing::kKey;

constexpr const char* kDecodeError = "Erro ao deserializar resposta: error decoding response body";

// One JSON object without the surrounding array, so each test adds its own brackets. The `\n` is a
// JSON escape here, since the literal is raw, and `artist` is a member that ApiZorvane's checks
// never look for.
const char* kFull = R"({"id":"a1","number":12,"title":" Graça ","lyrics":"L1\nL2","collection_name":"Coletânea KTZ",
  "theme_name":"Louvor","audio_url":"http://x/a.mp3","subtitle":["s1","s2"],"artist":{"n":1}})";

TEST(Catalogue, DecodesEveryFieldAndIgnoresExtraMembers) {
  // The blanks around the array belong to the case: white space outside the JSON is accepted,
  // while the blanks inside " Graça " must survive decoding.
  auto records = decode_catalogue(std::string(" [") + kFull +
                                  R"(,{"id":"b","title":"T","lyrics":"","collection_name":"","theme_name":"-",
                                  "number":null,"audio_url":null,"subtitle":null}] )");
  ASSERT_TRUE(records.ok()) << records.error();
  ASSERT_EQ(records->size(), 2u);
  const ApiZorvane& a = (*records)[0];
  EXPECT_EQ(a.id, "a1");
  EXPECT_EQ(a.number, 12);
  EXPECT_EQ(a.title, " Graça ");
  EXPECT_EQ(a.lyrics, "L1\nL2");
  EXPECT_EQ(a.collection_name, "Coletânea KTZ");
  EXPECT_EQ(a.theme_name, "Louvor");
  EXPECT_EQ(a.audio_url, "http://x/a.mp3");
  EXPECT_EQ(a.subtitle, (std::vector<std::string>{"s1", "s2"}));
  const ApiZorvane& b = (*records)[1];
  // A null optional member decodes to an empty optional, not to a zero or an empty text.
  EXPECT_FALSE(b.number || b.audio_url || b.subtitle);
  EXPECT_EQ(b.theme_name, "-");
}

TEST(Catalogue, AcceptsAndRefusesBodies) {
  // Holds the five required members without braces, so `with` can append one more. Appending `id`
  // or `theme_name` again is what creates the duplicate keys below.
  const std::string base = R"("id":"a","title":"T","lyrics":"L","collection_name":"C","theme_name":"t")";
  auto with = [&](const std::string& extra) { return "[{" + base + extra + "}]"; };
  struct Case {
    std::string body;
    bool valid;
  };
  // `number` must be written as an integer that fits in 64 signed bits: 9223372036854775807 passes
  // and one more fails. 12.0 and 1e1 are refused although their values are whole. Required members
  // must be present, spelled exactly and be texts; null is refused for them.
  const Case cases[] = {
      {"[]", true},
      {" \n[]\t", true},
      {with(R"(,"number":0)"), true},
      {with(R"(,"number":-3)"), true},
      {with(R"(,"number":9223372036854775807)"), true},
      {with(R"(,"subtitle":[])"), true},
      {"", false},
      {"null", false},
      {"{}", false},
      {R"({"id":"a"})", false},
      {"[] x", false},
      {"[1]", false},
      {"[null]", false},
      {with(R"(,"number":12.0)"), false},
      {with(R"(,"number":"12")"), false},
      {with(R"(,"number":1e1)"), false},
      {with(R"(,"number":9223372036854775808)"), false},
      {with(R"(,"number":-9223372036854775809)"), false},
      {with(R"(,"subtitle":"s")"), false},
      {with(R"(,"subtitle":[1])"), false},
      {with(R"(,"subtitle":[null])"), false},
      {with(R"(,"audio_url":3)"), false},
      {with(R"(,"id":"b")"), false},          // a key twice in one object
      {with(R"(,"theme_name":"u")"), false},  // a key twice in one object
      {R"([{"id":"a","title":"T","lyrics":"L","collection_name":"C"}])", false},
      {R"([{"id":"a","title":"T","lyrics":"L","collection_name":"C","theme_name":null}])", false},
      {R"([{"id":1,"title":"T","lyrics":"L","collection_name":"C","theme_name":"t"}])", false},
      {R"([{"ID":"a","title":"T","lyrics":"L","collection_name":"C","theme_name":"t"}])", false},
      {R"([{"id":"a","title":"T","lyrics":null,"collection_name":"C","theme_name":"t"}])", false},
  };
  for (const Case& c : cases) {
    auto records = decode_catalogue(c.body);
    EXPECT_EQ(records.ok(), c.valid) << c.body;
    if (!records.ok()) {
      EXPECT_EQ(records.error(), kDecodeError) << c.body;
    }
  }
}

TEST(Setlist, DecodesIdAndTitleOnly) {
  // Both items have the id "1" and both are kept, so a song may appear twice in a setlist.
  // `position` is ignored and the title is not trimmed.
  auto items = decode_setlist(R"([{"id":"1","title":" A ","position":3},{"id":"1","title":"A"}])");
  ASSERT_TRUE(items.ok()) << items.error();
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].title, " A ");
  // A missing member, a wrong type, a repeated key and text after the array each fail the whole
  // setlist; no partial list comes back.
  for (const char* body : {"{}", "", "[{\"id\":\"1\"}]", "[{\"title\":\"A\"}]", "[{\"id\":1,\"title\":\"A\"}]",
                           "[{\"id\":\"1\",\"title\":\"A\",\"title\":\"B\"}]", "[] []"}) {
    auto bad = decode_setlist(body);
    ASSERT_FALSE(bad.ok()) << body;
    EXPECT_EQ(bad.error(), kDecodeError);
  }
}

TEST(SongsApi, CatalogueRequestAndItsFailures) {
  FakeApi fake;
  struct Case {
    int status;
    std::string body;
    std::string content_type;
    std::string error;  // empty: success
  };
  // The status is judged before the body: a 500 fails even with a valid "[]". The content type
  // does not matter, as the "text/plain" row shows. A 204 passes the status check but fails in
  // decoding, because its body is empty.
  const Case cases[] = {
      {200, "[" + std::string(kFull) + "]", "application/json", ""},
      {200, "[]", "text/plain", ""},
      {500, "[]", "application/json", "API retornou status 500 Internal Server Error"},
      {599, "[]", "application/json", "API retornou status 599 <unknown status code>"},
      {401, "", "application/json", "API retornou status 401 Unauthorized"},
      {404, "[]", "application/json", "API retornou status 404 Not Found"},
      {200, "{\"songs\":[]}", "application/json", kDecodeError},
      {200, "null", "application/json", kDecodeError},
      {200, "", "application/json", kDecodeError},
      {204, "", "application/json", kDecodeError},
      // members nothing reads still have to be JSON this reader can hold
      {200, R"([{"rating":1e400,)" + std::string(kFull).substr(1) + "]", "application/json", kDecodeError},
      {200, R"([{"extra":)" + std::string(200000, '[') + std::string(200000, ']') + "," + std::string(kFull).substr(1) + "]",
       "application/json", kDecodeError},
  };
  for (const Case& c : cases) {
    // Each round replaces the answer of the same path, and the fetch returns before the next round
    // changes the map.
    fake.answers["/public/zorvanes"] = {c.status, c.body, c.content_type};
    auto records = fetch_song_catalogue(fake.api());
    if (c.error.empty()) {
      EXPECT_TRUE(records.ok()) << records.error();
    } else {
      ASSERT_FALSE(records.ok()) << c.status << " " << c.body;
      EXPECT_EQ(records.error(), c.error);
    }
  }
  auto seen = fake.server.seen();
  // One request per case also proves that a failed fetch is not repeated, not even after a 500.
  ASSERT_EQ(seen.size(), std::size(cases));
  for (const auto& request : seen) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/public/zorvanes");
    EXPECT_EQ(request.api_key, kKey);
  }
}

TEST(SongsApi, CatalogueLongerThanTheLimitIsRefused) {
  FakeApi fake;
  fake.answers["/public/zorvanes"] = {200, "[" + std::string(kFull) + "]"};
  SongsApi api = fake.api();
  // The 2 stands for the brackets around `kFull`, which makes the limit exactly the body's length
  // in bytes.
  api.max_body_bytes = std::string(kFull).size() + 2;
  ASSERT_TRUE(fetch_song_catalogue(api).ok()) << "a body of exactly the limit";
  // One byte less turns the same body into an error, and the message must quote the lowered limit.
  api.max_body_bytes -= 1;
  auto records = fetch_song_catalogue(api);
  ASSERT_FALSE(records.ok());
  EXPECT_EQ(records.error(), fmt::format("Erro ao deserializar resposta: a resposta passa do limite de {} bytes",
                                         api.max_body_bytes));
}

TEST(SongsApi, NoResponseIsAConnectionError) {
  std::string base;
  {
    // The server ends with this block, so the address copied out of it has nothing listening when
    // the fetch runs.
    FakeApi gone;
    base = gone.server.base();
  }
  auto records = fetch_song_catalogue(SongsApi{base, kKey});
  ASSERT_FALSE(records.ok());
  EXPECT_TRUE(records.error().starts_with("Erro ao conectar com API: ")) << records.error();
  // The text must be longer than its prefix, so that a cause is really given.
  EXPECT_GT(records.error().size(), std::string("Erro ao conectar com API: ").size());
  auto setlist = fetch_setlist(SongsApi{"file://", kKey}, "x");
  ASSERT_FALSE(setlist.ok());
  EXPECT_TRUE(setlist.error().starts_with("Erro ao conectar com API: ")) << setlist.error();
}

TEST(SongsApi, SetlistIdIsOneEncodedPathSegment) {
  FakeApi fake;
  struct Case {
    std::string id;
    std::string target;
  };
  // Characters with a meaning in a URL are escaped, so an id cannot add a segment, a query or a
  // fragment. "." and ".." are escaped whole because a URL parser would otherwise resolve them as
  // path steps. "../../zorvanes" keeps its dots, since the escaped slashes already make it one
  // ordinary segment. Other text is escaped per UTF-8 byte: "ç" becomes %C3%A7.
  const Case cases[] = {
      {"abc-1_2~3.4", "/public/setlists/abc-1_2~3.4"},
      {"a/b", "/public/setlists/a%2Fb"},
      {"a?b=1", "/public/setlists/a%3Fb%3D1"},
      {"a#b", "/public/setlists/a%23b"},
      {"..", "/public/setlists/%2E%2E"},
      {".", "/public/setlists/%2E"},
      {"../../zorvanes", "/public/setlists/..%2F..%2Fzorvanes"},
      {" culto ", "/public/setlists/%20culto%20"},
      {"ação%", "/public/setlists/a%C3%A7%C3%A3o%25"},
  };
  for (const Case& c : cases) {
    // The fake looks answers up by the decoded path, so the key uses the raw id; `target` below
    // shows the escaped form that was sent.
    fake.answers["/public/setlists/" + c.id] = {200, R"([{"id":"1","title":"A"}])"};
    auto items = fetch_setlist(fake.api(), c.id);
    ASSERT_TRUE(items.ok()) << c.id << ": " << items.error();
    EXPECT_EQ(items->size(), 1u);
    auto seen = fake.server.seen().back();
    EXPECT_EQ(seen.target, c.target);
    EXPECT_EQ(seen.path, "/public/setlists/" + c.id);
    EXPECT_EQ(seen.api_key, kKey);
  }
}

TEST(SongsApi, SetlistStatusRules) {
  FakeApi fake;
  // A 404 has its own message for a setlist, unlike the catalogue, where it is reported as any
  // other status.
  fake.answers["/public/setlists/none"] = {404, "[]"};
  fake.answers["/public/setlists/busy"] = {503, "[]"};
  fake.answers["/public/setlists/object"] = {200, "{}"};
  fake.answers["/public/setlists/empty"] = {200, "[]"};
  fake.answers["/public/setlists/cut"] = {-1, ""};
  // 1e400 does not fit in a double, and it fails the decoding even though `position` is not used.
  fake.answers["/public/setlists/overflow"] = {200, R"([{"id":"1","title":"A","position":1e400}])"};
  EXPECT_EQ(fetch_setlist(fake.api(), "none").error(), "Setlist não encontrado");
  EXPECT_EQ(fetch_setlist(fake.api(), "busy").error(), "API retornou status 503 Service Unavailable");
  EXPECT_EQ(fetch_setlist(fake.api(), "object").error(), kDecodeError);
  EXPECT_EQ(fetch_setlist(fake.api(), "overflow").error(), kDecodeError);
  auto cut = fetch_setlist(fake.api(), "cut");
  ASSERT_FALSE(cut.ok());
  EXPECT_TRUE(cut.error().starts_with("Erro ao deserializar resposta: ")) << cut.error();
  // A body cut off in transit shares the prefix but must give another cause than a complete body
  // that cannot be decoded.
  EXPECT_NE(cut.error(), kDecodeError);
  // An empty setlist is a success with no items, distinct from one that was not found.
  auto empty = fetch_setlist(fake.api(), "empty");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace tessivo::api
