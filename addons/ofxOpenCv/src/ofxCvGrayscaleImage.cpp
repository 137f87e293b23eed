// ofxCvGrayscaleImage: assignment between grey images (see ofxCvGrayscaleImage.h).
// Layer: the ofxOpenCv addon.
#include "ofxCvGrayscaleImage.h"

ofxCvGrayscaleImage& ofxCvGrayscaleImage::operator=(const ofxCvGrayscaleImage& other) {
    copyRoiFrom(other);
    return *this;
}
