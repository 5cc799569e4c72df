#include <QApplication>
#include <array>
#include <QDir>
#include <QLibraryInfo>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "forms/gui.h"
#include "forms/qt_ui.h"

namespace tavrin {
namespace {

std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// libxcb is what Qt's X11 plugin talks through; asking it directly tells a
// dead or refused display apart before Qt would abort on it.
bool XDisplayOpens(const std::string& display, std::string& reason) {
  void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (xcb == nullptr) {
    reason = "libxcb.so.1 is not installed";
    return false;
  }
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect"));
  auto has_error = reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(::dlsym(xcb, "xcb_disconnect"));
  bool opens = false;
  if (connect != nullptr && has_error != nullptr && disconnect != nullptr) {
    void* connection = connect(display.c_str(), nullptr);
    opens = connection != nullptr && has_error(connection) == 0;
    if (connection != nullptr) disconnect(connection);
  }
  ::dlclose(xcb);
  if (!opens) reason = "the X display \"" + display + "\" cannot be opened";
  return opens;
}

bool WaylandSocketOpens(const DisplayEnvironment& env, std::string& reason) {
  std::string path = *env.wayland_display;
  if (path.front() != '/') {
    if (!env.xdg_runtime_dir) {
      reason = "WAYLAND_DISPLAY is set but XDG_RUNTIME_DIR is not";
      return false;
    }
    path = *env.xdg_runtime_dir + "/" + path;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    reason = "the Wayland socket path is too long";
    return false;
  }
  path.copy(address.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool opens = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  if (!opens) {
    reason = "the Wayland display \"" + *env.wayland_display + "\" cannot be opened";
    return false;
  }
  const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
  if (platforms.entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty()) {
    reason = "Qt's Wayland plugin is not installed (Debian package qt6-wayland)";
    return false;
  }
  return true;
}

void EndOnQtFatal(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "tavrin: the dialogs cannot be started: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    ::_exit(2);
  }
  // Without a login session (an X server started by hand, ssh -X) Qt takes
  // a runtime folder of its own under /tmp, which is all Tavrin needs: the
  // user is not told about it.
  if (message.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

}  // namespace

DisplayEnvironment DisplayEnvironment::FromProcess() {
  return {Variable("DISPLAY"), Variable("WAYLAND_DISPLAY"), Variable("XDG_RUNTIME_DIR"),
          Variable("QT_QPA_PLATFORM")};
}

DisplayCheck CheckDisplay(const DisplayEnvironment& env) {
  DisplayCheck check;
  if (env.qpa_platform) {
    check.available = true;
    return check;
  }
  if (env.display) {
    check.available = XDisplayOpens(*env.display, check.reason);
    if (check.available || !env.wayland_display) return check;
  }
  if (env.wayland_display) {
    check.available = WaylandSocketOpens(env, check.reason);
    return check;
  }
  check.reason = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  return check;
}

struct GuiSession::Parts {
  explicit Parts(const TickClock& clock) : application(argc, argv.data()), ui(clock) {}
  // QApplication keeps references to these for its lifetime.
  int argc = 1;
  char name[7] = "tavrin";
  std::array<char*, 2> argv{name, nullptr};
  QApplication application;
  QtUi ui;
};

GuiSession::GuiSession(const TickClock& clock) {
  const DisplayEnvironment env = DisplayEnvironment::FromProcess();
  // Without an X display Qt would still try X first.
  if (!env.qpa_platform && !env.display && env.wayland_display) ::setenv("QT_QPA_PLATFORM", "wayland", 1);
  // Also after the start: Qt asks for its runtime folder when it first
  // needs one.
  qInstallMessageHandler(EndOnQtFatal);
  parts_ = std::make_unique<Parts>(clock);
}

GuiSession::~GuiSession() = default;

UserInterface& GuiSession::Ui() { return parts_->ui; }

void GuiSession::WatchStopSignals(int fd) { parts_->ui.WatchStopSignals(fd); }

}  // namespace tavrin
