// ofBaseSoundInput: receiver of sound input buffers. The tracker opens no sound
// stream; the forwarding chain is kept so that applications can override any level.
// Layer: app.
#pragma once

class ofBaseSoundInput {
public:
    virtual ~ofBaseSoundInput() = default;
    virtual void audioIn(float* input, int bufferSize, int nChannels, int /*deviceID*/,
                         unsigned long long /*tickCount*/) {
        audioIn(input, bufferSize, nChannels);
    }
    virtual void audioIn(float* input, int bufferSize, int nChannels) { audioReceived(input, bufferSize, nChannels); }
    virtual void audioReceived(float*, int, int) {}
};
