// pageToken: the page's access token (--http on a network address), made
// once and kept in the config folder, so that a bookmark or a page left open
// with ?token= finds the tracker again after a restart:
//   $XDG_CONFIG_HOME/colortracker/http-token (mode 0600 when made)
// Deleting the file, or --http-new-token, makes a new one. The file is an
// ofPreferences store of its own, written as safely as the preferences.
// Layer: the tracker's page (src/web/). Needs core (ofPreferences).
#pragma once

#include <string>

#include "ofPreferences.h"
#include "ofResult.h"

constexpr const char* pageTokenFileName = "http-token";

struct PageToken {
    // 32 hex digits: 128 random bits.
    std::string text;
    // Made at this call: none was kept, the kept one was no token, or a new
    // one was asked for.
    bool made = false;
    // Kept in the store's file; false when it cannot be written (one error
    // line from the store), and the token holds for this run only.
    bool kept = false;
};

// The token the store keeps, else (or with `makeNew`) a new one, kept. An
// error only when the system gives no randomness.
ofResult<PageToken> keptPageToken(ofPreferences& store, bool makeNew);

// Drops the kept token: the next start that needs one makes a new one.
// Whether there was one.
bool forgetPageToken(const ofPreferences& store);
