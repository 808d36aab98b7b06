#pragma once
// The watchers that follow a delivered dictation for about 45 seconds, looking for the user's
// correction of it: one reads the focused field through the accessibility tree, the other the
// clipboard. When either sees an edited version of the delivered text it learns from it in the
// strict mode, and ends once something was learned.
//
// Each watcher runs on a detached thread of its own and ends by itself; watchers of earlier
// dictations are not stopped. Time comes from the host's clock, so tests run them in virtual
// time.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/accessibility_tree.h"
#include "platform/clock.h"
#include "text/learning/vocab_learning_host.h"

namespace vo {

// What the watchers need beyond learning.
class VocabWatcherHost : public VocabLearningHost {
 public:
  virtual const Clock& clock() const = 0;
  // The desktop's accessibility tree; null when accessibility is off on this desktop.
  virtual AccessibilityTree* accessibility_tree() = 0;
  // The clipboard's text, or "Clipboard read failed: {}".
  virtual Result<std::string> get_clipboard_text() = 0;
};

inline constexpr std::chrono::milliseconds kFieldWatchStartWait{400};
inline constexpr std::chrono::milliseconds kFieldPollWait{400};
inline constexpr int kFieldPolls = 112;
// A changed field text must stay unchanged this long before it is learned from.
inline constexpr std::chrono::milliseconds kFieldSettleTime{1600};
inline constexpr std::chrono::milliseconds kClipboardPollWait{1000};
inline constexpr int kClipboardPolls = 45;
// Parents of the focused element tried for a text.
inline constexpr int kFocusParentLimit = 10;

// Runs `body` on a new detached thread called `name`; the error when it cannot be started.
using WatcherLauncher = std::function<Status(std::string name, std::function<void()> body)>;
Status launch_detached_thread(std::string name, std::function<void()> body);

// Starts the focused-field watcher when the trimmed text has at least 3 bytes, and the
// clipboard watcher too when it has at least 4. A watcher that cannot be started is skipped
// with a log line.
void start_vocab_watchers(std::shared_ptr<VocabWatcherHost> app, std::string text,
                          const WatcherLauncher& launch = launch_detached_thread);

// The watcher bodies; each returns when its watch ends.
void watch_focused_field_for_edits(VocabWatcherHost& app, std::string delivered);
void watch_clipboard_for_edits(VocabWatcherHost& app, std::string delivered);

// What one reading of the focused field shows, compared with the delivered text.
enum class FieldReading {
  Unchanged,  // the delivered text itself, white space at the ends aside
  Unrelated,  // not an edit of it, but long enough to be the same field in another state
  Left,       // not an edit and shorter than a third of it: the user moved on
  Edited,     // an edited version
};
std::string_view field_reading_name(FieldReading reading);
FieldReading classify_field_text(std::string_view delivered, std::string_view current);

// The text of the focused element, or of the nearest element around it that has one.
std::optional<std::string> read_focused_text(AccessibilityTree& tree);
// The element's editable value, else its whole text, else its visible texts joined by line
// feeds; none when all are blank.
std::optional<std::string> read_element_value(const AccessibleElement& element);

}  // namespace vo
