// TempDirectory: a fresh directory under $TMPDIR (or /tmp) for one test's
// files, removed with everything in it when the object goes.
#pragma once

#include <string>
#include <utility>

class TempDirectory {
public:
    // `prefix` starts the directory's name; create() makes it.
    explicit TempDirectory(std::string prefix) : prefix_(std::move(prefix)) {}
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    // False with the reason in `error` when the directory cannot be made.
    bool create(std::string& error);
    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // Where temporary files go: $TMPDIR, else /tmp.
    static std::string systemRoot();

private:
    std::string prefix_;
    std::string path_;
};
