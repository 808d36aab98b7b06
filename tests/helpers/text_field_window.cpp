// A GTK window with one text field, for the desktop tests: the test drives it through its
// standard input, one command a line, and reads one answer a line from its standard output.
//
//   set TEXT      the field's text becomes TEXT             → "ok"
//   get           the field's text                          → "text TEXT"
//   focus         raise the window and focus the field      → "ok"
//   copy TEXT     put TEXT on the clipboard (GTK's own)     → "ok"
//   copy-image    put only an image on the clipboard        → "ok"
//   paste         the clipboard's text as GTK reads it      → "text TEXT" or "none"
//   keys          the keys pressed in the window since the last "keys", by keysym name
//                                                           → "keys NAME NAME ..."
//   quit
//
// TEXT is escaped: "\n" stands for a line feed and "\\" for a backslash. Once the window is
// shown, active and the field has the focus, the program prints "ready".
// Options: --title NAME (the window title), --password (the field hides what it holds),
// --ready-when-shown (say "ready" once the window is shown, focused or not: for a display
// without a window manager).

#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/line_escape.h"

namespace {

GtkWidget* g_window = nullptr;
GtkWidget* g_entry = nullptr;
bool g_ready_said = false;
std::string g_keys_pressed;

void answer(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void say_ready_when_focused() {
  if (g_ready_said) return;
  if (!gtk_window_is_active(GTK_WINDOW(g_window)) || !gtk_widget_has_focus(g_entry)) return;
  g_ready_said = true;
  answer("ready");
}

void run_command(const std::string& line) {
  const std::size_t space = line.find(' ');
  const std::string verb = line.substr(0, space);
  const std::string argument =
      space == std::string::npos ? "" : vo::test::unescape_line(line.substr(space + 1));
  if (verb == "set") {
    gtk_entry_set_text(GTK_ENTRY(g_entry), argument.c_str());
    answer("ok");
  } else if (verb == "get") {
    answer("text " + vo::test::escape_line(gtk_entry_get_text(GTK_ENTRY(g_entry))));
  } else if (verb == "focus") {
    gtk_window_present(GTK_WINDOW(g_window));
    gtk_widget_grab_focus(g_entry);
    answer("ok");
  } else if (verb == "copy") {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), argument.c_str(), -1);
    answer("ok");
  } else if (verb == "copy-image") {
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 2, 2);
    gdk_pixbuf_fill(image, 0x336699ff);
    gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), image);
    g_object_unref(image);
    answer("ok");
  } else if (verb == "paste") {
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    answer(text != nullptr ? "text " + vo::test::escape_line(text) : "none");
    g_free(text);
  } else if (verb == "keys") {
    answer("keys" + g_keys_pressed);
    g_keys_pressed.clear();
  } else if (verb == "quit") {
    gtk_main_quit();
  } else {
    answer("unknown " + verb);
  }
}

// Before the field sees the key.
gboolean on_key_pressed(GtkWidget*, GdkEventKey* event, gpointer) {
  const char* name = gdk_keyval_name(gdk_keyval_to_lower(event->keyval));
  g_keys_pressed += " ";
  g_keys_pressed += name != nullptr ? name : "?";
  return FALSE;
}

void on_active_changed(GObject*, GParamSpec*, gpointer) {
  say_ready_when_focused();
}

gboolean on_field_focused(GtkWidget*, GdkEvent*, gpointer) {
  // After the field's own handler has taken the focus.
  g_idle_add(
      [](gpointer) -> gboolean {
        say_ready_when_focused();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  return FALSE;
}

gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer) {
  if ((condition & G_IO_IN) != 0) {
    gchar* line = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_NORMAL && line != nullptr) {
      std::string command(line, length);
      while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) {
        command.pop_back();
      }
      g_free(line);
      run_command(command);
      return G_SOURCE_CONTINUE;
    }
    g_free(line);
    if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
  }
  // The test closed our input or went away: nothing more will come.
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  std::string title = "text field";
  bool password = false;
  bool ready_when_shown = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--title") == 0 && i + 1 < argc) {
      title = argv[++i];
    } else if (std::strcmp(argv[i], "--password") == 0) {
      password = true;
    } else if (std::strcmp(argv[i], "--ready-when-shown") == 0) {
      ready_when_shown = true;
    }
  }

  g_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(g_window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(g_window), 480, 80);
  g_entry = gtk_entry_new();
  gtk_widget_set_name(g_entry, "field");
  if (password) gtk_entry_set_visibility(GTK_ENTRY(g_entry), FALSE);
  gtk_container_add(GTK_CONTAINER(g_window), g_entry);
  g_signal_connect(g_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(g_window, "notify::is-active", G_CALLBACK(on_active_changed), nullptr);
  g_signal_connect(g_window, "key-press-event", G_CALLBACK(on_key_pressed), nullptr);
  g_signal_connect(g_entry, "focus-in-event", G_CALLBACK(on_field_focused), nullptr);
  gtk_widget_show_all(g_window);
  gtk_window_present(GTK_WINDOW(g_window));
  gtk_widget_grab_focus(g_entry);
  if (ready_when_shown) {
    g_ready_said = true;
    answer("ready");
  }

  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input,
                 nullptr);
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
