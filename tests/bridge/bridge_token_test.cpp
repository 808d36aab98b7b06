// The token file: a write killed mid-way leaves ".bridge.token.tmp-XXXXXX" with a whole old token
// in it; the next write removes those, and nothing else.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bridge/bridge_fixture.h"
#include "bridge/bridge_server.h"
#include "support/file_text.h"

namespace vo {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

TEST(BridgeTokenFileTest, LeftoversOfKilledWritesGoAtTheNextWrite) {
  test::BridgeFixture f;
  write_file(f.data / ".bridge.token.tmp-a1B2c3", "vo_00112233445566778899aabbccddeeff");
  write_file(f.data / ".bridge.token.tmp-Zz9900", "vo_0011");
  write_file(f.data / ".bridge.token.tmp-short", "keep");
  write_file(f.data / ".config.json.tmp-a1B2c3", "keep");

  const std::string token = make_bridge_token();
  ASSERT_TRUE(write_bridge_token(token));

  EXPECT_EQ(read_file(f.data / kBridgeTokenFileName), token);
  EXPECT_FALSE(fs::exists(f.data / ".bridge.token.tmp-a1B2c3"));
  EXPECT_FALSE(fs::exists(f.data / ".bridge.token.tmp-Zz9900"));
  EXPECT_TRUE(fs::exists(f.data / ".bridge.token.tmp-short"));
  EXPECT_TRUE(fs::exists(f.data / ".config.json.tmp-a1B2c3"));
}

}  // namespace
}  // namespace vo
