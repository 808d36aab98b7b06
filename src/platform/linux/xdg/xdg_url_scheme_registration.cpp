/*
 * Makes this program the default handler of a URL scheme, using a desktop entry and the user's
 * list of defaults. Registration compares the entry on disk with freshly built text, replaces it
 * if they differ, then checks whether the list still names it as the default; xdg-mime runs unless
 * both checks pass. The object remembers nothing between calls, so the files alone decide what is
 * done.
 */
#include "platform/linux/xdg/xdg_url_scheme_registration.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "common/atomic_file.h"
#include "platform/linux/process/bounded_program.h"
#include "platform/linux/xdg/desktop_entry.h"
#include "platform/linux/xdg/xdg_known_folders.h"

namespace vo {

namespace {

// Applies to each helper separately; a registration that runs both in turn may wait about 20
// seconds.
constexpr std::chrono::seconds kHelperLimit{10};

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A trailing carriage return goes too, so lines ending in CRLF still compare equal.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

std::optional<std::filesystem::path> xdg_applications_folder(const Environment& environment) {
  auto folder = xdg_data_home(environment);
  if (!folder) return std::nullopt;
  return *folder / "applications";
}

std::optional<std::filesystem::path> xdg_mimeapps_list(const Environment& environment) {
  auto folder = xdg_config_home(environment);
  if (!folder) return std::nullopt;
  return *folder / "mimeapps.list";
}

bool mimeapps_default_is(std::string_view mimeapps, std::string_view mime_type,
                         std::string_view entry) {
  bool in_defaults = false;
  std::size_t start = 0;
  // Ends after a last line without a newline: for a text of 10 characters, end is 10 and start
  // becomes 11.
  while (start <= mimeapps.size()) {
    std::size_t end = mimeapps.find('\n', start);
    if (end == std::string_view::npos) end = mimeapps.size();
    const std::string_view line = trim(mimeapps.substr(start, end - start));
    start = end + 1;
    if (line.starts_with('[')) {
      // Any other group header clears the flag, so the same key in another group is not taken for
      // the default.
      in_defaults = line == "[Default Applications]";
      continue;
    }
    if (!in_defaults) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || trim(line.substr(0, equals)) != mime_type) continue;
    std::string_view handlers = trim(line.substr(equals + 1));
    // The first matching key decides. For a.desktop;b.desktop; only a.desktop matches; without a
    // semicolon, find gives npos and the whole value is compared.
    return handlers.substr(0, handlers.find(';')) == entry;
  }
  return false;
}

XdgUrlSchemeRegistration::XdgUrlSchemeRegistration(
    std::optional<std::filesystem::path> applications_folder,
    std::optional<std::filesystem::path> mimeapps_list, std::filesystem::path executable,
    std::string entry_name)
    : applications_folder_(std::move(applications_folder)),
      mimeapps_list_(std::move(mimeapps_list)),
      executable_(std::move(executable)),
      entry_name_(std::move(entry_name)) {}

// The %u is added outside desktop_exec_argument, which would double its percent sign and turn the
// field code into plain text.
std::string XdgUrlSchemeRegistration::entry_text(std::string_view scheme) const {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Velmora Ondrel\n"
      "Comment=Push-to-talk dictation\n"
      "Exec={} %u\n"
      "Terminal=false\n"
      "NoDisplay=true\n"
      "MimeType=x-scheme-handler/{};\n",
      desktop_exec_argument(executable_.string()), desktop_string_value(scheme));
}

Status XdgUrlSchemeRegistration::register_scheme(std::string_view scheme) {
  if (!applications_folder_) {
    return fail(
        "Could not find the applications folder (neither XDG_DATA_HOME nor HOME is set, and the "
        "account has no home folder)");
  }
  const auto entry_path = *applications_folder_ / entry_name_;
  const std::string text = entry_text(scheme);
  const std::string mime_type = fmt::format("x-scheme-handler/{}", scheme);

  // A file that cannot be opened gives nullopt, which never equals the text, so a missing entry
  // gets written.
  const bool entry_current = read_text(entry_path) == text;
  if (!entry_current) {
    std::error_code error;
    std::filesystem::create_directories(*applications_folder_, error);
    if (error) {
      return fail(
          fmt::format("Could not create {}: {}", applications_folder_->string(), error.message()));
    }
    using std::filesystem::perms;
    auto written = replace_file_atomically(
        entry_path, text,
        perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    if (!written) return written;
    // Refreshes the MIME cache of the folder where the tool exists; xdg-mime does not need it.
    (void)run_bounded_program({"update-desktop-database", applications_folder_->string()},
                              kHelperLimit);
  }

  const auto mimeapps = mimeapps_list_ ? read_text(*mimeapps_list_) : std::nullopt;
  // After a rewrite xdg-mime runs even if the list already names the entry; it also runs when the
  // list cannot be read.
  if (entry_current && mimeapps && mimeapps_default_is(*mimeapps, mime_type, entry_name_)) {
    return ok();
  }
  // If this fails, the new entry stays on disk; a later call finds it current but, with the
  // default still not set, tries again.
  auto status = run_bounded_program({"xdg-mime", "default", entry_name_, mime_type}, kHelperLimit);
  if (!status) return fail(status.error());
  if (*status != 0) return fail(fmt::format("xdg-mime failed with exit status {}", *status));
  return ok();
}

}  // namespace vo
