// A panel stand-in for the shell test of the real program: it owns org.kde.StatusNotifierWatcher
// on the session bus and answers commands read line by line from standard input, each answer
// ending with a line ".":
//   wait          the bus name of the first item that registers (up to 30 s)
//   layout        the item's menu, one "label|type|toggle-type|toggle-state|enabled" row per entry
//   click LABEL   sends "clicked" to the entry with that label
//   activate      calls Activate on the item
#include <glib-unix.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "app/tray/tests/sni_host.hpp"

namespace {

using namespace plivor::app::tray;

struct Probe {
  Watcher* watcher = nullptr;
  std::string buffer;
  GMainLoop* loop = nullptr;

  std::string item() const { return watcher->registered.empty() ? std::string() : watcher->registered.back(); }

  void answer(const std::string& command) {
    if (command == "wait") {
      pump_until([&] { return !watcher->registered.empty(); }, 30s);
      std::cout << item() << "\n";
    } else if (command == "layout") {
      if (!item().empty())
        for (const auto& row : menu_layout(watcher->bus(), item()).rows) std::cout << row << "\n";
    } else if (command.rfind("click ", 0) == 0) {
      const auto layout = menu_layout(watcher->bus(), item());
      auto it = layout.ids.find(command.substr(6));
      if (it != layout.ids.end()) click(watcher->bus(), item(), it->second);
      else std::cout << "no entry " << command.substr(6) << "\n";
    } else if (command == "activate") {
      if (GVariant* r = call(watcher->bus(), item(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                             g_variant_new("(ii)", 0, 0)))
        g_variant_unref(r);
    }
    std::cout << ".\n" << std::flush;
  }

  static gboolean on_input(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<Probe*>(data);
    char chunk[256];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) {
      g_main_loop_quit(self->loop);
      return G_SOURCE_REMOVE;
    }
    self->buffer.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = self->buffer.find('\n')) != std::string::npos;) {
      const std::string line = self->buffer.substr(0, nl);
      self->buffer.erase(0, nl + 1);
      self->answer(line);
    }
    return G_SOURCE_CONTINUE;
  }
};

}  // namespace

int main() {
  Watcher watcher;
  Probe probe;
  probe.watcher = &watcher;
  probe.loop = g_main_loop_new(nullptr, FALSE);
  g_unix_fd_add(0, G_IO_IN, &Probe::on_input, &probe);
  g_main_loop_run(probe.loop);
  g_main_loop_unref(probe.loop);
  return 0;
}
