#pragma once
// The notification window's operations for the popup commands, on the GTK windows of LinuxApp.
#include "shell/commands/popup_commands.h"
#include "shell/shell_host.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GdkDisplay GdkDisplay;

namespace pelmoran::host {

class LinuxApp;

// Input passes through the window to what lies beneath: set now and again on every map, since
// a window shown anew may come with a new surface that has forgotten it.
void keep_click_through(GtkWindow* window);

class GtkPopupWindows final : public shell::PopupWindows {
 public:
  GtkPopupWindows(LinuxApp& app, shell::ShellHost& host) : app_(app), host_(host) {}

  shell::NotifyWindow notify_window() override;
  void hold_for_notify(const nlohmann::json& card) override;
  std::vector<nlohmann::json> notify_idle() override;
  std::optional<shell::WorkArea> main_window_monitor() override;
  std::optional<shell::WorkArea> primary_monitor() override;
  void move_notify(shell::Position physical) override;
  std::optional<bool> notify_visible() override;
  Result<void> show_notify() override;
  void keep_notify_above() override;
  Result<void> emit_popup(const nlohmann::json& card) override;
  void hide_notify() override;

 private:
  // The display the cards are shown on: the notification window's.
  GdkDisplay* notify_display();

  LinuxApp& app_;
  shell::ShellHost& host_;
};

}  // namespace pelmoran::host
