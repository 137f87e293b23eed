// TempConfigHome: points XDG_CONFIG_HOME at a fresh temporary directory for
// one test, so that the preferences the code under test stores stay there.
// Destruction unsets the variable and removes the directory with its files.
// Limits: the environment is the whole process's; one at a time.
#pragma once

#include <string>
#include <utility>

#include "TempDirectory.h"

class TempConfigHome {
public:
    // `prefix` starts the directory's name; create() makes it.
    explicit TempConfigHome(std::string prefix) : directory_(std::move(prefix)) {}
    ~TempConfigHome();
    TempConfigHome(const TempConfigHome&) = delete;
    TempConfigHome& operator=(const TempConfigHome&) = delete;

    // Makes the directory and sets XDG_CONFIG_HOME to it; false with the
    // reason in `error` when the directory cannot be made.
    bool create(std::string& error);

private:
    TempDirectory directory_;
};
