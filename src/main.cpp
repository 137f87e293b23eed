// colortracker: a live camera colour tracker. The program takes no arguments;
// the command line is ignored.
#include "ofAppGlutWindow.h"
#include "ofAppRunner.h"
#include "testApp.h"

int main() {
    ofAppGlutWindow window;
    ofSetupOpenGL(&window, 720, 380, OF_WINDOW);
    ofRunApp(new testApp);
    return 0;
}
