// The application as the footprint benchmark starts it: the same start-up as
// qinghedu (app/main.cpp), with the first-frame probe linked in.

#include "app/startup/app_main.h"

int main(int argc, char **argv) { return kvr::runApplication(argc, argv); }
