/*
 * Reads and sets the volume of one output and reads the mute state of one microphone through the
 * sound server. Each call gets a connection from connect(), sends its requests with run_request
 * and copies the answer out of a libpulse callback into a query object on its own stack. Apart
 * from the connection, guarded by a mutex, the object's fields are constant, so calls may come
 * from several threads. The time limit applies to each wait separately: setting the volume can
 * wait for connecting, for the lookup and for the change.
 */
#include "platform/linux/audio/pulse_endpoint_volume.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <utility>

#include "platform/linux/audio/pulse_connection.h"

namespace vo {
namespace {

using pulse::Connection;
using pulse::Pending;
using pulse::run_request;

// Names the server itself resolves at each request, so a change of the default device is followed
// without any tracking here.
constexpr char kServerDefaultSink[] = "@DEFAULT_SINK@";
constexpr char kServerDefaultSource[] = "@DEFAULT_SOURCE@";
constexpr char kNoOutputDevice[] = "No output device";
constexpr char kNoMicrophone[] = "No microphone";

struct SinkDetails {
  std::string name;  // the server's identifier
  pa_cvolume volume{};
};

// `found` separates an answer with no entry from a real one, since the details alone start out as
// valid-looking defaults.
struct SinkQuery : Pending {
  bool found = false;
  bool failed = false;
  SinkDetails details;
};

struct SourceQuery : Pending {
  bool found = false;
  bool failed = false;
  bool muted = false;
  bool is_monitor = false;
};

struct Acknowledgement : Pending {
  int success = 0;
};

// The server's answer to a change: 0 means it was refused, although the request itself completed.
void acknowledge(pa_context*, int success, void* user) {
  auto* ack = static_cast<Acknowledgement*>(user);
  ack->success = success;
  ack->finish();
}

class PulseEndpointVolume final : public EndpointVolume {
 public:
  PulseEndpointVolume(std::string output_device, std::string input_device,
                      std::string application_name, std::chrono::milliseconds time_limit)
      : output_device_(server_name(std::move(output_device), kServerDefaultSink)),
        input_device_(server_name(std::move(input_device), kServerDefaultSource)),
        application_name_(std::move(application_name)),
        time_limit_(time_limit) {}

  Result<float> output_master_level() override {
    auto connection = connect();
    if (!connection) return fail(connection.error());
    auto sink = query_sink(**connection, output_device_);
    if (!sink) return fail(sink.error());
    return level_of(sink->volume);
  }

  Status set_output_master_level(float level) override {
    // Infinity and NaN are refused before anything is sent; NaN would pass both range checks in
    // volume_for() and reach a cast with no defined result.
    if (!std::isfinite(level)) return fail("Invalid volume level");
    auto connection = connect();
    if (!connection) return fail(connection.error());
    // The sink is looked up once and then addressed by its own name, so both steps act on the
    // same device even when the default changes in between.
    auto sink = query_sink(**connection, output_device_);
    if (!sink) return fail(sink.error());
    pa_cvolume volume = sink->volume;
    // Scales all channels so that the loudest gets the new level, which keeps the balance. With
    // channels at 65,536 and 32,768, a level of 0.5 gives 32,768 and 16,384. This is why the
    // current volume has to be read first.
    pa_cvolume_scale(&volume, volume_for(level));
    Acknowledgement ack;
    auto done = run_request(
        **connection, ack,
        [&](pa_context* context) {
          return pa_context_set_sink_volume_by_name(context, sink->name.c_str(), &volume,
                                                    acknowledge, &ack);
        },
        time_limit_);
    if (!done) return done;
    if (!ack.success) {
      Connection::Lock lock(**connection);
      return fail((*connection)->last_error());
    }
    return ok();
  }

  Result<bool> input_muted() override {
    auto connection = connect();
    if (!connection) return fail(connection.error());
    SourceQuery query;
    auto done = run_request(
        **connection, query,
        [&](pa_context* context) {
          return pa_context_get_source_info_by_name(
              context, input_device_.c_str(),
              [](pa_context*, const pa_source_info* info, int eol, void* user) {
                auto* q = static_cast<SourceQuery*>(user);
                if (eol < 0) q->failed = true;
                if (eol != 0) {
                  q->finish();
                  return;
                }
                // The first entry wins; later ones are ignored, and the query still finishes only
                // on the closing call with a nonzero eol.
                if (!info || q->found) return;
                q->found = true;
                q->muted = info->mute != 0;
                q->is_monitor = info->monitor_of_sink != PA_INVALID_INDEX;
              },
              &query);
        },
        time_limit_);
    if (!done) return fail(done.error());
    // The monitor of an output is what the server falls back to without a microphone.
    if (query.failed || !query.found || query.is_monitor) return fail(kNoMicrophone);
    return query.muted;
  }

 private:
  // Maps an empty name and the settings' default marker to the server's own default name; other
  // names are passed on unchanged.
  static std::string server_name(std::string device, const char* server_default) {
    if (device.empty() || device == kDefaultEndpointDevice) return server_default;
    return device;
  }

  // Takes the loudest channel, matching how the level is set. The result can exceed 1 when the
  // server amplifies: 98,304 / 65,536 = 1.5.
  static float level_of(const pa_cvolume& volume) {
    return static_cast<float>(pa_cvolume_max(&volume)) / static_cast<float>(PA_VOLUME_NORM);
  }

  // Turns a level into the server's integer scale, where 1.0 is 65,536, so 0.25 becomes 16,384.
  // Negative levels, and ones so small that they round to 0, mute. The upper bound is checked
  // while the value is still a double, because converting one that does not fit the integer type
  // is undefined.
  static pa_volume_t volume_for(float level) {
    const double raw = std::round(static_cast<double>(level) * PA_VOLUME_NORM);
    if (raw <= 0.0) return PA_VOLUME_MUTED;
    if (raw >= static_cast<double>(PA_VOLUME_MAX)) return PA_VOLUME_MAX;
    return static_cast<pa_volume_t>(raw);
  }

  Result<SinkDetails> query_sink(Connection& connection, const std::string& name) const {
    SinkQuery query;
    auto done = run_request(
        connection, query,
        [&](pa_context* context) {
          return pa_context_get_sink_info_by_name(
              context, name.c_str(),
              [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                auto* q = static_cast<SinkQuery*>(user);
                if (eol < 0) q->failed = true;
                if (eol != 0) {
                  q->finish();
                  return;
                }
                if (!info || q->found) return;
                q->found = true;
                q->details.name = info->name ? info->name : "";
                q->details.volume = info->volume;
              },
              &query);
        },
        time_limit_);
    if (!done) return fail(done.error());
    // An unnamed sink is refused because set_output_master_level() addresses the sink by this
    // name, and an invalid volume because it could be neither read nor scaled.
    if (query.failed || !query.found || query.details.name.empty() ||
        !pa_cvolume_valid(&query.details.volume)) {
      return fail(kNoOutputDevice);
    }
    return query.details;
  }

  // The lock is held while connecting (bounded by the time limit) so that calls arriving
  // together share one connection.
  Result<std::shared_ptr<Connection>> connect() {
    std::lock_guard lock(mutex_);
    if (connection_ && connection_->usable()) return connection_;
    // Lets go of the dead connection before trying a new one, so after a failed attempt nothing is
    // kept and the next call tries again. A call still using the old connection holds its own
    // reference.
    connection_.reset();
    auto opened = Connection::open(application_name_, time_limit_);
    if (!opened) return fail(opened.error());
    connection_ = *opened;
    return connection_;
  }

  const std::string output_device_;
  const std::string input_device_;
  const std::string application_name_;
  const std::chrono::milliseconds time_limit_;
  std::mutex mutex_;
  std::shared_ptr<Connection> connection_;
};

}  // namespace

std::shared_ptr<EndpointVolume> make_pulse_endpoint_volume(std::string output_device,
                                                           std::string input_device,
                                                           std::string application_name,
                                                           std::chrono::milliseconds time_limit) {
  return std::make_shared<PulseEndpointVolume>(std::move(output_device), std::move(input_device),
                                               std::move(application_name), time_limit);
}

}  // namespace vo
