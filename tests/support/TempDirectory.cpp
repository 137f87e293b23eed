// TempDirectory: mkdtemp on create, recursive removal on destruction.
#include "TempDirectory.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

TempDirectory::~TempDirectory() {
    // An empty path means create() made nothing, so there is nothing to remove.
    if (path_.empty()) return;
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDirectory::systemRoot() {
    const char* root = std::getenv("TMPDIR");
    return root != nullptr && *root != '\0' ? root : "/tmp";
}

bool TempDirectory::create(std::string& error) {
    std::string pattern = systemRoot() + "/" + prefix_ + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp writes the chosen name over the X's, so it needs a writable, zero-terminated copy;
    // pattern stays intact for the error text.
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        error = "mkdtemp " + pattern + ": " + strerror(errno);
        return false;
    }
    path_ = name.data();
    return true;
}
