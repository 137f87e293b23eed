// TempConfigHome: a temporary directory as XDG_CONFIG_HOME (see TempConfigHome.h).
#include "TempConfigHome.h"

#include <stdlib.h>

TempConfigHome::~TempConfigHome() { ::unsetenv("XDG_CONFIG_HOME"); }

bool TempConfigHome::create(std::string& error) {
    if (!directory_.create(error)) return false;
    ::setenv("XDG_CONFIG_HOME", directory_.path().c_str(), 1);
    return true;
}
