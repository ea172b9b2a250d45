// The pages' declaration of a slide's fields is written from the native list: a field added, dropped, renamed
// or moved on one side only fails here. With TESSIVO_WRITE_SLIDE_FIELDS=1 the test writes the file instead.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "lib/projection/slide_fields.h"

using namespace tessivo::projection;

namespace {

const std::filesystem::path kPagesFile = std::filesystem::path(TESSIVO_SOURCE_DIR) / "web/projection/slide-fields.ts";

std::string pages_declaration() {
  std::ostringstream ts;
  ts << "// Written from src/lib/projection/slide_fields.h, the one list of a slide's fields: do not edit by hand.\n"
        "// After a change there: TESSIVO_WRITE_SLIDE_FIELDS=1 build/tessivo_tests --gtest_filter='SlideFields.*'\n"
        "// (the same test fails while this file and the list differ).\n"
        "export const SLIDE_FIELDS = [\n";
#define TESSIVO_TS_FIELD(member, key, arg, kind, presence)                                            \
  ts << "  { payload: \"" << key << "\", argument: "                                                    \
     << (slide_field::presence::argument ? std::string("\"") + arg + "\"" : std::string("null")) \
     << ", kind: \"" #kind "\", presence: \"" #presence "\" },\n";
  TESSIVO_SLIDE_FIELDS(TESSIVO_TS_FIELD)
#undef TESSIVO_TS_FIELD
  ts << "] as const;\n";
  return ts.str();
}

}  // namespace

TEST(SlideFields, PagesDeclarationIsWrittenFromTheNativeList) {
  const std::string expected = pages_declaration();
  if (const char* write = std::getenv("TESSIVO_WRITE_SLIDE_FIELDS"); write && std::string(write) == "1") {
    std::ofstream(kPagesFile, std::ios::binary) << expected;
  }
  std::ifstream in(kPagesFile, std::ios::binary);
  ASSERT_TRUE(in) << kPagesFile;
  const std::string found((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(found, expected) << kPagesFile << " differs from src/lib/projection/slide_fields.h; write it again with "
                             << "TESSIVO_WRITE_SLIDE_FIELDS=1 build/tessivo_tests --gtest_filter='SlideFields.*'";
}
