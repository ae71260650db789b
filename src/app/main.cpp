/*
 * Passes the process arguments to run_entry_point and returns its exit code.
 */
#include "app/entry.hpp"

int main(int argc, char** argv) { return quendari::app::run_entry_point(argc, argv); }
