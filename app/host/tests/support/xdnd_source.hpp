// The dragging side of the X drag-and-drop protocol (version 5), as a file manager speaks it:
// a window of its own X connection offers a text/uri-list and drops it on another client's
// window. Drive it with enter, move and drop; pump() answers the target between the steps.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace plivor::app::host::testing {

class XdndSource {
 public:
  explicit XdndSource(std::vector<std::string> uris);
  ~XdndSource();
  XdndSource(const XdndSource&) = delete;
  XdndSource& operator=(const XdndSource&) = delete;

  void enter(unsigned long target);
  void move(int root_x, int root_y);
  void drop();
  void leave();
  // Handles what the target sent: status replies, data requests, the finish.
  void pump();

  int statuses() const { return statuses_; }
  bool accepted() const { return accepted_; }
  bool finished() const { return finished_; }
  bool data_sent() const { return data_sent_; }

 private:
  void send(Atom type, long l1, long l2, long l3, long l4);
  Display* dpy_;
  Window self_ = 0;
  Window target_ = 0;
  std::string data_;
  Atom enter_, position_, status_, drop_, finished_atom_, leave_, selection_, copy_, uri_list_;
  int statuses_ = 0;
  bool accepted_ = false, finished_ = false, data_sent_ = false;
};

}  // namespace plivor::app::host::testing
