/*
 * Checks a transcription request and turns it into a form ready to send. The guards run first and
 * yield the Authorization line, which the caller hands to the builder. The builder works out the
 * streaming choice, language and trimmed prompt once and returns them with the form, so the code
 * that reads the reply uses the values that were sent.
 */
#include "speech/transcribe/stt_request.h"

#include <fmt/format.h>

#include "common/unicode.h"
#include "net/media_type.h"

namespace vo {
namespace {

FormPart text_part(std::string name, std::string value) {
  FormPart part;
  part.name = std::move(name);
  part.value = std::move(value);
  return part;
}

}  // namespace

Result<std::string> check_transcription_guards(const TranscriptionRequest& request) {
  if (trim_white_space(request.api_key).empty()) return fail(std::string(kApiKeyMissing));
  // The key goes into the header untrimmed, exactly as stored.
  Result<std::string> authorization = bearer_authorization_header(request.api_key);
  // A bad key is reported before the size is looked at, even for an empty recording.
  if (!authorization) return authorization;
  const std::size_t size = request.audio_bytes.size();
  if (size < kMinAudioBytes) return fail(std::string(kRecordingTooShort));
  if (size > kMaxAudioBytes) return fail(std::string(kRecordingTooLarge));
  return authorization;
}

Result<PreparedTranscription> build_transcription_request(const TranscriptionRequest& request,
                                                          std::string authorization_header) {
  PreparedTranscription prepared;
  prepared.streamed = is_streamed_model(request.model);
  if (Status valid = check_media_type(request.audio_mime); !valid) {
    return fail(fmt::format("Multipart error: {}", valid.error()));
  }
  prepared.language = normalize_language(request.language);
  prepared.trimmed_prompt = std::string(trim_white_space(request.prompt));

  FormPart file;
  file.name = "file";
  // Only a view, which spares a copy of up to 25 MB; the caller's audio must stay alive until the
  // request has been sent.
  file.borrowed_value = std::string_view(reinterpret_cast<const char*>(request.audio_bytes.data()),
                                         request.audio_bytes.size());
  file.file_name = std::string(request.audio_file_name);
  file.content_type = std::string(request.audio_mime);
  std::vector<FormPart>& form = prepared.http.form;
  form.push_back(std::move(file));
  form.push_back(text_part("model", std::string(request.model)));
  form.push_back(text_part("language", prepared.language));
  form.push_back(text_part("temperature", "0"));
  // `transcribe_audio` picks its reply reader from the same flag, so the form and the reader have
  // to change together.
  if (prepared.streamed) {
    form.push_back(text_part("stream", "true"));
  } else {
    form.push_back(text_part("response_format", "verbose_json"));
  }
  if (!prepared.trimmed_prompt.empty())
    form.push_back(text_part("prompt", prepared.trimmed_prompt));

  prepared.http.path = std::string(kTranscriptionsPath);
  prepared.http.headers.push_back(std::move(authorization_header));
  prepared.http.time_limit = transcription_time_limit(request.duration_ms);
  return prepared;
}

}  // namespace vo
