#pragma once
// The settings record: every user setting of the program, stored as config.json (the API key
// apart, which lives in the credential store). Plain values: copying a record copies everything.
// Fields are declared in the order in which they are written and read as an array.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vo {

struct Hotkeys {
  std::string pushToTalk;
  std::string handsFree;
  std::string pasteLast;
  std::string cancel;

  bool operator==(const Hotkeys&) const = default;
};

struct BridgeConfig {
  bool enabled = false;
  std::uint16_t port = 47831;
  std::string token;

  bool operator==(const BridgeConfig&) const = default;
};

struct CursorIntegrationConfig {
  bool preferExtensionInsert = true;
  bool chatPolishInProgrammer = false;
  bool terminalTrailingNewline = false;

  bool operator==(const CursorIntegrationConfig&) const = default;
};

struct VocabEntry {
  std::string term;
  std::vector<std::string> misspellings;
  std::int64_t addedAt = 0;  // milliseconds since the Unix epoch

  // Keeps the term as given; addedAt is `now` (0 when the clock reads before 1970).
  static VocabEntry make(
      std::string term, std::vector<std::string> misspellings,
      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

  bool operator==(const VocabEntry&) const = default;
};

inline Hotkeys default_hotkeys() {
  return {"Ctrl+Win", "Ctrl+Win+Space", "Shift+Alt+Z", "Escape"};
}
inline std::string default_usage_profile() {
  return "balanced";
}

struct AppConfig {
  std::string apiKey;
  std::string model = "gpt-4o-mini-transcribe";
  std::string language = "en";
  std::string vocabPrompt;
  std::vector<VocabEntry> vocab;
  Hotkeys hotkeys = default_hotkeys();
  bool launchAtLogin = true;
  bool soundEffects = true;
  bool autoPaste = true;
  bool restoreClipboard = true;
  std::uint64_t minRecordingMs = 400;
  std::uint64_t maxRecordingMs = 600000;
  bool keepAudio = true;
  std::uint64_t audioRetentionDays = 2;
  bool fillerCleanup = true;
  bool muteMediaWhileRecording = false;
  std::string usageProfile = default_usage_profile();
  bool vocabInPrompt = false;
  bool migratedSttVocabPromptOff = true;
  bool migratedToxicVocabPurgeV1 = true;
  bool aiPolish = false;
  bool autoLearnVocab = false;
  bool devVocabSeedImported = false;
  bool generalVocabSeedImported = false;
  bool writerVocabSeedImported = false;
  bool chatVocabSeedImported = false;
  bool spokenSymbols = false;
  std::string inputDevice;
  BridgeConfig bridge;
  CursorIntegrationConfig cursorIntegration;
  std::optional<std::string> onboardingCompletedAt;

  // An independent deep copy; the record is a plain value, so this is its copy.
  AppConfig clone() const { return *this; }

  bool operator==(const AppConfig&) const = default;
};

inline AppConfig default_config() {
  return AppConfig{};
}

}  // namespace vo
