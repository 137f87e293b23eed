// ofResult: what an operation above the system calls hands back, a value or
// the reason it failed, so that the one caller who decides what to do writes
// the one log line, with its own context.
// Layer: core.
//
// The error convention of the toolkit and the tracker, in two levels:
//  - a wrapper of a system call returns an int: 0 or more on success, a
//    negative errno on failure (as the V4L2 parts do over ofV4l2DeviceIo,
//    which itself mirrors the POSIX calls);
//  - anything above returns ofResult<T> (ofResult<void> when there is no
//    value): the reason is a short phrase in words ("cannot resolve the host:
//    Name or service not known"), and `code` keeps the negative errno when a
//    system call was the cause, 0 otherwise.
// Parts do not log their own failures; the caller that decides does.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <utility>

struct ofError {
    std::string reason;
    int code = 0;

    // The failure of a step that a system call ended: "<step>: <the errno's
    // text>", with `code` (a negative errno) kept.
    static ofError fromCode(std::string step, int code) {
        return ofError{std::move(step) + ": " + std::strerror(-code), code};
    }
};

template <class T> class ofResult {
public:
    ofResult(T value) : value_(std::move(value)) {}
    ofResult(ofError error) : error_(std::move(error)) {}

    explicit operator bool() const { return value_.has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

    // Meaningful only on failure.
    const ofError& error() const { return error_; }

private:
    std::optional<T> value_;
    ofError error_;
};

template <> class ofResult<void> {
public:
    ofResult() = default;
    ofResult(ofError error) : failed_(true), error_(std::move(error)) {}

    explicit operator bool() const { return !failed_; }
    const ofError& error() const { return error_; }

private:
    bool failed_ = false;
    ofError error_;
};
