/*
 * Nothing joins the thread, so `work` must own what it uses.
 */
#include "app/ui_queue.h"

#include <thread>

namespace varnmoor::gui {

void run_in_background(std::function<void()> work) { std::thread(std::move(work)).detach(); }

}  // namespace varnmoor::gui
