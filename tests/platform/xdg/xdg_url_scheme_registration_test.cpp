/*
 * Tests registering a URL scheme in three layers: reading the default handler out of mimeapps.list
 * text, building the desktop entry, and a full registration through xdg-mime. The first two work
 * on plain strings and touch no files. The last one changes the default applications of the home
 * it runs in, so it is skipped unless the environment allows it and the tool is present.
 */
#include "platform/linux/xdg/xdg_url_scheme_registration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/linux/process/process_environment.h"
#include "support/child_process.h"
#include "support/fake_environment.h"
#include "support/temp_dir.h"

namespace vo::test {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(MimeappsDefault, NamesTheEntryOnlyWhenItIsTheFirstDefaultOfTheType) {
  constexpr std::string_view kType = "x-scheme-handler/velmora-ondrel";
  constexpr std::string_view kEntry = "org.velmoracorp.velmora-ondrel.desktop";
  // An entry counts only in the `[Default Applications]` group, under the exact type, and in first
  // place. Spaces around `=`, a trailing semicolon and a CRLF line end make no difference. A
  // second place in the list, another type, or the same line in the added or removed associations
  // gives false.
  const std::vector<std::pair<std::string, bool>> cases{
      {"", false},
      {"[Default Applications]\nx-scheme-handler/velmora-ondrel=org.velmoracorp.velmora-ondrel."
       "desktop\n",
       true},
      {"[Default Applications]\nx-scheme-handler/velmora-ondrel = "
       "org.velmoracorp.velmora-ondrel.desktop;other.desktop;\r\n",
       true},
      {"[Default Applications]\nx-scheme-handler/velmora-ondrel=other.desktop;"
       "org.velmoracorp.velmora-ondrel.desktop;\n",
       false},
      {"[Added Associations]\nx-scheme-handler/velmora-ondrel=org.velmoracorp.velmora-ondrel."
       "desktop;\n",
       false},
      {"[Default Applications]\nx-scheme-handler/http=org.velmoracorp.velmora-ondrel.desktop\n",
       false},
      {"[Default Applications]\ntext/plain=a.desktop\n[Removed Associations]\n"
       "x-scheme-handler/velmora-ondrel=org.velmoracorp.velmora-ondrel.desktop\n",
       false},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(mimeapps_default_is(text, kType, kEntry), expected) << text;
  }
}

TEST(XdgUrlSchemeRegistration, TheEntryStartsTheProgramWithTheLink) {
  // Building the text needs neither folder, so both are left out. The path has a space to show
  // that it is quoted while `%u` stays outside the quotes.
  XdgUrlSchemeRegistration registration(std::nullopt, std::nullopt, "/opt/My Apps/velmora-ondrel");
  EXPECT_EQ(registration.entry_text("velmora-ondrel"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Velmora Ondrel\n"
            "Comment=Push-to-talk dictation\n"
            "Exec=\"/opt/My Apps/velmora-ondrel\" %u\n"
            "Terminal=false\n"
            "NoDisplay=true\n"
            "MimeType=x-scheme-handler/velmora-ondrel;\n");
}

TEST(XdgUrlSchemeRegistration, WithoutAnApplicationsFolderRegisteringFailsWithTheReason) {
  XdgUrlSchemeRegistration nowhere(std::nullopt, std::nullopt, "/usr/bin/velmora-ondrel");
  auto registered = nowhere.register_scheme("velmora-ondrel");
  ASSERT_FALSE(registered);
  EXPECT_NE(registered.error().find("Could not find the applications folder"), std::string::npos);
}

// xdg-mime writes the user's own mimeapps.list, so this runs only in the private home of
// scripts/with-services.
TEST(XdgUrlSchemeRegistration, RegistersTheDefaultHandlerWithXdgMime) {
  // Any value other than `1` skips the test as well, so a variable set to 0 or left empty cannot
  // start it.
  const char* services = std::getenv("VO_TEST_SERVICES");
  if (services == nullptr || std::string(services) != "1") {
    GTEST_SKIP() << "changes the user's default applications: run inside scripts/with-services";
  }
  if (!program_available("xdg-mime")) GTEST_SKIP() << "xdg-mime is missing (package xdg-utils)";
  ProcessEnvironment environment;
  const auto applications = xdg_applications_folder(environment);
  const auto mimeapps = xdg_mimeapps_list(environment);
  // Both are dereferenced below, so a home without these folders has to stop the test here.
  ASSERT_TRUE(applications && mimeapps);
  // A scheme of this test's own, so the program's registration in the same home is untouched.
  const std::string scheme = "velmora-ondrel-test-" + std::to_string(::getpid());
  const std::string entry = scheme + ".desktop";
  // The entry's file name is passed in to match the test's own scheme. Without it the registration
  // would not use the file that is checked and removed below.
  XdgUrlSchemeRegistration registration(applications, mimeapps, "/opt/vo test/velmora-ondrel",
                                        entry);
  ASSERT_TRUE(registration.register_scheme(scheme));

  EXPECT_EQ(read_file(*applications / entry), registration.entry_text(scheme));
  EXPECT_TRUE(mimeapps_default_is(read_file(*mimeapps), "x-scheme-handler/" + scheme, entry));
  // Asks xdg-mime itself, so the result does not rest only on our own reading of mimeapps.list. It
  // prints the entry name followed by a newline.
  auto answer = run_program({"xdg-mime", "query", "default", "x-scheme-handler/" + scheme});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->output, entry + "\n");
  // Registering again changes nothing.
  ASSERT_TRUE(registration.register_scheme(scheme));
  EXPECT_EQ(read_file(*applications / entry), registration.entry_text(scheme));
  std::filesystem::remove(*applications / entry);
}

}  // namespace
}  // namespace vo::test
