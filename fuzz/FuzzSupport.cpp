// FuzzSupport: scratch directory and invariant checks (see FuzzSupport.h).
#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "TempDirectory.h"

const std::string& fuzzScratchDirectory() {
    // The initialiser runs on the first call only; later calls return the same path, valid until
    // static destruction.
    static const std::unique_ptr<TempDirectory> directory = [] {
        // The final 1 overrides a TMPDIR already set, for the whole process; without a writable
        // /dev/shm it is left alone.
        if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
        auto made = std::make_unique<TempDirectory>("colortracker-fuzz");
        std::string error;
        if (!made->create(error)) {
            std::fprintf(stderr, "fuzz: %s\n", error.c_str());
            std::abort();
        }
        return made;
    }();
    return directory->path();
}

void fuzzCheck(bool condition, const char* what) {
    // Unlike assert, this check also runs in builds with NDEBUG.
    if (condition) return;
    std::fprintf(stderr, "fuzz: invariant broken: %s\n", what);
    std::abort();
}
