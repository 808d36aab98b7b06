#pragma once
// The page's "Common terms pack" (web/src/profiles/termPacks.ts), which the default profile
// loads into the vocabulary on first start: what a new user's dictations are corrected against.

#include <vector>

#include "settings/app_config.h"

namespace vo::test {

inline std::vector<VocabEntry> common_terms_pack() {
  return {
      VocabEntry::make("Velmora Ondrel", {}),
      VocabEntry::make("Velmora", {}),
      VocabEntry::make("Gmail", {"g mail", "gee mail"}),
      VocabEntry::make("Outlook", {"out look"}),
      VocabEntry::make("Google", {"goggle"}),
      VocabEntry::make("Microsoft", {"micro soft"}),
      VocabEntry::make("Zoom", {"zune"}),
      VocabEntry::make("Teams", {"team's"}),
      VocabEntry::make("LinkedIn", {"linked in", "link din"}),
      VocabEntry::make("WhatsApp", {"what's app", "whats app"}),
      VocabEntry::make("PDF", {"P D F", "pee dee eff"}),
      VocabEntry::make("URL", {"U R L", "you are el"}),
      VocabEntry::make("API", {"A P I", "a p i"}),
      VocabEntry::make("email", {"e mail", "e-mail"}),
      VocabEntry::make("Monday", {"mon day"}),
      VocabEntry::make("Tuesday", {"tues day"}),
      VocabEntry::make("Wednesday", {"weds day"}),
      VocabEntry::make("Thursday", {"thurs day"}),
      VocabEntry::make("Friday", {"fri day"}),
      VocabEntry::make("Paystack", {"pay stack"}),
      VocabEntry::make("GitHub", {"git hub", "git-up"}),
      VocabEntry::make("Notion", {"no shun"}),
  };
}

}  // namespace vo::test
