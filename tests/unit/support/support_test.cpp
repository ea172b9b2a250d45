#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <regex>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/json.h"
#include "support/os_error.h"
#include "support/text_cut.h"
#include "support/time.h"
#include "support/uuid.h"
#include "unit/db/db_test_support.h"
#include "unit/support/fifo_unblocker.h"

using namespace tessivo;
using namespace std::chrono;

TEST(FormatRfc3339, FractionUsesFewestExactDigits) {
  const auto base = sys_days{2024y / March / 5} + 7h + 8min + 9s;
  struct Case {
    nanoseconds fraction;
    const char* expected;
  } cases[] = {
      {0ns, "2024-03-05T07:08:09+00:00"},
      {120ms, "2024-03-05T07:08:09.120+00:00"},
      {1ms, "2024-03-05T07:08:09.001+00:00"},
      {1500us, "2024-03-05T07:08:09.001500+00:00"},
      {1us, "2024-03-05T07:08:09.000001+00:00"},
      {1ns, "2024-03-05T07:08:09.000000001+00:00"},
      {999999999ns, "2024-03-05T07:08:09.999999999+00:00"},
  };
  for (const auto& c : cases) {
    const auto when = time_point_cast<system_clock::duration>(base + c.fraction);
    EXPECT_EQ(format_rfc3339(when), c.expected);
  }
}

TEST(FormatRfc3339, NowIsUtcWithNumericOffset) {
  const std::string now = format_rfc3339();
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << now;
}

TEST(OsError, MessageAndCodeWhateverTheLocale) {
  setlocale(LC_ALL, "");
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::file_exists)), "File exists (os error 17)");
}

TEST(Uuid, VersionFourLowerCaseHyphenated) {
  std::set<std::string> seen;
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_uuid_v4();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Json, StrictParseRefusesDuplicateKeysAtAnyDepth) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"a":1,"b":2})", true},
      {R"({"a":1,"a":2})", false},
      {R"([{"a":1},{"a":2}])", true},
      {R"({"x":{"a":1,"a":1}})", false},
      {R"({"x":{"a":1},"y":{"a":1}})", true},
      {R"({"a":1)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_json_strict(c.text).ok(), c.ok) << c.text;
}

// Whatever comes from outside is answered with a value or an error text, never an exception or a crash.
TEST(Json, StrictParseAnswersEveryFaultAsAnError) {
  std::string many_keys = "{";
  for (int i = 0; i < 1000; ++i) many_keys += fmt::format(R"("k{}":{},)", i, i);
  std::string long_array = "[";
  for (int i = 0; i < 100000; ++i) long_array += R"({"k":1,"v":2},)";
  // Records of more fields than an object scans, one after another at one depth: each is checked alone.
  auto record = [](int fields, const std::string& last) {
    std::string text = "{";
    for (int i = 0; i < fields; ++i) text += fmt::format(R"("f{}":{},)", i, i);
    return text + last + "}";
  };
  const std::string wide = record(20, R"("id":1)");
  struct Case {
    std::string text;
    std::string error;  // empty: read
  } cases[] = {
      {"1e400", "número grande demais: 1e400"},
      {R"({"a":[1,-1e400]})", "número grande demais: -1e400"},
      {R"({"a":1e308,"b":-1e-400})", ""},  // the largest doubles, and an underflow to zero
      {std::string(128, '[') + std::string(128, ']'), ""},
      {std::string(129, '[') + std::string(129, ']'), "mais de 128 níveis de aninhamento"},
      {R"({"args":)" + std::string(400000, '[') + std::string(400000, ']') + R"(,"cwd":"/"})",
       "mais de 128 níveis de aninhamento"},
      {R"(["[[[[[[","\"{{{{"])", ""},  // brackets in strings are no nesting
      {std::string("{\"a\":1}\0{", 9), "caractere nulo"},
      {many_keys + R"("z":0})", ""},
      {many_keys + R"("k999":0})", "chave repetida `k999`"},  // past the keys an object scans
      {many_keys + R"("k3":0})", "chave repetida `k3`"},
      {long_array + R"({"k":1,"v":2,"k":3}])", "chave repetida `k`"},
      {long_array + R"({"k":1}])", ""},
      {"[" + wide + "," + wide + "," + wide + "]", ""},
      {R"({"a":)" + wide + R"(,"b":)" + wide + "}", ""},
      {"[" + wide + "," + record(20, R"("f2":0)") + "]", "chave repetida `f2`"},
      {"[" + wide + "," + record(20, R"("f19":0)") + "]", "chave repetida `f19`"},
  };
  for (const auto& c : cases) {
    Result<Json> read = err("");
    ASSERT_NO_THROW(read = parse_json_strict(c.text)) << c.text.substr(0, 80);
    EXPECT_EQ(read.ok() ? "" : read.error(), c.error) << c.text.substr(0, 80);
    // What it reads is what the library reads, keys in their order.
    if (read.ok()) {
      EXPECT_EQ(read->dump(), Json::parse(c.text).dump()) << c.text.substr(0, 80);
    }
  }
}

// Every value costs memory as it is built (a string or an empty array some 64 bytes, for three bytes of
// text): past a number of values the text is refused before anything is built. Keys count as values.
TEST(Json, StrictParseRefusesMoreValuesThanItsBudget) {
  struct Case {
    std::string text;
    size_t values;
  } cases[] = {
      {"0", 1},
      {R"("")", 1},
      {"[]", 1},
      {R"({"a":[1,true,"x",null,{},-2.5e3]})", 9},
      {R"( [ 12 , "a]b\"c" , [ [ ] ] , { "k" : false } ] )", 8},
      {R"({"a":1,"b":{"c":"d"}})", 7},
      {R"(["a\\",[]])", 3},  // an escaped backslash, then the closing quote
      {R"(["\\\"",[]])", 3},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(parse_json_strict(c.text, c.values).ok()) << c.text;
    Result<Json> over = parse_json_strict(c.text, c.values - 1);
    EXPECT_EQ(over.ok() ? "" : over.error(), fmt::format("mais de {} valores", c.values - 1)) << c.text;
  }
  // The budget of every reader: a text of empty strings that would take a gigabyte as built.
  std::string blanks = "[";
  blanks.reserve(3 * kMaxJsonValues + 2);
  for (size_t i = 0; i < kMaxJsonValues; ++i) blanks += i ? ",\"\"" : "\"\"";
  blanks += "]";
  Result<Json> read = parse_json_strict(blanks);
  EXPECT_EQ(read.ok() ? "" : read.error(), fmt::format("mais de {} valores", kMaxJsonValues));
}

// A long array is read into room for exactly its elements, found before parsing: never regrown, and never
// sized by commas that sit in strings, in objects or in another array.
TEST(Json, StrictParseReservesEachLongArrayWhole) {
  auto list = [](size_t count, const std::string& element) {
    std::string text = "[";
    for (size_t i = 0; i < count; ++i) text += (i ? "," : "") + element;
    return text + "]";
  };
  struct Case {
    std::string text;
    std::vector<std::string> long_arrays;  // JSON pointers
  } cases[] = {
      {list(3000, "0"), {""}},
      {list(1500, R"("a,b],[c")"), {""}},
      {list(1100, R"({"k":1,"v":[1,2]})"), {""}},
      // The outer array opens first and closes last.
      {"[" + list(2000, "1") + "," + list(1030, "true") + "," + list(1200, "[]") + "]", {"/0", "/1", "/2"}},
      {R"({"a":"[,[,[","b":)" + list(1500, "null") + R"(,"c":[1,2,3],"d":)" + list(1024, " 2 ") + "}",
       {"/b", "/d"}},
      {list(1100, list(2, "0")), {""}},
      {"[" + list(1500, "1") + list(1099, "0").replace(0, 1, ","), {"", "/0"}},  // a long one in a long one
  };
  for (const auto& c : cases) {
    auto read = parse_json_strict(c.text);
    ASSERT_TRUE(read.ok()) << read.error() << " " << c.text.substr(0, 80);
    EXPECT_EQ(read->dump(), Json::parse(c.text).dump()) << c.text.substr(0, 80);
    for (const auto& pointer : c.long_arrays) {
      const auto& array = read->at(Json::json_pointer(pointer)).get_ref<const Json::array_t&>();
      EXPECT_EQ(array.capacity(), array.size()) << pointer << " in " << c.text.substr(0, 80);
    }
  }
}

TEST(Json, WritesKeysInInsertionOrderAndReplacesBadUtf8) {
  Json j;
  j["zeta"] = 1;
  j["alpha"] = nullptr;
  j["mid"] = std::string("a\xff" "b");
  EXPECT_EQ(to_json_text(j), "{\"zeta\":1,\"alpha\":null,\"mid\":\"a\xEF\xBF\xBD" "b\"}");
}

// What the program reads from outside: a regular file only, whatever posed as one, decided on the opened
// descriptor; never waiting for a FIFO's writer.
TEST(Files, OnlyRegularFilesAreRead) {
  tessivo::testing::TempDataHome home;
  const std::filesystem::path dir = home.root();
  tessivo::testing::write_file(dir / "letra.txt", "olá");
  ASSERT_EQ(::mkfifo((dir / "fila.png").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.png");
  std::filesystem::create_symlink("/dev/null", dir / "nada.png");
  std::filesystem::create_symlink(dir / "letra.txt", dir / "atalho.txt");
  std::filesystem::create_directories(dir / "pasta");
  struct Case {
    const char* name;
    bool no_follow;
    const char* bytes;  // nullptr: refused with `error`
    std::string error;
  } cases[] = {
      {"letra.txt", false, "olá", ""},
      {"atalho.txt", false, "olá", ""},
      {"atalho.txt", true, nullptr, os_error_text(ELOOP)},
      {"fila.png", false, nullptr, kNotRegularFile},
      {"zero.png", false, nullptr, kNotRegularFile},
      {"nada.png", false, nullptr, kNotRegularFile},
      {"pasta", false, nullptr, os_error_text(EISDIR)},
      {"sumiu.png", false, nullptr, os_error_text(ENOENT)},
  };
  for (const Case& c : cases) {
    tessivo::testing::FifoUnblocker unblock(dir / "fila.png");
    Result<std::string> read = read_file_bytes(dir / c.name, c.no_follow);
    EXPECT_FALSE(unblock.needed()) << c.name << " waited in open() for a writer";
    if (c.bytes) {
      ASSERT_TRUE(read.ok()) << c.name << ": " << read.error();
      EXPECT_EQ(*read, c.bytes) << c.name;
    } else {
      ASSERT_FALSE(read.ok()) << c.name << " was read";
      EXPECT_EQ(read.error(), c.error) << c.name;
    }
  }
}

// A file that grows after it was opened (and checked) is read only up to the size it had then.
TEST(Files, ReadNoFurtherThanTheSizeChecked) {
  tessivo::testing::TempDataHome home;
  const std::filesystem::path path = home.root() / "cresce.png";
  tessivo::testing::write_file(path, "12345");
  Result<RegularFile> file = open_regular_file(path);
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(file->size, 5u);
  std::ofstream(path, std::ios::app) << std::string(1 << 20, 'x');
  std::string seen;
  ASSERT_TRUE(read_file_chunks(*file, [&](std::string_view chunk) {
    seen.append(chunk);
    return ok_status();
  }).ok());
  EXPECT_EQ(seen, "12345");
}

// A walk below a held folder goes only down, one name at a time: a climb, an absolute path or a link on the
// way is refused, never followed out of it.
TEST(Files, AWalkBelowAFolderNeverLeavesIt) {
  tessivo::testing::TempDataHome home;
  const std::filesystem::path base = home.root() / "dados";
  tessivo::testing::write_file(base / "images" / "a.png", "nosso");
  tessivo::testing::write_file(home.root() / "fora" / "a.png", "alheio");
  std::filesystem::create_directory_symlink(home.root() / "fora", base / "atalho");
  const OpenFolder held(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(held.fd, 0);
  const std::string outside = (home.root() / "fora" / "a.png").string();
  const auto bytes = [](const RegularFile& f) {
    Result<std::string> read = read_file_bytes(f);
    return read ? *read : "error: " + read.error();
  };
  struct Case {
    std::string relative;
    std::string error;  // empty: read
  } cases[] = {
      {"images/a.png", ""},
      {"./images/./a.png", ""},
      {"../fora/a.png", os_error_text(EINVAL)},
      {"images/../../fora/a.png", os_error_text(EINVAL)},
      {outside, os_error_text(EINVAL)},
      {"", os_error_text(EINVAL)},
      {"atalho/a.png", link_refused_text(base / "atalho")},
      {"images", os_error_text(EISDIR)},
  };
  for (const Case& c : cases) {
    Result<RegularFile> file = open_regular_file_beneath(held, c.relative, base);
    if (c.error.empty()) {
      ASSERT_TRUE(file) << c.relative << ": " << file.error();
      EXPECT_EQ(bytes(*file), "nosso") << c.relative;
    } else {
      ASSERT_FALSE(file) << c.relative << " read " << bytes(*file);
      EXPECT_EQ(file.error(), c.error) << c.relative;
    }
  }
  for (const char* climb : {"..", "images/../.."}) {
    Result<OpenFolder> folder = open_folder_beneath(held, climb, base);
    ASSERT_FALSE(folder) << climb;
    EXPECT_EQ(folder.error(), os_error_text(EINVAL)) << climb;
  }
}

// Texts kept to a bound: whole when they fit, else cut within the bound at a character's start and marked.
TEST(TextCut, KeptWithinTheBoundAtACharacterAndMarked) {
  struct Case {
    std::string text;
    size_t bytes;
    std::string kept;
  } cases[] = {
      {"abc", 3, "abc"},     {"abcd", 3, "abc…"}, {"", 0, ""},
      {"a", 0, "…"},         {"aç", 2, "a…"},     {"aç", 3, "aç"},  // ç is two bytes
      {"ab€", 4, "ab…"},     {"ab€x", 5, "ab€…"},                   // € is three
  };
  for (const Case& c : cases) {
    std::string cut = c.text;
    cut_text(cut, c.bytes);
    EXPECT_EQ(cut, c.kept) << c.text << " at " << c.bytes;
    EXPECT_EQ(cut_copy(c.text, c.bytes), c.kept) << c.text << " at " << c.bytes;
  }
}
