// varnmoor: the desktop application (or, with --selftest, its headless self-check).
#include "startup.h"
#include "util/malloc_arenas.h"

int main(int argc, char** argv) {
  varnmoor::bound_malloc_arenas();
  return varnmoor::gui::run_program(argc, argv);
}
