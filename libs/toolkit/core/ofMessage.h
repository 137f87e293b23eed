// ofMessage: a text message passed between parts of an application.
#pragma once

#include <string>

struct ofMessage {
    explicit ofMessage(std::string text = "") : message(std::move(text)) {}
    std::string message;
};
