// varnmoor: the desktop application (or, with --selftest, its headless self-check).
#include "startup.h"

int main(int argc, char** argv) { return varnmoor::gui::run_program(argc, argv); }
