// ofBaseSoundOutput: producer of sound output buffers (see ofBaseSoundInput).
// Layer: app.
#pragma once

class ofBaseSoundOutput {
public:
    virtual ~ofBaseSoundOutput() = default;
    virtual void audioOut(float* output, int bufferSize, int nChannels, int /*deviceID*/,
                          unsigned long long /*tickCount*/) {
        audioOut(output, bufferSize, nChannels);
    }
    virtual void audioOut(float* output, int bufferSize, int nChannels) {
        audioRequested(output, bufferSize, nChannels);
    }
    virtual void audioRequested(float*, int, int) {}
};
