/*
 * Binds the settings records to the table-driven JSON reader and writer: each `RecordFields` table
 * gives a record's error name, keys and field order, and nested records are found through their
 * own tables. Config text is parsed and read with positions for its messages, while already parsed
 * values are first converted to `json::Value` and read without them. Both routes end in
 * `read_record`, which stops at the first failure, so callers get a whole record or an error text.
 * Writing runs the same tables in the other direction.
 */
#include "settings/settings_json.h"

#include <nlohmann/json.hpp>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "settings/record_json.h"

namespace vo::record_json {

using enum Presence;

// Every shortcut is required whenever a `hotkeys` value is read; the defaults apply only when the
// whole member is missing from the settings.
template <>
struct RecordFields<Hotkeys> {
  static constexpr std::string_view name = "struct Hotkeys";
  // With four required fields, `{}` fails with "missing field `pushToTalk`", and an array of three
  // fails with "invalid length 3, expected struct Hotkeys with 4 elements".
  static constexpr FieldRule<Hotkeys> fields[] = {
      field<&Hotkeys::pushToTalk>("pushToTalk", Required),
      field<&Hotkeys::handsFree>("handsFree", Required),
      field<&Hotkeys::pasteLast>("pasteLast", Required),
      field<&Hotkeys::cancel>("cancel", Required),
  };
};

// No field is required, so `{}` and `[]` are both accepted. Reading starts from a fresh
// BridgeConfig, so an object with only `port` leaves the other two at that type's own defaults.
template <>
struct RecordFields<BridgeConfig> {
  static constexpr std::string_view name = "struct BridgeConfig";
  static constexpr FieldRule<BridgeConfig> fields[] = {
      field<&BridgeConfig::enabled>("enabled"),
      field<&BridgeConfig::port>("port"),
      field<&BridgeConfig::token>("token"),
  };
};

template <>
struct RecordFields<CursorIntegrationConfig> {
  static constexpr std::string_view name = "struct CursorIntegrationConfig";
  // In array form a single element sets `preferExtensionInsert` and the other two keep their
  // defaults, so reordering these lines changes what such an array means.
  static constexpr FieldRule<CursorIntegrationConfig> fields[] = {
      field<&CursorIntegrationConfig::preferExtensionInsert>("preferExtensionInsert"),
      field<&CursorIntegrationConfig::chatPolishInProgrammer>("chatPolishInProgrammer"),
      field<&CursorIntegrationConfig::terminalTrailingNewline>("terminalTrailingNewline"),
  };
};

// One entry without `term` fails the read of the whole vocabulary, and with it the whole settings
// record; entries are not skipped one by one.
template <>
struct RecordFields<VocabEntry> {
  static constexpr std::string_view name = "struct VocabEntry";
  static constexpr FieldRule<VocabEntry> fields[] = {
      field<&VocabEntry::term>("term", Required),
      field<&VocabEntry::misspellings>("misspellings"),
      field<&VocabEntry::addedAt>("addedAt"),
  };
};

// A default-constructed AppConfig is `default_config()`, so fields not read keep their defaults.
template <>
struct RecordFields<AppConfig> {
  static constexpr std::string_view name = "struct AppConfig";
  // Table order is both the order written and the element number in array form: a field inserted
  // in the middle shifts every later element, one added at the end does not. A key renamed here
  // makes the old key in existing files unknown, so its value is silently skipped and the default
  // used.
  static constexpr FieldRule<AppConfig> fields[] = {
      field<&AppConfig::apiKey>("apiKey"),
      field<&AppConfig::model>("model"),
      field<&AppConfig::language>("language"),
      field<&AppConfig::vocabPrompt>("vocabPrompt"),
      field<&AppConfig::vocab>("vocab"),
      field<&AppConfig::hotkeys>("hotkeys"),
      field<&AppConfig::launchAtLogin>("launchAtLogin"),
      field<&AppConfig::soundEffects>("soundEffects"),
      field<&AppConfig::autoPaste>("autoPaste"),
      field<&AppConfig::restoreClipboard>("restoreClipboard"),
      field<&AppConfig::minRecordingMs>("minRecordingMs"),
      field<&AppConfig::maxRecordingMs>("maxRecordingMs"),
      field<&AppConfig::keepAudio>("keepAudio"),
      field<&AppConfig::audioRetentionDays>("audioRetentionDays"),
      field<&AppConfig::fillerCleanup>("fillerCleanup"),
      field<&AppConfig::muteMediaWhileRecording>("muteMediaWhileRecording"),
      field<&AppConfig::usageProfile>("usageProfile"),
      field<&AppConfig::vocabInPrompt>("vocabInPrompt"),
      field<&AppConfig::migratedSttVocabPromptOff>("migratedSttVocabPromptOff"),
      field<&AppConfig::migratedToxicVocabPurgeV1>("migratedToxicVocabPurgeV1"),
      field<&AppConfig::aiPolish>("aiPolish"),
      field<&AppConfig::autoLearnVocab>("autoLearnVocab"),
      field<&AppConfig::devVocabSeedImported>("devVocabSeedImported"),
      field<&AppConfig::generalVocabSeedImported>("generalVocabSeedImported"),
      field<&AppConfig::writerVocabSeedImported>("writerVocabSeedImported"),
      field<&AppConfig::chatVocabSeedImported>("chatVocabSeedImported"),
      field<&AppConfig::spokenSymbols>("spokenSymbols"),
      field<&AppConfig::inputDevice>("inputDevice"),
      field<&AppConfig::bridge>("bridge"),
      field<&AppConfig::cursorIntegration>("cursorIntegration"),
      field<&AppConfig::onboardingCompletedAt>("onboardingCompletedAt"),
  };
};

}  // namespace vo::record_json

namespace vo {
namespace {

// Editors on some systems put a byte-order mark in front of the text; it is not part of the JSON.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The empty ReadSource leaves messages without a place and selects the length error for surplus
// elements: 32 elements against the 31 fields give "invalid length 32, expected fewer elements in
// array".
Result<AppConfig> read_parsed(const json::Value& value) {
  return record_json::read_record<AppConfig>(value, record_json::ReadSource{});
}

// Builds the same message `read_record` gives for a value that is neither object nor array, so a
// refusal reads alike whichever function made it.
Result<AppConfig> refuse_kind(const json::Value& value) {
  return fail(record_json::invalid_type(value, record_json::RecordFields<AppConfig>::name));
}

// The record's type picks the `write_value` overload, which then descends into nested records and
// lists through their own overloads.
std::string serialize(const auto& record, json::Layout layout) {
  json::Writer writer(layout);
  record_json::write_value(writer, record);
  return writer.take();
}

}  // namespace

Result<AppConfig> read_settings_json(std::string_view text) {
  if (text.starts_with(kUtf8ByteOrderMark)) text.remove_prefix(kUtf8ByteOrderMark.size());
  auto value = json::parse(text);
  if (!value) return fail(std::move(value.error()));
  // Offsets in the parsed value count from the start of the view given to the parser, so this must
  // be the same view, with the mark already removed; the original text would shift places by three
  // bytes.
  return record_json::read_record<AppConfig>(*value, record_json::ReadSource{text});
}

Result<AppConfig> read_settings_value(const nlohmann::json& value) {
  auto converted = json::from_parsed(value);
  if (!converted) return fail(std::move(converted.error()));
  // Object and array are both accepted here, as `read_record` chooses the form by kind.
  return read_parsed(*converted);
}

Result<AppConfig> read_settings_content(const nlohmann::json& members) {
  auto converted = json::from_parsed(members);
  if (!converted) return fail(std::move(converted.error()));
  const json::Value& value = *converted;
  // Needed because `read_parsed` would also take an array.
  if (value.kind != json::Kind::Object) return refuse_kind(value);
  return read_parsed(value);
}

Result<AppConfig> read_settings_sequence(const nlohmann::json& elements) {
  auto converted = json::from_parsed(elements);
  if (!converted) return fail(std::move(converted.error()));
  const json::Value& value = *converted;
  // Needed because `read_parsed` would also take an object, `{}` included, and return defaults.
  if (value.kind != json::Kind::Array) return refuse_kind(value);
  return read_parsed(value);
}

// `apiKey` is written as the record holds it; `write_record` clears it in a copy before
// serializing for the file.
std::string serialize_app_config(const AppConfig& config) {
  return serialize(config, json::Layout::Compact);
}

std::string serialize_app_config_pretty(const AppConfig& config) {
  return serialize(config, json::Layout::Pretty);
}

std::string serialize_hotkeys(const Hotkeys& hotkeys) {
  return serialize(hotkeys, json::Layout::Compact);
}

}  // namespace vo
