// ofxCvGrayscaleImage: assignment between grey images (see ofxCvGrayscaleImage.h).
#include "ofxCvGrayscaleImage.h"

ofxCvGrayscaleImage& ofxCvGrayscaleImage::operator=(const ofxCvGrayscaleImage& other) {
    copyRoiFrom(other);
    return *this;
}
