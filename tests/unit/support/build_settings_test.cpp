/*
 * Checks values fixed when the program is built: the timestamp handed to webhooks must be
 * plausible, and the connectivity address must name a public host.
 */
#include "support/build_settings.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "telemetry/webhook.h"

using namespace tessivo;

TEST(BuildSettings, WebhooksCarryTheBuildTime) {
  const auto built = webhook_settings().build_timestamp;
  ASSERT_TRUE(built.has_value()) << "the build knows when it was made";
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_GT(*built, 1704067200u);  // 2024-01-01
  EXPECT_LE(*built, static_cast<uint64_t>(now));
}

TEST(BuildSettings, ProductProbeIsAPublicHttpsEndpoint) {
  // A placeholder host never answers, so the shipped program would always say "offline".
  const std::string url = TESSIVO_PRODUCT_CONNECTIVITY_URL;
  ASSERT_TRUE(url.starts_with("https://")) << url;
  ASSERT_TRUE(url.ends_with("/generate_204")) << url;
  const std::string host = url.substr(8, url.find('/', 8) - 8);
  for (const char* reserved : {".example", ".invalid", ".test", ".localhost", ".local"})
    EXPECT_FALSE(host.ends_with(reserved)) << host;
  EXPECT_NE(host, "localhost");
  EXPECT_EQ(host.find_first_not_of("0123456789.:[]"), 0u) << "a name, not an address: " << host;
}
