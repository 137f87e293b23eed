// ofMessage: a text message passed between parts of an application.
// Layer: core.
#pragma once

#include <string>

struct ofMessage {
    explicit ofMessage(std::string text = "") : message(std::move(text)) {}
    std::string message;
};
