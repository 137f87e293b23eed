// ofUtils: small value helpers.
// Layer: core.
#pragma once

#include <sstream>
#include <string>

// The value as text, in the stream's plain form (decimal for integers).
template <typename T> std::string ofToString(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// low <= value <= high, compared in single precision.
inline bool ofInRange(float value, float low, float high) { return value >= low && value <= high; }
