// pageToken: see pageToken.h.
// Layer: the tracker's page (src/web/).
#include "pageToken.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {
constexpr const char* tokenKey = "token";
constexpr std::size_t tokenDigits = 32;

// 128 random bits as hex, or empty when the system has no randomness to give.
std::string randomToken() {
    unsigned char bytes[tokenDigits / 2];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
    std::string token;
    char pair[3];
    for (unsigned char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        token += pair;
    }
    return token;
}

// A value edited by hand or cut short is no token: a new one replaces it.
bool isToken(const std::string& text) {
    return text.size() == tokenDigits && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}
} // namespace

ofResult<PageToken> keptPageToken(ofPreferences& store, bool makeNew) {
    PageToken token;
    if (!makeNew) {
        if (std::optional<std::string> kept = store.get(tokenKey); kept && isToken(*kept)) {
            token.text = *kept;
            token.kept = true;
            return token;
        }
    }
    token.text = randomToken();
    if (token.text.empty()) return ofError{"no random token can be made"};
    token.made = true;
    token.kept = store.set(tokenKey, token.text);
    return token;
}

bool forgetPageToken(const ofPreferences& store) {
    const std::string path = store.getFilePath();
    return !path.empty() && ::unlink(path.c_str()) == 0;
}
