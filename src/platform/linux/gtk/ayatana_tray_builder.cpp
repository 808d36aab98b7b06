/*
 * Builds a tray icon whose menu items all report to one handler. For each item, build keeps a
 * heap-allocated MenuChoice with the item's id and a copy of the handler, and gives GTK its raw
 * address as signal data. The returned tray owns both the indicator and the choices, and
 * disconnects the signals before the choices are freed.
 */
#include "platform/linux/gtk/ayatana_tray_builder.h"

#include <gtk/gtk.h>

#include <utility>
#include <vector>

#include "platform/linux/gtk/ayatana_tray.h"

namespace vo {

namespace {

struct MenuChoice {
  std::string id;
  std::function<void(const std::string&)> on_menu;
};

// The choice is borrowed from the tray that owns it. With an empty handler the click does nothing.
void on_item_activated(GtkMenuItem*, gpointer data) {
  const auto* choice = static_cast<const MenuChoice*>(data);
  if (choice->on_menu) choice->on_menu(choice->id);
}

// The indicator and the handlers its menu items point at, released together.
class AyatanaMenuTray : public Tray {
 public:
  AyatanaMenuTray(std::unique_ptr<AyatanaTray> tray,
                  std::vector<std::unique_ptr<MenuChoice>> choices)
      : tray_(std::move(tray)), choices_(std::move(choices)) {}

  ~AyatanaMenuTray() override {
    // The menu's items point at the choices: cut them loose before the choices go.
    GtkWidget* menu = GTK_WIDGET(tray_->menu());
    // No link from a choice to its widget is kept, so each choice is tried against every item;
    // items connected with other data are left alone. g_list_free frees the list's cells, not the
    // widgets.
    for (const auto& choice : choices_) {
      GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
      for (GList* item = items; item != nullptr; item = item->next) {
        g_signal_handlers_disconnect_by_data(item->data, choice.get());
      }
      g_list_free(items);
    }
  }

  bool set_image(const RgbaImage& image) override { return tray_->set_image(image); }
  bool set_tooltip(std::string_view text) override { return tray_->set_tooltip(text); }

 private:
  std::unique_ptr<AyatanaTray> tray_;
  // Destroyed before tray_, being declared after it, so the menu still exists when the choices go.
  std::vector<std::unique_ptr<MenuChoice>> choices_;
};

}  // namespace

AyatanaTrayBuilder::AyatanaTrayBuilder(std::filesystem::path icon_folder)
    : icon_folder_(std::move(icon_folder)) {}

Result<std::shared_ptr<Tray>> AyatanaTrayBuilder::build(TraySpec spec) {
  auto tray = AyatanaTray::create(spec.id, icon_folder_, spec.image, spec.tooltip);
  if (!tray) return fail(tray.error());
  GtkMenuShell* menu = GTK_MENU_SHELL((*tray)->menu());
  std::vector<std::unique_ptr<MenuChoice>> choices;
  for (const auto& item : spec.items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
    if (widget == nullptr)
      return fail("Tray: the menu item \"" + item.label + "\" could not be made");
    // Held by pointer because the vector moves its elements as it grows, while the address given
    // to the signal must stay the same.
    choices.push_back(std::make_unique<MenuChoice>(MenuChoice{item.id, spec.on_menu}));
    g_signal_connect(widget, "activate", G_CALLBACK(on_item_activated), choices.back().get());
    gtk_widget_set_sensitive(widget, TRUE);
    gtk_menu_shell_append(menu, widget);
    gtk_widget_show(widget);
  }
  // Only shown items are exported to the StatusNotifier host.
  gtk_widget_show(GTK_WIDGET(menu));
  return std::shared_ptr<Tray>(
      std::make_shared<AyatanaMenuTray>(std::move(*tray), std::move(choices)));
}

}  // namespace vo
