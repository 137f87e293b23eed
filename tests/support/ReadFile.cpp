// ReadFile: see ReadFile.h.
#include "ReadFile.h"

#include <fstream>
#include <iterator>

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that did not open yields the end iterator at once, hence an empty string.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
