#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "common/uuid.h"
#include "platform/linux/secrets/libsecret_store.h"
#include "support/temp_dir.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

// Tests share one keyring: every test uses a service and user name of its own.
std::string unique_name(std::string_view prefix) {
  return std::string(prefix) + "-" + new_uuid_v4().simple();
}

bool keyring_expected() {
  const char* services = std::getenv("VO_TEST_SERVICES");
  const char* ci = std::getenv("CI");
  return (services != nullptr && std::string(services) == "1") ||
         (ci != nullptr && std::string(ci) == "true");
}

#define REQUIRE_KEYRING()                                                                  \
  if (!keyring_expected()) {                                                               \
    GTEST_SKIP() << "needs the D-Bus session with gnome-keyring of scripts/with-services"; \
  }

TEST(LibsecretStoreTest, StoresReplacesAndRemovesAnEntry) {
  REQUIRE_KEYRING();
  LibsecretStore store(10s);
  const std::string service = unique_name("org.velmoracorp.velmora-ondrel.test");
  const std::string user = unique_name("user");

  auto missing = store.get(service, user);
  ASSERT_TRUE(missing.has_value()) << missing.error().message;
  EXPECT_EQ(*missing, std::nullopt);

  ASSERT_TRUE(store.set(service, user, "sk-first"));
  ASSERT_TRUE(store.set(service, user, "sk-second \u00e9\u20ac"));
  auto found = store.get(service, user);
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_EQ(*found, "sk-second \u00e9\u20ac");

  // Another user name of the same service is another entry.
  auto other = store.get(service, unique_name("user"));
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(*other, std::nullopt);

  ASSERT_TRUE(store.remove(service, user));
  auto removed = store.get(service, user);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(*removed, std::nullopt);
  EXPECT_TRUE(store.remove(service, user)) << "removing a missing entry succeeds";
}

// Runs in a child process: it points the session bus elsewhere, which the GLib bus singleton of
// this process must not see. Exit code 0 when every call failed as unavailable.
[[noreturn]] void expect_all_unavailable(const std::string& bus_address,
                                         std::chrono::milliseconds limit,
                                         std::chrono::milliseconds max_elapsed) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_address.c_str(), 1);
  ::unsetenv("DISPLAY");
  LibsecretStore store(limit);
  int faults = 0;
  auto check = [&](const auto& result, const char* what) {
    if (result.has_value()) {
      std::fprintf(stderr, "%s succeeded\n", what);
      ++faults;
    } else if (result.error().failure != SecretStoreFailure::unavailable) {
      std::fprintf(stderr, "%s: %s\n", what, result.error().message.c_str());
      ++faults;
    }
  };
  const auto started = std::chrono::steady_clock::now();
  check(store.get("org.velmoracorp.velmora-ondrel", "probe"), "get");
  check(store.set("org.velmoracorp.velmora-ondrel", "probe", "sk-x"), "set");
  check(store.remove("org.velmoracorp.velmora-ondrel", "probe"), "remove");
  if (std::chrono::steady_clock::now() - started > max_elapsed) {
    std::fprintf(stderr, "took too long\n");
    ++faults;
  }
  std::_Exit(faults == 0 ? 0 : 1);
}

TEST(LibsecretStoreTest, NoSessionBusMeansUnavailable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempDir temp;
  const std::string address = "unix:path=" + (temp / "no-bus").string();
  EXPECT_EXIT(expect_all_unavailable(address, 5s, 10s), ::testing::ExitedWithCode(0), "");
}

TEST(LibsecretStoreTest, AServiceThatNeverAnswersIsCutOffByTheTimeLimit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A socket that takes connections (the kernel queues them) but never says a word, like a
  // hung bus or service.
  test::TempDir temp;
  const std::string socket_path = (temp / "mute-bus").string();
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 16), 0);

  // Three calls of 300 ms each; without the watchdog each would wait far longer.
  EXPECT_EXIT(expect_all_unavailable("unix:path=" + socket_path, 300ms, 5s),
              ::testing::ExitedWithCode(0), "");
  ::close(listener);
}

}  // namespace
}  // namespace vo
