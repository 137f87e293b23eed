// ReadFile: a whole file as a string, for comparing what code under test wrote.
#pragma once

#include <string>

// The file's bytes; empty when it cannot be read (a missing file, say).
std::string readFile(const std::string& path);
