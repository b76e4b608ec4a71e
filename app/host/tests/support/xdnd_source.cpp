/*
 * Turns each step of a drag into one client message to the target window and gathers the answers
 * in counters and flags. A call to enter comes first, because move, drop and leave go to the
 * window it stored. Events are taken off the connection only in pump, so a test calls it between
 * steps to see replies and serve the data.
 */
#include "app/host/tests/support/xdnd_source.hpp"

#include <stdexcept>

namespace plivor::app::host::testing {

XdndSource::XdndSource(std::vector<std::string> uris) : dpy_(XOpenDisplay(nullptr)) {
  if (!dpy_) throw std::runtime_error("no X display for the drag source");
  // In text/uri-list each URI ends with CRLF, the last one included.
  for (const auto& u : uris) data_ += u + "\r\n";
  self_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
  auto atom = [&](const char* name) { return XInternAtom(dpy_, name, False); };
  enter_ = atom("XdndEnter");
  position_ = atom("XdndPosition");
  status_ = atom("XdndStatus");
  drop_ = atom("XdndDrop");
  finished_atom_ = atom("XdndFinished");
  leave_ = atom("XdndLeave");
  selection_ = atom("XdndSelection");
  copy_ = atom("XdndActionCopy");
  uri_list_ = atom("text/uri-list");
  // As the selection's owner, this window receives the target's request for the data as a
  // SelectionRequest.
  XSetSelectionOwner(dpy_, selection_, self_, CurrentTime);
  XFlush(dpy_);
}

XdndSource::~XdndSource() {
  XDestroyWindow(dpy_, self_);
  XCloseDisplay(dpy_);
}

void XdndSource::send(Atom type, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = dpy_;
  e.xclient.window = target_;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(self_);
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(dpy_, target_, False, NoEventMask, &e);
  XFlush(dpy_);
}

void XdndSource::enter(unsigned long target) {
  target_ = target;
  // Version 5, three types or fewer in the message itself.
  send(enter_, 5L << 24, static_cast<long>(uri_list_), 0, 0);
}

void XdndSource::move(int root_x, int root_y) {
  // Both coordinates share one word, x in the high half: 300, 200 becomes 300 * 65536 + 200 =
  // 19661000. The mask keeps a negative y from overwriting x.
  send(position_, 0, (static_cast<long>(root_x) << 16) | (root_y & 0xffff), CurrentTime, static_cast<long>(copy_));
}

void XdndSource::drop() { send(drop_, 0, CurrentTime, 0, 0); }
void XdndSource::leave() { send(leave_, 0, 0, 0, 0); }

void XdndSource::pump() {
  while (XPending(dpy_)) {
    XEvent e;
    XNextEvent(dpy_, &e);
    if (e.type == ClientMessage && e.xclient.message_type == status_) {
      ++statuses_;
      // Bit 0 is the target's consent; the latest status replaces the earlier ones.
      accepted_ = (e.xclient.data.l[1] & 1) != 0;
    } else if (e.type == ClientMessage && e.xclient.message_type == finished_atom_) {
      finished_ = true;
    } else if (e.type == SelectionRequest) {
      const XSelectionRequestEvent& r = e.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.display = dpy_;
      reply.xselection.requestor = r.requestor;
      reply.xselection.selection = r.selection;
      reply.xselection.target = r.target;
      reply.xselection.time = r.time;
      // None tells the requestor that the conversion was refused; it stays so for every type but
      // the URI list.
      reply.xselection.property = None;
      if (r.target == uri_list_) {
        XChangeProperty(dpy_, r.requestor, r.property, uri_list_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data_.data()), static_cast<int>(data_.size()));
        reply.xselection.property = r.property;
        data_sent_ = true;
      }
      XSendEvent(dpy_, r.requestor, False, NoEventMask, &reply);
      XFlush(dpy_);
    }
  }
}

}  // namespace plivor::app::host::testing
