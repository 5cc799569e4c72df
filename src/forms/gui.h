// The dialogs as the rest of the program sees them: whether a display can
// be opened, and a session that owns the Qt application and the dialogs'
// UserInterface. No Qt header is needed to use them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "ui/user_interface.h"

namespace tavrin {

struct DisplayEnvironment {
  std::optional<std::string> display;          // $DISPLAY
  std::optional<std::string> wayland_display;  // $WAYLAND_DISPLAY
  std::optional<std::string> xdg_runtime_dir;  // $XDG_RUNTIME_DIR
  std::optional<std::string> qpa_platform;     // $QT_QPA_PLATFORM

  static DisplayEnvironment FromProcess();
};

struct DisplayCheck {
  bool available = false;
  std::string reason;  // why not, in English, for the command line
};

// Whether the dialogs can be shown: an X display that accepts a connection,
// or a Wayland socket that does (and Qt's Wayland plugin is installed). A
// platform chosen with QT_QPA_PLATFORM is taken as it is.
DisplayCheck CheckDisplay(const DisplayEnvironment& env);

class GuiSession {
 public:
  // Starts Qt. Should Qt still fail to open the display, the program ends
  // with exit status 2 and a one-line message instead of Qt's abort.
  explicit GuiSession(const TickClock& clock);
  ~GuiSession();
  GuiSession(const GuiSession&) = delete;
  GuiSession& operator=(const GuiSession&) = delete;

  UserInterface& Ui();
  // The dialogs close when fd becomes readable (StopSignals::WakeFd).
  void WatchStopSignals(int fd);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace tavrin
