// Checks that the ThreadSanitizer run can still see a race in our own code when one side of it
// runs as a job of the real GLib main loop (every such job runs under GLib's frames, so a
// suppression that matches anywhere in a stack would hide it).
//
//   main_loop_race race     a worker thread and an idle callback both write one counter with
//                           nothing ordering them: the run must report a data race
//   main_loop_race handoff  the same pair, ordered through GlibMainThread's queue: the run
//                           must stay silent (the suppressions still cover GLib's own locking)

#include <glib.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/linux/gtk/glib_main_thread.h"

namespace {

GMainLoop* loop = nullptr;
long shared_counter = 0;  // written by both sides

[[gnu::noinline]] void write_from_worker() {
  ++shared_counter;
}

[[gnu::noinline]] gboolean write_from_main_loop(gpointer) {
  ++shared_counter;
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

// The worker queues the callback and then writes: the two writes are unordered.
int run_race() {
  std::thread worker([] {
    g_idle_add(write_from_main_loop, nullptr);
    write_from_worker();
  });
  g_main_loop_run(loop);
  worker.join();
  return 0;
}

// The worker writes before it posts; the job runs after the post on the main thread.
int run_handoff() {
  vo::GlibMainThread main_thread;
  std::thread worker([&] {
    write_from_worker();
    main_thread.post([] { write_from_main_loop(nullptr); });
  });
  g_main_loop_run(loop);
  worker.join();
  main_thread.close();
  return shared_counter == 2 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "race") != 0 && std::strcmp(argv[1], "handoff") != 0)) {
    std::fprintf(stderr, "usage: main_loop_race race|handoff\n");
    return 2;
  }
  loop = g_main_loop_new(nullptr, FALSE);
  const int status = std::strcmp(argv[1], "race") == 0 ? run_race() : run_handoff();
  g_main_loop_unref(loop);
  return status;
}
