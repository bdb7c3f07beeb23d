#pragma once

// The options of the small network tools the host tests run
// (udp_forge, tcp_silent): "--name value" pairs on the command line.

#include <cstring>

// The value after `name`, or `fallback` when it is not given.
inline const char *toolOption(int argc, char **argv, const char *name, const char *fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    }
    return fallback;
}
