#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace media {

// Renders `frames` interleaved stereo float frames into out. Runs on the output's real-time
// thread: it must do arithmetic only (see Mixer). Returns false when every later period would
// be silence until new commands arrive (announced by AudioOutput::wake): an output may then
// stop asking for periods.
using RenderFunction = bool (*)(void* user, float* out, int frames) noexcept;

// What the engine asks of every output: float32 stereo at `rate`, about `periodFrames` frames
// per callback, rendered by `render`.
struct OutputRequest {
    int rate = 48000;
    int periodFrames = 128;
    RenderFunction render = nullptr;
    void* user = nullptr;
};

// The kinds of output, in the order they are tried when none is forced.
enum class OutputKind { PipeWire, Pulse, Sdl };

const char* outputKindName(OutputKind kind) noexcept;

// One open connection to a sound output that pulls audio from a RenderFunction.
//
// Threading: made on any one thread (the engine opens outputs on a helper thread so the GUI never
// waits for a server), then owned and used by the GUI thread. The render function runs on the
// output's own thread from the moment the output exists until its destructor returns; the
// destructor waits for that thread, so once it has returned nothing renders any more. No
// member function waits for the sound server: alive() reads an atomic, wake() makes a
// non-blocking system call at most.
class AudioOutput {
public:
    AudioOutput() = default;
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;
    virtual ~AudioOutput() = default;
    virtual OutputKind kind() const noexcept = 0;
    // Frames per period the output was granted (what one render call is about).
    virtual int periodFrames() const noexcept = 0;
    // False once the server went away or the device stopped; the output never comes back, the
    // engine opens a new one.
    virtual bool alive() const noexcept = 0;
    // Times the server found the output's buffer empty (it then plays silence, and may drop the
    // first frames written after it), where the server tells; else 0.
    virtual std::uint64_t serverUnderruns() const noexcept { return 0; }
    // New commands are waiting: an output that can write ahead of its next request does so now.
    virtual void wake() noexcept {}
};

// Each opens its kind of output or throws MediaError with the reason, within about a second
// whatever the server does.
std::unique_ptr<AudioOutput> openPipeWireOutput(const OutputRequest& request);
std::unique_ptr<AudioOutput> openPulseOutput(const OutputRequest& request);
std::unique_ptr<AudioOutput> openSdlOutput(const OutputRequest& request);

// Opens the output that TOBERMIX_AUDIO names (pipewire, pulse or sdl), or else the first of
// PipeWire, PulseAudio and (when allowSdl) SDL that opens. Throws MediaError with every reason
// when none opens.
std::unique_ptr<AudioOutput> openPreferredOutput(const OutputRequest& request,
                                                 bool allowSdl = true);

} // namespace media
