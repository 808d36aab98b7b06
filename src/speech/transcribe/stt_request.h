#pragma once
// Building one transcription request: the guards on key and size, then the multipart form, the
// headers and the time limit. Separate from sending so that tests can read what would be sent.

#include <string>

#include "common/result.h"
#include "net/http_client.h"
#include "speech/transcribe/stt.h"

namespace vo {

// The guards that fail before anything else happens: a blank key, a key that cannot go into a
// header, too few or too many audio bytes. Gives the Authorization header line.
Result<std::string> check_transcription_guards(const TranscriptionRequest& request);

struct PreparedTranscription {
  HttpRequest http;  // its file part borrows the request's audio bytes
  bool streamed = false;
  std::string language;        // as sent and logged
  std::string trimmed_prompt;  // for the no-speech filter
};

// The form, in this order: file, model, language, temperature, then stream=true or
// response_format=verbose_json, then the prompt unless it is blank. Fails with "Multipart error:
// {}" when the MIME type is not a valid media type.
Result<PreparedTranscription> build_transcription_request(const TranscriptionRequest& request,
                                                          std::string authorization_header);

}  // namespace vo
