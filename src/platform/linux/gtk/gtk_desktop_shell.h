#pragma once
// The desktop shell on GTK 3 and WebKitGTK 4.1: GTK's loop on the main thread, one web context
// with no storage on disk (the page keeps nothing in the browser), the page served from memory by
// the scheme "velmora-app" (registered as secure, so the page may use the clipboard, and CORS
// enabled, so its module script loads), and one WebKitPageWindow per window of the DesktopSpec.

#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/desktop_shell.h"

namespace vo {

// Set for WebKit's web process (unless already set): it paints the pages on the CPU.
inline constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

class GtkDesktopShell : public DesktopShell {
 public:
  // Initialises GTK on the calling thread, which becomes the main thread, and creates the
  // windows. Fails when there is no display to open.
  static Result<std::unique_ptr<GtkDesktopShell>> open(DesktopSpec spec);
  ~GtkDesktopShell() override;
  GtkDesktopShell(const GtkDesktopShell&) = delete;
  GtkDesktopShell& operator=(const GtkDesktopShell&) = delete;

  std::shared_ptr<MainThread> main_thread() override;
  std::shared_ptr<EventSink> events() override;
  std::shared_ptr<ShellWindows> windows() override;
  std::shared_ptr<OverlayWindow> overlay() override;
  int run(std::function<void()> on_started) override;

  struct State;

 private:
  explicit GtkDesktopShell(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace vo
