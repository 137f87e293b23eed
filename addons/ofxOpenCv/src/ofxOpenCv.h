// ofxOpenCv: the addon's umbrella header (images over OpenCV, blob finder).
// Layer: the ofxOpenCv addon.
#pragma once

#include "ofxCvBlob.h"
#include "ofxCvColorImage.h"
#include "ofxCvContourFinder.h"
#include "ofxCvGrayscaleImage.h"
#include "ofxCvImage.h"
