#pragma once

// Publishes the frames' accessible trees on the desktop's accessibility bus
// through ATK's bridge. The bridge and its objects live on a thread of their
// own, which alone iterates GLib's main context: finding the bus, answering readers and
// sending signals never hold up a frame, and a bus that does not answer
// only stalls that thread. Without a bus nothing is published.

#include <string>

namespace lorvex::gui {

// Starts the thread; it attaches the frames' publisher once the bridge is up
// and asks for a frame. At most one at a time.
void start_accessibility_bus(const std::string& application_name);
// Detaches the publisher and stops the thread, waiting a short while at most.
void stop_accessibility_bus();

}  // namespace lorvex::gui
