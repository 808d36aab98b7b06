/*
 * Turns the timings and outcome of a dictation into one line appended to the log, and reads the
 * newest lines back as records. record_dictation_metric fills a record and hands it to
 * append_metric, which opens, writes and closes the file within the call. recent_metrics streams
 * the whole file through a fixed buffer into LastLines, so memory depends on the limit and the
 * line lengths, not on the file size. The calls share no state in memory; the file is the only
 * link between writer and reader.
 */
#include "history/metrics_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <utility>

#include "common/unicode.h"
#include "common/utf8.h"
#include "history/private_files.h"

namespace vo {

namespace {

constexpr std::size_t kReadBufferSize = 8 * 1024;
constexpr mode_t kFileMode = 0600;

// Closes a file descriptor when it goes out of scope.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Keeps the last `limit` lines that are valid UTF-8 and not blank, oldest first.
class LastLines {
 public:
  explicit LastLines(std::size_t limit) : limit_(limit) {}

  // Filters before counting, so a rejected line never pushes out a kept one. With a limit of 2,
  // offering "a", a blank line, "b" and "c" leaves "b" and "c".
  void offer(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!is_valid_utf8(line) || trim_white_space(line).empty()) return;
    // Stores a copy: the view points into the read buffer or the pending text, and both are
    // reused.
    lines_.emplace_back(line);
    if (lines_.size() > limit_) lines_.pop_front();
  }

  const std::deque<std::string>& lines() const { return lines_; }

 private:
  std::size_t limit_;
  std::deque<std::string> lines_;
};

}  // namespace

void append_metric(const std::filesystem::path& data_folder, const DictationMetric& metric) {
  (void)create_private_folders(data_folder);  // the open below decides
  const std::filesystem::path file = data_folder / kMetricsFileName;
  OpenFile out{::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode)};
  if (out.fd < 0) return;
  std::string line = serialize_dictation_metric(metric);
  line.push_back('\n');
  // One write of the whole line, so that concurrent appends never interleave inside a line.
  ssize_t written = -1;
  // EINTR means that no byte was written, so the retry cannot duplicate the record.
  do {
    written = ::write(out.fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
}

void record_dictation_metric(const std::filesystem::path& data_folder, const MetricTimings& timings,
                             std::string status, std::string model,
                             std::optional<std::string> error, std::optional<std::string> delivery,
                             UtcTime now) {
  DictationMetric metric;
  metric.ts = format_rfc3339_utc(now);
  metric.durationMs = timings.durationMs;
  metric.encodeMs = timings.encodeMs;
  metric.sttMs = timings.sttMs;
  metric.uploadBytes = timings.uploadBytes;
  metric.status = std::move(status);
  metric.model = std::move(model);
  metric.error = std::move(error);
  metric.delivery = std::move(delivery);
  append_metric(data_folder, metric);
}

std::vector<DictationMetric> recent_metrics(const std::filesystem::path& data_folder,
                                            std::size_t limit) {
  if (limit == 0) return {};
  const std::filesystem::path file = data_folder / kMetricsFileName;
  OpenFile in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return {};

  LastLines kept(limit);
  // Start of a line whose newline has not been read yet. Reads of "ab\ncd" and "ef\n" offer "ab",
  // then "cdef"; a character split between two reads is whole again before the UTF-8 check.
  std::string pending;
  char buffer[kReadBufferSize];
  for (;;) {
    const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the reading; the lines read so far still count.
    if (n <= 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = chunk.find('\n')) != std::string_view::npos;) {
      if (pending.empty()) {
        kept.offer(chunk.substr(0, end));
      } else {
        pending.append(chunk.substr(0, end));
        kept.offer(pending);
        pending.clear();
      }
      chunk.remove_prefix(end + 1);
    }
    pending.append(chunk);
  }
  // The last line counts even without a closing newline.
  if (!pending.empty()) kept.offer(pending);

  std::vector<DictationMetric> metrics;
  metrics.reserve(kept.lines().size());
  // Walks backwards to turn oldest first into newest first. Parsing waits until here, so at most
  // `limit` lines are parsed however long the log is.
  for (auto line = kept.lines().rbegin(); line != kept.lines().rend(); ++line) {
    if (auto metric = read_dictation_metric(*line)) metrics.push_back(std::move(*metric));
  }
  return metrics;
}

}  // namespace vo
