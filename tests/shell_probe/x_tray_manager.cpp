// An XEmbed system tray for tests: owns the screen's tray selection, docks each icon that asks
// into a panel at the top-left corner of the screen, and prints one line per change:
// "docked 0x<icon window>" and "undocked 0x<icon window>". Runs until killed.
//
//   pelmoran-x-tray-manager
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <set>

namespace {

// Opcode of a dock request, read from data.l[1] of a _NET_SYSTEM_TRAY_OPCODE message.
constexpr long kRequestDock = 0;
// XEmbed message put in data.l[1] of the notice sent to each icon once it sits in the panel.
constexpr long kEmbeddedNotify = 0;
// Icons are squares of this side. The panel below is four of them wide: 4 * 32 = 128 by 32 pixels.
constexpr int kIconSize = 32;

void say(const char* what, Window icon) {
  std::printf("%s 0x%lx\n", what, icon);
  std::fflush(stdout);
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "x-tray-manager: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const Window panel = XCreateSimpleWindow(display, root, 0, 0, 4 * kIconSize, kIconSize, 0, 0, 0x3f3630);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;  // a panel the window manager leaves where it is
  XChangeWindowAttributes(display, panel, CWOverrideRedirect, &attributes);
  // SubstructureNotifyMask brings the DestroyNotify and ReparentNotify events of the icons once
  // they are children of the panel.
  XSelectInput(display, panel, SubstructureNotifyMask | StructureNotifyMask);
  XMapRaised(display, panel);

  char selection_name[32];
  // The selection name carries the screen number, e.g. _NET_SYSTEM_TRAY_S0 for screen 0.
  std::snprintf(selection_name, sizeof selection_name, "_NET_SYSTEM_TRAY_S%d", screen);
  const Atom selection = XInternAtom(display, selection_name, False);
  const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
  const Atom xembed = XInternAtom(display, "_XEMBED", False);
  long orientation = 0;
  XChangeProperty(display, panel, XInternAtom(display, "_NET_SYSTEM_TRAY_ORIENTATION", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&orientation), 1);
  XSetSelectionOwner(display, selection, panel, CurrentTime);
  // Taking the selection does not report failure, so ownership is read back before the tray
  // announces itself.
  if (XGetSelectionOwner(display, selection) != panel) {
    std::fprintf(stderr, "x-tray-manager: another tray owns %s\n", selection_name);
    return 1;
  }
  // The MANAGER message on the root window tells clients already waiting that a tray now owns the
  // selection, so they can send their dock requests.
  XEvent manager{};
  manager.xclient.type = ClientMessage;
  manager.xclient.window = root;
  manager.xclient.message_type = XInternAtom(display, "MANAGER", False);
  manager.xclient.format = 32;
  manager.xclient.data.l[0] = CurrentTime;
  manager.xclient.data.l[1] = long(selection);
  manager.xclient.data.l[2] = long(panel);
  XSendEvent(display, root, False, StructureNotifyMask, &manager);
  XFlush(display);

  std::set<Window> icons;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ClientMessage && event.xclient.message_type == opcode &&
        event.xclient.data.l[1] == kRequestDock) {
      // data.l[2] of a dock request holds the icon's window.
      const auto icon = Window(event.xclient.data.l[2]);
      // Selecting StructureNotify on the icon itself also reports its destruction.
      XSelectInput(display, icon, StructureNotifyMask);
      // Each icon is placed after those already in the set, e.g. with two docked the next lands at
      // x = 64.
      XReparentWindow(display, icon, panel, int(icons.size()) * kIconSize, 0);
      XResizeWindow(display, icon, kIconSize, kIconSize);
      XEvent notify{};
      notify.xclient.type = ClientMessage;
      notify.xclient.window = icon;
      notify.xclient.message_type = xembed;
      notify.xclient.format = 32;
      notify.xclient.data.l[0] = CurrentTime;
      notify.xclient.data.l[1] = kEmbeddedNotify;
      // data.l[3] names the embedder, the panel, and data.l[2], the protocol version, stays 0.
      notify.xclient.data.l[3] = long(panel);
      XSendEvent(display, icon, False, NoEventMask, &notify);
      XMapRaised(display, icon);
      XFlush(display);
      icons.insert(icon);
      say("docked", icon);
    } else if (event.type == DestroyNotify && icons.erase(event.xdestroywindow.window)) {
      say("undocked", event.xdestroywindow.window);
    } else if (event.type == ReparentNotify && event.xreparent.parent != panel && icons.erase(event.xreparent.window)) {
      say("undocked", event.xreparent.window);
    }
  }
}
