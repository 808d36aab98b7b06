// The events the hub broadcasts: their text, their timestamps and the offer of a finished text.

#include "bridge/hub/hub_events.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

// Publishes events through a hub on a FakeClock and compares the JSON text a listener receives.
// The fixture's listener subscribes during construction, after the hub it depends on, so it sees
// everything a test publishes. Events reach it either straight from publish_bridge_event() or
// through deliver_to_extension(), which first weighs the settings, the last stamp and whether
// anybody listens. The clock starts at 2024-05-06T07:08:09 UTC, and the expected timestamps rest
// on that.
struct HubFixture {
  std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
  std::shared_ptr<BridgeHub> hub = BridgeHub::create(clock);
  BroadcastReceiver listener = hub->events().subscribe();

  std::string next_event() {
    auto received = listener.try_receive();
    return received ? received->text : "<none>";
  }
};

// Leaves every other setting at its default; these two are the switches the delivery tests vary.
AppConfig bridge_settings(bool enabled, bool prefer_insert) {
  AppConfig settings;
  settings.bridge.enabled = enabled;
  settings.cursorIntegration.preferExtensionInsert = prefer_insert;
  return settings;
}

// Checks the 8-4-4-4-12 layout, with dashes at 8, 13, 18 and 23 and nowhere else. Index 14 holds
// the version digit 4, and index 19 the variant, one of 8, 9, a or b. Uppercase hex digits are
// refused.
bool is_lowercase_uuid_v4(const std::string& id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (id[i] == '-')) return false;
    if (!dash && !((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f'))) {
      return false;
    }
  }
  return id[14] == '4' && std::string("89ab").find(id[19]) != std::string::npos;
}

// Byte order puts "B" (0x42) before "a" (0x61), and it also applies to objects inside arrays. "é"
// stays as UTF-8 and is not turned into an escape.
TEST(HubEvents, KeysInByteOrderAtEveryLevel) {
  const nlohmann::json data =
      nlohmann::json::parse(R"({"z":1,"B":{"y":true,"a":[{"k":1,"b":2}]},"a":"é"})");
  EXPECT_EQ(
      hub_event_text("transcript_ready", data, "2024-05-06T07:08:09+00:00"),
      R"({"data":{"B":{"a":[{"b":2,"k":1}],"y":true},"a":"é","z":1},"ts":"2024-05-06T07:08:09+00:00","type":"transcript_ready"})");
}

// The fraction has 0, 3, 6 or 9 digits, the fewest that lose nothing: 250 ms fits in three, while
// 1.5 ms needs six and becomes .001500.
TEST(HubEvents, TimestampTexts) {
  struct Row {
    const char* name;
    std::chrono::nanoseconds after_whole_second;
    const char* ts;
  };
  const Row rows[] = {
      {"whole second", 0ns, "2024-05-06T07:08:09+00:00"},
      {"1.5 ms", 1500us, "2024-05-06T07:08:09.001500+00:00"},
      {"250 ms", 250ms, "2024-05-06T07:08:09.250+00:00"},
      {"7 ns", 7ns, "2024-05-06T07:08:09.000000007+00:00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HubFixture f;
    f.clock->advance(row.after_whole_second);
    publish_bridge_event(*f.hub, kRecordingStartedEvent, nlohmann::json::object());
    EXPECT_EQ(f.next_event(),
              std::string(R"({"data":{},"ts":")") + row.ts + R"(","type":"recording_started"})");
  }
}

TEST(HubEvents, PublishingWithoutListenersDropsTheEvent) {
  // Built by hand because HubFixture would already have a listener subscribed.
  auto clock = std::make_shared<test::FakeClock>();
  auto hub = BridgeHub::create(clock);
  publish_bridge_event(*hub, kRecordingStartedEvent, nlohmann::json::object());
  BroadcastReceiver late = hub->events().subscribe();
  EXPECT_FALSE(late.try_receive());
}

// The same record in two key orders: the reply text keeps id, text, target, while the event data
// is a nlohmann::json object, which sorts its keys and so gives id, target, text.
TEST(TranscriptReady, TwoForms) {
  const TranscriptReady record{"3364504a-dbcc-4d2a-9223-b557f6788676", "Hello \"world\"",
                               "composer"};
  const TranscriptReadyForms forms = serialize_transcript_ready(record);
  EXPECT_EQ(
      forms.reply_text,
      R"({"id":"3364504a-dbcc-4d2a-9223-b557f6788676","text":"Hello \"world\"","target":"composer"})");
  EXPECT_EQ(
      forms.event_data.dump(),
      R"({"id":"3364504a-dbcc-4d2a-9223-b557f6788676","target":"composer","text":"Hello \"world\""})");
}

// Each failing row breaks just one condition, so every condition is shown to be needed by itself.
TEST(DeliverToExtension, OnlyWhenEnabledPreferredAndConnected) {
  struct Row {
    const char* name;
    bool enabled;
    bool prefer_insert;
    std::optional<std::chrono::milliseconds> seen_ago;
    bool delivered;
  };
  const Row rows[] = {
      {"connected", true, true, 44900ms, true},
      {"bridge off", false, true, 1s, false},
      {"extension insert not preferred", true, false, 1s, false},
      {"last seen 45 s ago", true, true, 45s, false},
      {"never seen", true, true, std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HubFixture f;
    // Without a value the hub is never stamped, which differs from a stamp that has grown too old.
    if (row.seen_ago) {
      f.hub->stamp_last_seen();
      f.clock->advance(*row.seen_ago);
    }
    EXPECT_EQ(deliver_to_extension(*f.hub, "text", bridge_settings(row.enabled, row.prefer_insert)),
              row.delivered);
    // The return value and the event must agree: a refused delivery may not leave an event behind.
    EXPECT_EQ(f.listener.try_receive().has_value(), row.delivered);
  }
}

TEST(DeliverToExtension, TargetsTheFocusOrTheEditorWithAFreshId) {
  HubFixture f;
  f.hub->stamp_last_seen();
  const AppConfig settings = bridge_settings(true, true);

  // No context is set yet, so the target falls back to "editor"; the second delivery takes
  // "terminal" from the context set in between.
  ASSERT_TRUE(deliver_to_extension(*f.hub, "first", settings));
  f.hub->set_context({"terminal", std::nullopt, std::nullopt});
  ASSERT_TRUE(deliver_to_extension(*f.hub, "second", settings));

  // Read in the order sent, so the first parse belongs to "first". The clock never moved, hence
  // the unchanged start time in ts.
  const auto first = nlohmann::json::parse(f.next_event());
  const auto second = nlohmann::json::parse(f.next_event());
  EXPECT_EQ(first["type"], "transcript_ready");
  EXPECT_EQ(first["ts"], "2024-05-06T07:08:09+00:00");
  EXPECT_EQ(first["data"]["target"], "editor");
  EXPECT_EQ(first["data"]["text"], "first");
  EXPECT_EQ(second["data"]["target"], "terminal");
  const std::string id1 = first["data"]["id"], id2 = second["data"]["id"];
  EXPECT_TRUE(is_lowercase_uuid_v4(id1)) << id1;
  EXPECT_NE(id1, id2);
}

// Seen a moment ago (an MCP request, say) but with no /events listener: nobody would get the
// text, so it is not counted as delivered and the caller pastes it.
TEST(DeliverToExtension, FalseWithNobodyListening) {
  auto clock = std::make_shared<test::FakeClock>();
  auto hub = BridgeHub::create(clock);
  hub->stamp_last_seen();
  // Shows that the connection condition holds, so the refusal below can only come from the missing
  // listener.
  ASSERT_TRUE(hub->extension_connected());
  EXPECT_FALSE(deliver_to_extension(*hub, "to nobody", bridge_settings(true, true)));
  // A listener that subscribes afterwards does not get it either.
  auto late = hub->events().subscribe();
  EXPECT_FALSE(late.try_receive());
}

}  // namespace
}  // namespace vo
