// FuzzSupport: what the fuzz targets share: a scratch directory on a memory
// file system, and a check that ends the run with a message (libFuzzer then
// keeps the input that broke it).
#pragma once

#include <string>

// A directory made once per process, under /dev/shm when there is one, so
// that writes and fsync cost little; removed at exit.
const std::string& fuzzScratchDirectory();

// Aborts with `what` on standard error when `condition` is false.
void fuzzCheck(bool condition, const char* what);
