// The frame of a data builder.
#include "tools/build_file.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "platform/files/dos_file.h"

// Passes the bytes of argv[1] through the build step into argv[2]; a failed read, a throwing step
// and a failed write all end in the one handler that reports them under the tool's name.
int build_file(int argc, char** argv, const char* name, const char* usage, BuildStep build) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s %s\n", name, usage);
        return 2;
    }
    try {
        std::string source;
        int error = 0;
        if (!try_read_file(argv[1], source, error))
            throw std::runtime_error(std::string("cannot read ") + argv[1] + " (DOS error " + std::to_string(error) + ")");
        // The build step runs before the write call begins, so a source it rejects by throwing
        // leaves the old output untouched.
        if (!try_rewrite_file(argv[2], build(source), error))
            throw std::runtime_error(std::string("cannot write ") + argv[2] + " (DOS error " + std::to_string(error) + ")");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s: %s\n", name, failure.what());
        return 1;
    }
    return 0;
}
