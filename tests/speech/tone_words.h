#pragma once
// Spoken words for an end-to-end take without a speech engine: word i is a pure tone of its own
// frequency, 360 ms long. The fake transcription service hears the words back from the decoded
// audio it receives, so a chunk's answer follows from exactly the audio the chunk carried, and a
// seam that doubles or loses audio doubles or loses words.
//
// Hearing: 32 ms frames at 16 kHz; a frame is silent below an RMS of 400, otherwise it belongs to
// the word whose frequency has the most energy (Goertzel). A word is heard when at least three
// frames in a row agree, so the clipped piece of a word at a chunk's edge is heard only when
// about 100 ms of it are there; either way the seam join gets a consistent story.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vo::test {

inline constexpr double kToneWordSeconds = 0.36;
inline constexpr int kToneWordCount = 50;

inline double tone_word_frequency(int word) {
  return 500.0 + 62.5 * word;  // every other 31.25 Hz bin of a 512-sample frame at 16 kHz
}

inline std::string tone_word_name(int word) {
  return "word" + std::to_string(word);
}

// Words first … first + count − 1 back to back, with a continuous phase, at `rate`.
inline std::vector<float> speak_tone_words(int first, int count, std::uint32_t rate) {
  std::vector<float> samples;
  const auto per_word = static_cast<std::size_t>(kToneWordSeconds * rate);
  double phase = 0.0;
  for (int word = first; word < first + count; ++word) {
    const double step = 2.0 * M_PI * tone_word_frequency(word) / rate;
    for (std::size_t i = 0; i < per_word; ++i) {
      samples.push_back(static_cast<float>(0.5 * std::sin(phase)));
      phase = std::fmod(phase + step, 2.0 * M_PI);
    }
  }
  return samples;
}

inline std::string tone_words_text(int first, int count) {
  std::string text;
  for (int word = first; word < first + count; ++word) {
    if (!text.empty()) text += ' ';
    text += tone_word_name(word);
  }
  return text;
}

// The words in 16 kHz mono audio, in order, each once per stretch where it sounds.
inline std::vector<int> hear_tone_words(const std::vector<std::int16_t>& samples) {
  constexpr std::size_t kFrame = 512;
  constexpr double kRate = 16000.0;
  constexpr int kMinFrames = 3;
  std::vector<int> frames;
  for (std::size_t start = 0; start + kFrame <= samples.size(); start += kFrame) {
    double energy = 0.0;
    for (std::size_t i = 0; i < kFrame; ++i)
      energy += double(samples[start + i]) * samples[start + i];
    if (std::sqrt(energy / kFrame) < 400.0) {
      frames.push_back(-1);
      continue;
    }
    int best = -1;
    double best_power = 0.0;
    for (int word = 0; word < kToneWordCount; ++word) {
      const double coefficient = 2.0 * std::cos(2.0 * M_PI * tone_word_frequency(word) / kRate);
      double s1 = 0.0, s2 = 0.0;
      for (std::size_t i = 0; i < kFrame; ++i) {
        const double s0 = samples[start + i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
      }
      const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
      if (power > best_power) {
        best_power = power;
        best = word;
      }
    }
    frames.push_back(best);
  }
  std::vector<int> words;
  for (std::size_t i = 0; i < frames.size();) {
    std::size_t run = i;
    while (run < frames.size() && frames[run] == frames[i]) ++run;
    const bool heard = frames[i] >= 0 && static_cast<int>(run - i) >= kMinFrames;
    if (heard && (words.empty() || words.back() != frames[i])) words.push_back(frames[i]);
    i = run;
  }
  return words;
}

inline std::string tone_words_text(const std::vector<int>& words) {
  std::string text;
  for (int word : words) {
    if (!text.empty()) text += ' ';
    text += tone_word_name(word);
  }
  return text;
}

}  // namespace vo::test
