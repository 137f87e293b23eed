// ofKeys: key codes as the window delivers them to keyPressed. Keys with a
// character arrive as that character's code (0-255); keys without one as 256
// plus GLUT's code for them. The numbers are written out here because only
// the window's own file includes GLUT.
// Layer: app.
#pragma once

constexpr int OF_KEY_RETURN = 13;
constexpr int OF_KEY_ESC = 27;

// 256 + GLUT_KEY_LEFT (100) and the keys after it.
constexpr int OF_KEY_SPECIAL = 256;
constexpr int OF_KEY_LEFT = OF_KEY_SPECIAL + 100;
constexpr int OF_KEY_UP = OF_KEY_SPECIAL + 101;
constexpr int OF_KEY_RIGHT = OF_KEY_SPECIAL + 102;
constexpr int OF_KEY_DOWN = OF_KEY_SPECIAL + 103;
constexpr int OF_KEY_PAGE_UP = OF_KEY_SPECIAL + 104;
constexpr int OF_KEY_PAGE_DOWN = OF_KEY_SPECIAL + 105;
