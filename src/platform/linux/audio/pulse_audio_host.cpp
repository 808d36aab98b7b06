/*
 * Lists the sound server's microphones and opens capture and playback streams on it, turning
 * libpulse's callbacks into calls that return a result. Queries go through run_request, which
 * blocks the caller while a callback fills a query object on the caller's stack. Streams are
 * created corked and move audio only after start(); from then on the on_stream functions run on
 * the mainloop's thread and pass samples between the server and the user's callbacks through
 * StreamShared. Devices and streams share ownership of the connection, so theirs stays alive after
 * the host has replaced its own.
 */
#include "platform/linux/audio/pulse_audio_host.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "platform/linux/audio/pulse_connection.h"

namespace vo {
namespace {

using pulse::Connection;
using pulse::Pending;
using pulse::run_request;

constexpr pa_usec_t kFragmentUsec = 20'000;
constexpr pa_usec_t kPlaybackLatencyUsec = 50'000;

// A copy of what is needed from pa_source_info, whose strings are valid only while the callback
// that receives them runs.
struct SourceDetails {
  std::string name;  // the server's identifier
  std::string description;
  pa_sample_spec spec{};
  bool is_monitor = false;
};

SourceDetails details_of(const pa_source_info& info) {
  SourceDetails details;
  details.name = info.name ? info.name : "";
  // A missing or empty description falls back to the identifier, so a device has a name to show
  // whenever the server gave one.
  details.description = info.description && *info.description ? info.description : details.name;
  details.spec = info.sample_spec;
  details.is_monitor = info.monitor_of_sink != PA_INVALID_INDEX;
  return details;
}

// The server converts to whatever a stream asks for, so a source is offered in the nearest of the
// formats a capture callback takes: 16-bit for sources of 16 bits or fewer, float otherwise.
SampleFormat capture_format_for(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_U8:
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW:
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
      return SampleFormat::I16;
    default:
      return SampleFormat::F32;
  }
}

// Lives on the stack of the waiting thread. That works because run_request returns only once the
// callback has finished or the operation can no longer call back.
struct SourceQuery : Pending {
  std::vector<SourceDetails> sources;
  bool failed = false;
};

// Called once per source with eol 0, then a last time with a positive eol at the end of the list
// or a negative one on error. Only that last call finishes the query, so the waiting thread cannot
// wake to a half-filled list.
void collect_source(pa_context*, const pa_source_info* info, int eol, void* user) {
  auto* query = static_cast<SourceQuery*>(user);
  if (eol < 0) query->failed = true;
  if (eol != 0) {
    query->finish();
    return;
  }
  if (info) query->sources.push_back(details_of(*info));
}

Result<SourceDetails> query_source(Connection& connection, const std::string& name) {
  SourceQuery query;
  auto done = run_request(connection, query, [&](pa_context* context) {
    return pa_context_get_source_info_by_name(context, name.c_str(), collect_source, &query);
  });
  if (!done) return fail(done.error());
  // An unknown name ends in an error or in no entry at all; both count as failure, which also
  // keeps front() below from reading an empty vector. The lock is taken anew because run_request
  // has released it and last_error() needs it.
  if (query.failed || query.sources.empty()) {
    Connection::Lock lock(connection);
    return fail(connection.last_error());
  }
  return query.sources.front();
}

Result<std::vector<SourceDetails>> query_sources(Connection& connection) {
  SourceQuery query;
  auto done = run_request(connection, query, [&](pa_context* context) {
    return pa_context_get_source_info_list(context, collect_source, &query);
  });
  if (!done) return fail(done.error());
  if (query.failed) {
    Connection::Lock lock(connection);
    return fail(connection.last_error());
  }
  return std::move(query.sources);
}

// Gives an empty string, not an error, when the server answers without a default source, so
// callers must check for both.
Result<std::string> query_default_source_name(Connection& connection) {
  struct ServerQuery : Pending {
    std::string default_source;
  } query;
  auto done = run_request(connection, query, [&](pa_context* context) {
    return pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* user) {
          auto* q = static_cast<ServerQuery*>(user);
          if (info && info->default_source_name) q->default_source = info->default_source_name;
          q->finish();
        },
        &query);
  });
  if (!done) return fail(done.error());
  return query.default_source;
}

// The state libpulse callbacks share with the stream object; owned by the stream and destroyed
// only after the stream is disconnected under the lock.
struct StreamShared {
  pulse::Signal state_changed;
  // Tells a stream that broke while running from one that never opened.
  bool was_ready = false;
  SampleFormat format = SampleFormat::F32;
  // The three user callbacks run on the mainloop's thread with its lock held. They must not start
  // or pause a stream, since that would wait for an answer which only this same thread can
  // deliver.
  InputDataCallback on_data;
  OutputFillCallback fill;
  // A paused playback stream writes nothing, so that its buffer drains; under the loop's lock.
  bool paused = false;
  StreamErrorCallback on_error;
  std::vector<std::uint8_t> aligned;  // scratch for fragments whose address is not aligned
};

void on_stream_state(pa_stream* stream, void* user) {
  auto* shared = static_cast<StreamShared*>(user);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (state == PA_STREAM_READY) shared->was_ready = true;
  // A failure before the stream was ready is left to wait_until_ready(), which returns it from
  // create(). Only a later one has no caller waiting for it and goes to on_error.
  if (state == PA_STREAM_FAILED && shared->was_ready && shared->on_error) {
    shared->on_error(pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
  }
  // Every state change wakes the waiter, failures included; otherwise create() would learn of a
  // refused stream only at its deadline.
  shared->state_changed.notify();
}

// Shows raw bytes as samples without copying when the address allows it. A trailing partial sample
// is left out: 10 bytes viewed as float give 10 / 4 = 2 samples. The span points into the server's
// fragment or into the scratch buffer, so it must not be used after the data callback returns.
template <typename T>
std::span<const T> view_as(StreamShared& shared, const void* data, std::size_t bytes) {
  const std::size_t count = bytes / sizeof(T);
  if (reinterpret_cast<std::uintptr_t>(data) % alignof(T) != 0) {
    shared.aligned.resize(count * sizeof(T));
    std::memcpy(shared.aligned.data(), data, count * sizeof(T));
    data = shared.aligned.data();
  }
  return {static_cast<const T*>(data), count};
}

void on_stream_read(pa_stream* stream, std::size_t, void* user) {
  auto* shared = static_cast<StreamShared*>(user);
  // One call may find several fragments waiting, so they are taken until none is left.
  while (pa_stream_readable_size(stream) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0) {
      if (shared->on_error) {
        shared->on_error(pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
      }
      return;
    }
    // An empty buffer gives zero bytes, and then there is no fragment to drop. A hole differs: it
    // has a length but no data, and still has to be dropped.
    if (bytes == 0) return;
    if (data && shared->on_data) {  // no data means a hole: nothing was captured there
      if (shared->format == SampleFormat::I16) {
        shared->on_data(CapturedSamples{view_as<std::int16_t>(*shared, data, bytes)});
      } else {
        shared->on_data(CapturedSamples{view_as<float>(*shared, data, bytes)});
      }
    }
    // Comes after the callback because the fragment's memory belongs to libpulse and may be reused
    // once dropped. Without it the next peek would return the same fragment again.
    pa_stream_drop(stream);
  }
}

void on_stream_write(pa_stream* stream, std::size_t requested, void* user) {
  auto* shared = static_cast<StreamShared*>(user);
  if (shared->paused || requested == 0) return;
  void* data = nullptr;
  std::size_t bytes = requested;
  // libpulse supplies the buffer and may change `bytes` to the size it can offer, so everything
  // below uses the granted size and not the requested one.
  if (pa_stream_begin_write(stream, &data, &bytes) < 0 || !data) return;
  // Keeps to whole samples: 1,002 granted bytes become 1,000, which is 250 floats.
  bytes -= bytes % sizeof(float);
  std::span<float> out(static_cast<float*>(data), bytes / sizeof(float));
  if (shared->fill) {
    shared->fill(out);
  } else {
    std::fill(out.begin(), out.end(), 0.0f);
  }
  pa_stream_write(stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE);
}

// A connected (corked) stream; uncorking starts it, destruction disconnects it.
class PulseStream final : public AudioInputStream, public AudioOutputStream {
 public:
  PulseStream(std::shared_ptr<Connection> connection, std::unique_ptr<StreamShared> shared)
      : connection_(std::move(connection)), shared_(std::move(shared)) {}

  // Callbacks are removed before disconnecting, so the state change that disconnecting causes
  // cannot reach StreamShared. The lock is released at the end of this body, before the members
  // go: dropping the last reference to the connection stops the mainloop, which must not happen
  // with its lock held. `stream_` is null when create() was not called or could not make the
  // stream.
  ~PulseStream() override {
    if (!stream_) return;
    Connection::Lock lock(*connection_);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }

  // `connect` issues the connect call with the lock held and returns its result.
  template <typename Connect>
  Status create(const char* title, const pa_sample_spec& spec, Connect connect) {
    {
      Connection::Lock lock(*connection_);
      stream_ = pa_stream_new(connection_->context(), title, &spec, nullptr);
      if (!stream_) return fail(connection_->last_error());
      pa_stream_set_state_callback(stream_, on_stream_state, shared_.get());
      pa_stream_set_read_callback(stream_, on_stream_read, shared_.get());
      // Capture streams have no fill callback and so get no write callback.
      if (shared_->fill) pa_stream_set_write_callback(stream_, on_stream_write, shared_.get());
      if (connect(stream_) < 0) return fail(connection_->last_error());
    }
    // Waits after the lock is released, because the mainloop's thread needs it to deliver the
    // state changes. On failure `stream_` stays set and the destructor cleans it up.
    return wait_until_ready();
  }

  Status start() override {
    {
      Connection::Lock lock(*connection_);
      // Cleared before the uncorking, so that write requests arriving from then on are answered.
      shared_->paused = false;
    }
    // Silence buffered before the last pause would delay what comes now.
    if (auto flushed = stream_request(pa_stream_flush); !flushed) return flushed;
    if (auto started = set_corked(false); !started) return started;
    // The server asked for samples while the stream was paused: write them now.
    Connection::Lock lock(*connection_);
    const std::size_t writable = pa_stream_writable_size(stream_);
    if (shared_->fill && writable != static_cast<std::size_t>(-1)) {
      // Called directly, but under the lock, so it cannot overlap with the same function on the
      // mainloop's thread and `fill` is never entered from two threads at once. A writable size of
      // -1 is libpulse's error value, not an amount.
      on_stream_write(stream_, writable, shared_.get());
    }
    return ok();
  }

  Status pause() override {
    {
      Connection::Lock lock(*connection_);
      // Set before the drain, so that no new samples are queued behind the ones being played out.
      // Corking comes last, since a corked stream would stop before its buffer is empty.
      shared_->paused = true;
    }
    if (auto drained = stream_request(pa_stream_drain); !drained) return drained;
    return set_corked(true);
  }

 private:
  Status set_corked(bool corked) {
    return stream_request([corked](pa_stream* s, pa_stream_success_cb_t done, void* user) {
      return pa_stream_cork(s, corked ? 1 : 0, done, user);
    });
  }

  // Runs one operation on the stream (`begin(stream, callback, user)`) and waits for its answer.
  template <typename Begin>
  Status stream_request(Begin begin) {
    struct Outcome : Pending {
      int success = 0;
    } outcome;
    auto done = run_request(*connection_, outcome, [&](pa_context*) {
      return begin(
          stream_,
          [](pa_stream*, int success, void* user) {
            auto* o = static_cast<Outcome*>(user);
            o->success = success;
            o->finish();
          },
          &outcome);
    });
    if (!done) return done;
    if (!outcome.success) {
      Connection::Lock lock(*connection_);
      return fail(connection_->last_error());
    }
    return ok();
  }

  Status wait_until_ready() {
    const auto deadline = std::chrono::steady_clock::now() + pulse::kRequestTimeout;
    for (;;) {
      // Read before the state is checked. If the state changes between the check and the wait, the
      // generation has already moved past `seen` and the wait returns at once instead of sleeping
      // through the change.
      const std::uint64_t seen = shared_->state_changed.generation();
      {
        Connection::Lock lock(*connection_);
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY) return ok();
        if (!PA_STREAM_IS_GOOD(state)) return fail(connection_->last_error());
      }
      if (!shared_->state_changed.wait_after(seen, deadline) &&
          std::chrono::steady_clock::now() >= deadline) {
        return fail("Timeout");
      }
    }
  }

  std::shared_ptr<Connection> connection_;
  std::unique_ptr<StreamShared> shared_;
  pa_stream* stream_ = nullptr;
};

// Remembers a source by its identifier and can open any number of streams on it, each with its own
// StreamShared.
class PulseInputDevice final : public AudioDevice {
 public:
  PulseInputDevice(std::shared_ptr<Connection> connection, SourceDetails details)
      : connection_(std::move(connection)), details_(std::move(details)) {}

  Result<std::string> name() const override { return details_.description; }

  Result<InputConfig> default_input_config() const override {
    // Asks the server again rather than using the stored details, so a format changed since the
    // device was listed is seen, and a source that is gone gives an error.
    auto source = query_source(*connection_, details_.name);
    if (!source) return fail(source.error());
    return InputConfig{source->spec.channels, source->spec.rate,
                       capture_format_for(source->spec.format)};
  }

  Result<std::unique_ptr<AudioInputStream>> build_input_stream(
      const InputConfig& config, SampleFormat sample_format, InputDataCallback on_data,
      StreamErrorCallback on_error) override {
    // Native byte order is needed because view_as reads the bytes directly as int16_t or float.
    // The format chosen here must agree with `shared->format`, which on_stream_read uses to pick
    // the type.
    pa_sample_spec spec{};
    if (sample_format == SampleFormat::I16) {
      spec.format = PA_SAMPLE_S16NE;
    } else if (sample_format == SampleFormat::F32) {
      spec.format = PA_SAMPLE_FLOAT32NE;
    } else {
      return fail(fmt_unsupported(sample_format));
    }
    spec.rate = config.sample_rate;
    spec.channels = static_cast<std::uint8_t>(config.channels);
    if (!pa_sample_spec_valid(&spec)) return fail("Invalid sample format");

    auto shared = std::make_unique<StreamShared>();
    shared->format = sample_format;
    shared->on_data = std::move(on_data);
    shared->on_error = std::move(on_error);
    auto stream = std::make_unique<PulseStream>(connection_, std::move(shared));
    // Without a small fragment size the server hands over audio in blocks of up to 2 s, and the
    // end of a take would arrive after its stop.
    pa_buffer_attr attr{};
    // The value -1 leaves a setting to the server; for capture only the fragment size is chosen
    // here.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    // At 48,000 Hz with two 16-bit channels, 20 ms are 960 frames of 4 bytes, so 3,840 bytes.
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
    const std::string source = details_.name;
    auto created = stream->create("Microphone", spec, [&](pa_stream* s) {
      return pa_stream_connect_record(
          s, source.c_str(), &attr,
          static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED |
                                         PA_STREAM_DONT_MOVE));
    });
    if (!created) return fail(created.error());
    return std::unique_ptr<AudioInputStream>(std::move(stream));
  }

 private:
  static std::string fmt_unsupported(SampleFormat format) {
    return std::string(sample_format_name(format)) + " samples are not supported";
  }

  std::shared_ptr<Connection> connection_;
  SourceDetails details_;
};

class PulseAudioHost final : public AudioHost {
 public:
  explicit PulseAudioHost(std::string application_name)
      : application_name_(std::move(application_name)) {}

  // Null stands for every reason there is no microphone, including a server that cannot be
  // reached; input_devices() returns the error instead.
  std::shared_ptr<AudioDevice> default_input_device() override {
    auto connection = connect();
    if (!connection) return nullptr;
    auto name = query_default_source_name(**connection);
    if (!name || name->empty()) return nullptr;
    auto source = query_source(**connection, *name);
    // A monitor of an output is not a microphone.
    if (!source || source->is_monitor) return nullptr;
    return std::make_shared<PulseInputDevice>(*connection, std::move(*source));
  }

  Result<std::vector<std::shared_ptr<AudioDevice>>> input_devices() override {
    auto connection = connect();
    if (!connection) return fail(connection.error());
    auto sources = query_sources(**connection);
    if (!sources) return fail(sources.error());
    std::vector<std::shared_ptr<AudioDevice>> devices;
    for (auto& source : *sources) {
      if (source.is_monitor) continue;
      devices.push_back(std::make_shared<PulseInputDevice>(*connection, std::move(source)));
    }
    return devices;
  }

  Result<std::unique_ptr<AudioOutputStream>> open_output_stream(
      OutputFillCallback fill, StreamErrorCallback on_error) override {
    auto connection = connect();
    if (!connection) return fail(connection.error());
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kOutputSampleRate, 1};
    auto shared = std::make_unique<StreamShared>();
    // An empty callback is replaced by one that writes silence, so create() still registers the
    // write callback and the stream is kept supplied.
    shared->fill = fill ? std::move(fill)
                        : [](std::span<float> out) { std::fill(out.begin(), out.end(), 0.0f); };
    shared->on_error = std::move(on_error);
    auto stream = std::make_unique<PulseStream>(*connection, std::move(shared));
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // The buffer length sets the playback delay. At a rate of 48,000 Hz, 50 ms of mono float would
    // be 2,400 samples or 9,600 bytes.
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kPlaybackLatencyUsec, &spec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    auto created = stream->create("Playback", spec, [&](pa_stream* s) {
      return pa_stream_connect_playback(
          s, nullptr, &attr,
          static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED),
          nullptr, nullptr);
    });
    if (!created) return fail(created.error());
    return std::unique_ptr<AudioOutputStream>(std::move(stream));
  }

 private:
  // The mutex is held while connecting, so callers arriving together wait for one connection
  // instead of opening several. The old one is replaced only after a new one has opened.
  Result<std::shared_ptr<Connection>> connect() {
    std::lock_guard lock(mutex_);
    if (connection_ && connection_->usable()) return connection_;
    auto opened = Connection::open(application_name_, pulse::kRequestTimeout);
    if (!opened) return fail(opened.error());
    connection_ = *opened;
    return connection_;
  }

  std::string application_name_;
  std::mutex mutex_;
  std::shared_ptr<Connection> connection_;
};

}  // namespace

std::shared_ptr<AudioHost> make_pulse_audio_host(std::string application_name) {
  return std::make_shared<PulseAudioHost>(std::move(application_name));
}

}  // namespace vo
