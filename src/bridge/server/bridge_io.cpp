/*
 * Creates a single io_context on the first call and runs it on a detached thread, handing later
 * callers the same one.
 */
#include "bridge/server/bridge_io.h"

#include <boost/asio/executor_work_guard.hpp>

#include <exception>

#include "common/log.h"
#include "common/threads.h"

namespace vo {

namespace {

constexpr char kIoThreadName[] = "bridge-io";

struct BridgeRuntime {
  boost::asio::io_context io{1};
  // Keeps the loop running while no server exists.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
};

}  // namespace

boost::asio::io_context& bridge_io() {
  // Held by a pointer that is never deleted, so static destruction at exit cannot take the context
  // from the running thread.
  static BridgeRuntime* runtime = [] {
    auto* created = new BridgeRuntime();
    start_detached_or_exit(kIoThreadName, [io = &created->io] {
      // An exception from a handler leaves run(); looping enters it again, so the remaining work
      // goes on.
      for (;;) {
        try {
          io->run();
          return;
        } catch (const std::exception& error) {
          log_error(kBridgeServerErrorLog, error.what());
        }
      }
    });
    return created;
  }();
  return runtime->io;
}

}  // namespace vo
