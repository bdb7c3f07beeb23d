/*
 * Process entry: passes the arguments to runApplication and returns its exit code.
 */
#include "app/startup/app_main.h"

int main(int argc, char **argv) { return kvr::runApplication(argc, argv); }
