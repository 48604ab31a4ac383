// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/engine/audio_engine.h"

#include "media/common/media_error.h"
#include "media/decode/decoder.h"
#include "media/engine/audio_engine_impl.h"
#include "media/engine/output_log.h"
#include "media/engine/server_watch.h"
#include "media/output/realtime_priority.h"

#include <QCoreApplication>

#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

namespace media {

namespace {

constexpr std::string_view kOutputErrorPrefix = "Cannot open the sound output: ";
// How often the GUI thread looks at the output: a server that comes back is found within this.
constexpr int kWatchMilliseconds = 200;
// While nothing opens, the next attempt waits this long. An attempt costs a helper thread, both
// servers' client libraries and SDL's drivers, tens of milliseconds of a core; a server that
// starts on this machine makes its socket, which the server watch sees at once, so the long wait
// only holds back a server elsewhere (PULSE_SERVER=tcp:...).
constexpr auto kLongestWait = std::chrono::seconds(30);
// For this long after a socket appeared or a server went away, attempts come every watch: a
// server that has just made its socket may not take a stream yet.
constexpr auto kHurry = std::chrono::seconds(5);

std::string reasonOf(const MediaError& e) {
    std::string_view text = e.what();
    if (text.substr(0, kOutputErrorPrefix.size()) == kOutputErrorPrefix)
        text.remove_prefix(kOutputErrorPrefix.size());
    return std::string(text);
}

} // namespace

AudioEngine::AudioEngine() : m_impl(std::make_unique<Impl>()) {
    silenceFfmpegLog();
}

AudioEngine::~AudioEngine() = default;

void AudioEngine::openOutputInBackground() {
    m_impl->wantOutput = true;
    m_impl->startWatching();
    if (!m_impl->output)
        m_impl->startOpening();
}

void AudioEngine::ensureOutput() {
    m_impl->ensureOutput();
}

void AudioEngine::requestOutput() {
    m_impl->requestOutput();
}

bool AudioEngine::outputOpen() const noexcept {
    return m_impl->output && m_impl->output->alive();
}

std::string AudioEngine::outputName() const {
    return outputOpen() ? outputKindName(m_impl->output->kind()) : std::string();
}

int AudioEngine::sampleRate() const noexcept {
    return m_impl->output ? m_impl->rate : 0;
}

int AudioEngine::periodFrames() const noexcept {
    return m_impl->output ? m_impl->output->periodFrames() : 0;
}

std::uint64_t AudioEngine::underruns() const noexcept {
    return m_impl->mixer.underruns();
}

std::uint64_t AudioEngine::serverUnderruns() const noexcept {
    return m_impl->pastServerUnderruns + (m_impl->output ? m_impl->output->serverUnderruns() : 0);
}

void AudioEngine::setVirtualMicrophone(const VirtualMicWish& wish) {
    m_impl->micWish = wish;
    if (m_impl->output)
        m_impl->output->setVirtualMic(wish);
}

void AudioEngine::setOutputLevels(OutputLevels levels) {
    m_impl->levels = levels;
    if (m_impl->output)
        m_impl->output->setLevels(levels);
}

void AudioEngine::setPeakCeiling(float ceiling) noexcept {
    m_impl->mixer.setPeakCeiling(ceiling);
}

OutputLevels AudioEngine::outputLevels() const noexcept {
    return m_impl->levels;
}

VirtualMicWish AudioEngine::virtualMicrophoneWish() const {
    return m_impl->micWish;
}

std::vector<Microphone> AudioEngine::microphones() const {
    return outputOpen() ? m_impl->output->microphones() : std::vector<Microphone>();
}

VirtualMicState AudioEngine::virtualMicrophone() const noexcept {
    if (!m_impl->micWish.send)
        return VirtualMicState::Off;
    if (!outputOpen())
        return VirtualMicState::NoServer;
    return m_impl->output->virtualMic();
}

void AudioEngine::preload(const QString& path) {
    if (path.isEmpty())
        return;
    m_impl->preloader.request(path);
    // A list was loaded: a press is near. An output resting after a long silence gets ready.
    if (m_impl->output)
        m_impl->output->wake();
}

void AudioEngine::clearClipCache() noexcept {
    m_impl->collectPreloaded();
    m_impl->cache.clear();
}

std::size_t AudioEngine::clipCacheBytes() const noexcept {
    return m_impl->cache.bytes();
}

PlayerEngine::Voice AudioEngine::openVoice(const QString& path) {
    return m_impl->openVoice(path);
}

void AudioEngine::releaseVoice(int voice) noexcept {
    m_impl->release(voice);
}

std::uint32_t AudioEngine::submit(Mixer::Command command) noexcept {
    return m_impl->submit(command);
}

bool AudioEngine::applied(int voice, std::uint32_t seq) const noexcept {
    return m_impl->applied(voice, seq);
}

const Mixer& AudioEngine::mixer() const noexcept {
    return m_impl->mixer;
}

AudioEngine::Impl::Impl() = default;

AudioEngine::Impl::~Impl() {
    serverWatch.reset();
    watchTimer.reset();
    if (opener.joinable())
        opener.join();
    pending.output.reset();
    dropOutput("the program is ending");
    worker.finish();
    streamer.reset();
}

OutputRequest AudioEngine::Impl::request(Binding& bound) noexcept {
    OutputRequest r;
    r.rate = rate;
    r.periodFrames = kPeriodFrames;
    r.render = &Impl::render;
    r.renderStarts = &Impl::renderStarts;
    r.user = &bound;
    return r;
}

namespace {

std::int64_t steadyNowNs() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

namespace {

// Marks a render under way for dropOutput(), which takes the mixer back only once none is. With
// the flag set first and `active` read after it (both sequentially consistent), either the
// render sees its binding dropped or the GUI thread sees the render and waits for its end.
class Rendering {
public:
    explicit Rendering(std::atomic<bool>& flag) noexcept : m_flag(flag) { m_flag.store(true); }
    ~Rendering() { m_flag.store(false, std::memory_order_release); }
    Rendering(const Rendering&) = delete;
    Rendering& operator=(const Rendering&) = delete;

private:
    std::atomic<bool>& m_flag;
};

} // namespace

bool AudioEngine::Impl::render(void* user, float* out, int frames) noexcept {
    auto& bound = *static_cast<Binding*>(user);
    const Rendering rendering(bound.rendering);
    if (!bound.active.load()) {
        // Opened but not adopted yet, or dropped and being closed: the mixer is not ours.
        std::memset(out, 0, std::size_t(frames) * 2 * sizeof(float));
        return true;
    }
    Impl& self = *bound.impl;
    self.applyCommands();
    // Only what sounds counts, not that commands came: a pad being opened just before it is
    // started must not make the silence queued ahead look like sound, or the start is queued
    // behind that silence instead of written over it.
    return self.mixer.render(out, frames, steadyNowNs());
}

bool AudioEngine::Impl::renderStarts(void* user, float* queued, int frames) noexcept {
    auto& bound = *static_cast<Binding*>(user);
    const Rendering rendering(bound.rendering);
    if (!bound.active.load())
        return false;
    Impl& self = *bound.impl;
    self.applyCommands();
    return self.mixer.renderStarts(queued, frames, steadyNowNs());
}

void AudioEngine::Impl::applyCommands() noexcept {
    Mixer::Command command;
    while (commands.pop(command))
        mixer.apply(command);
}

void AudioEngine::Impl::startOpening() {
    if (opener.joinable())
        return;
    if (forcedOutputName() == "sdl") {
        // SDL's audio subsystem is process-wide state, started and stopped on the GUI thread
        // only; its drivers answer at once.
        try {
            openHere(false, true);
        } catch (const MediaError& e) {
            lastOutputError = reasonOf(e);
            attemptFailed();
        }
        return;
    }
    {
        std::lock_guard lock(pendingMutex);
        pending = Pending{};
    }
    openerBinding = std::make_unique<Binding>(this);
    opener = std::thread([this, r = request(*openerBinding)] {
        Pending result;
        try {
            result.output = openPreferredOutput(r, false);
        } catch (const MediaError& e) {
            result.error = reasonOf(e);
        } catch (const std::exception& e) {
            result.error = e.what();
        }
        result.done = true;
        std::lock_guard lock(pendingMutex);
        pending = std::move(result);
    });
}

bool AudioEngine::Impl::finishOpening(bool wait) {
    if (!opener.joinable())
        return false;
    if (!wait) {
        std::lock_guard lock(pendingMutex);
        if (!pending.done)
            return false;
    }
    opener.join();
    Pending result;
    {
        std::lock_guard lock(pendingMutex);
        result = std::move(pending);
        pending = Pending{};
    }
    std::unique_ptr<Binding> bound = std::move(openerBinding);
    if (result.output) {
        if (output)
            dropOutput("a new output takes its place");
        adopt(std::move(result.output), std::move(bound));
        return true;
    }
    if (!serverLost && forcedOutputName().empty() && !ServerWatch::serverMayAnswer()) {
        // No server runs: SDL, here on the GUI thread (see startOpening). Not while a server's
        // socket is there: one that does not answer would hold SDL's own client, and this
        // thread, for as long as it hangs.
        try {
            openHere(false, true);
        } catch (const MediaError& e) {
            lastOutputError = result.error + "; sdl: " + reasonOf(e);
        }
    } else {
        lastOutputError = result.error;
    }
    if (!output)
        attemptFailed();
    return true;
}

void AudioEngine::Impl::attemptFailed() {
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::milliseconds wait =
        now < hurryUntil ? std::chrono::milliseconds(kWatchMilliseconds) : kLongestWait;
    nextAttempt = now + wait;
}

void AudioEngine::Impl::hurry() {
    hurryUntil = std::chrono::steady_clock::now() + kHurry;
    nextAttempt = {};
}

void AudioEngine::Impl::openHere(bool preferred, bool allowSdl) {
    auto bound = std::make_unique<Binding>(this);
    std::unique_ptr<AudioOutput> fresh =
        preferred ? openPreferredOutput(request(*bound), allowSdl) : openSdlOutput(request(*bound));
    adopt(std::move(fresh), std::move(bound));
}

void AudioEngine::Impl::adopt(std::unique_ptr<AudioOutput> fresh,
                              std::unique_ptr<Binding> bound) noexcept {
    serverLost = false;
    // The GUI thread is the mixer's consumer until the binding is active: it carries out what
    // is still queued, then hands the role to the callback.
    Mixer::Command command;
    while (commands.pop(command))
        mixer.apply(command);
    output = std::move(fresh);
    binding = std::move(bound);
    output->setLevels(levels);
    if (micWish.send)
        output->setVirtualMic(micWish);
    qCInfo(lcOutput, "Sound output open: %s, %d Hz, %d frames a period",
           outputKindName(output->kind()), rate, output->periodFrames());
    lastOutputError.clear();
    loggedOutputError.clear();
    binding->active.store(true);
    // The output renders already; its thread's priority is asked for off this thread (the
    // answer may take a round trip on the system bus) and off the output's (which must not
    // wait), and the log hears of it from watch().
    const int thread = output->renderThread();
    worker.post([thread, kind = std::string(outputKindName(output->kind()))] {
        return "Sound output thread (" + kind + "): " + raiseToRealtime(thread).text;
    });
}

void AudioEngine::Impl::dropOutput(const char* why) noexcept {
    if (!output)
        return;
    serverLost = output->kind() != OutputKind::Sdl;
    qCInfo(lcOutput, "Sound output closed: %s (%s)", outputKindName(output->kind()), why);
    binding->active.store(false);
    // A render under way finishes within a period's arithmetic: from here on the GUI is the
    // mixer's consumer.
    while (binding->rendering.load())
        std::this_thread::yield();
    pastServerUnderruns += output->serverUnderruns();
    if (output->kind() == OutputKind::Sdl) {
        // SDL's audio subsystem stays on this thread (see startOpening); its drivers close at
        // once.
        output.reset();
        binding.reset();
    } else {
        // Closing says goodbye to the server, which may hang: the worker waits for it. The
        // output renders silence until its destructor returns, then its binding goes.
        struct Closing {
            std::unique_ptr<Binding> bound;
            std::unique_ptr<AudioOutput> output; // destroyed first
        };
        auto closing = std::make_shared<Closing>(Closing{std::move(binding), std::move(output)});
        worker.post([closing] {
            closing->output.reset();
            closing->bound.reset();
            return std::string();
        });
    }
    Mixer::Command command;
    while (commands.pop(command))
        mixer.apply(command);
}

void AudioEngine::Impl::ensureOutput() {
    wantOutput = true;
    startWatching();
    finishOpening(true);
    if (output && output->alive())
        return;
    if (output) {
        lastOutputError = "the sound server went away";
        dropOutput(lastOutputError.c_str());
    }
    try {
        openHere(true, !serverLost);
    } catch (const MediaError& e) {
        lastOutputError = reasonOf(e);
        throw MediaError(std::string(kOutputErrorPrefix) + lastOutputError);
    }
}

void AudioEngine::Impl::requestOutput() {
    wantOutput = true;
    startWatching();
    finishOpening(false);
    if (output && output->alive())
        return;
    if (output) {
        lastOutputError = "the sound server went away";
        dropOutput(lastOutputError.c_str());
    }
    if (!opener.joinable()) {
        hurry();
        startOpening();
        if (output)
            return;
    }
    if (!lastOutputError.empty())
        throw MediaError(std::string(kOutputErrorPrefix) + lastOutputError);
}

void AudioEngine::Impl::outputForOpen() {
    // Without a server's socket an attempt can only fail at once or open SDL, which answers at
    // once too: the Open waits for it and, when none opens, says why. A server that listens
    // may hang, so then an Open waits for nothing, as a press does: it loads its voice into the
    // mixer and the pad sounds once the output is open.
    const std::string forced = forcedOutputName();
    if (forced == "sdl" || !ServerWatch::serverMayAnswer(forced))
        ensureOutput();
    else
        requestOutput();
}

void AudioEngine::Impl::startWatching() {
    if (watchTimer || !QCoreApplication::instance())
        return;
    watchTimer = std::make_unique<QTimer>();
    watchTimer->setInterval(kWatchMilliseconds);
    QObject::connect(watchTimer.get(), &QTimer::timeout, [this] { watch(); });
    watchTimer->start();
    serverWatch = std::make_unique<ServerWatch>([this] {
        hurry();
        if (!output && wantOutput)
            startOpening();
    });
}

void AudioEngine::Impl::watch() {
    for (const std::string& news : worker.takeNews())
        qCInfo(lcOutput, "%s", news.c_str());
    collectPreloaded();
    sweep();
    // Releases wait in the queue of a resting output: let it carry them out, so their memory
    // goes back.
    if (output && releasePending())
        output->wake();
    finishOpening(false);
    if (output && !output->alive()) {
        lastOutputError = "the sound server went away";
        dropOutput(lastOutputError.c_str());
        hurry();
    }
    if (!output && wantOutput && std::chrono::steady_clock::now() >= nextAttempt) {
        // With no server's socket and nothing for SDL to open, an attempt could only fail, at
        // the price of loading every client library once more.
        if (forcedOutputName().empty() && !ServerWatch::serverMayAnswer() &&
            (serverLost || !sdlMayOpen())) {
            lastOutputError = "no sound server runs and no sound card was found";
            attemptFailed();
        } else {
            startOpening();
        }
    }
    if (lastOutputError != loggedOutputError) {
        qCInfo(lcOutput, "No sound output: %s", lastOutputError.c_str());
        loggedOutputError = lastOutputError;
    }
}

std::uint32_t AudioEngine::Impl::submit(Mixer::Command command) noexcept {
    command.seq = ++lastSeq;
    if (!output) {
        mixer.apply(command);
        return command.seq;
    }
    if (!commands.push(command)) {
        // The callback has not run for a thousand commands: the output is stuck. Take the mixer
        // back; the watch opens a new output.
        lastOutputError = "the sound output stopped taking audio";
        dropOutput(lastOutputError.c_str());
        mixer.apply(command);
        return command.seq;
    }
    // Only a start is worth writing ahead for: waking the output for a load (which comes just
    // before the start in a press) would fill the room that the start's own frames then need.
    // A resting output is woken anyway before its queue gets long.
    if (command.op == Mixer::Command::Op::Play || command.op == Mixer::Command::Op::SeekStart ||
        commands.size() >= 256)
        output->wake();
    return command.seq;
}

PlayerEngine::Voice AudioEngine::Impl::openVoice(const QString& path) {
    AudioFile file = AudioFile::open(path);
    const std::string name = file.displayName();
    try {
        outputForOpen();
    } catch (const MediaError&) {
        throw MediaError("Cannot play \"" + name + "\": no sound output could be opened (" +
                         lastOutputError + ")");
    }
    collectPreloaded(file.path());
    std::shared_ptr<const Clip> clip = cache.find(file.path(), file.identity(), rate);
    std::unique_ptr<Decoder> decoder;
    if (!clip) {
        // What the head needs vetted before this process decodes any of it.
        auto vet = vetter.vet(file, rate, headLimitFrames(rate));
        decoder = std::make_unique<Decoder>(std::move(file), rate);
        std::shared_ptr<Clip> fresh = decodeHead(*decoder, std::move(vet));
        cache.insert(fresh);
        clip = std::move(fresh);
    }
    std::shared_ptr<Stream> stream;
    if (!clip->complete)
        stream = std::make_shared<Stream>(clip, std::move(decoder));
    decoder.reset();
    const auto [voice, seq] = acquire(clip, std::move(stream), name);
    return {voice, seq, std::move(clip)};
}

void AudioEngine::Impl::collectPreloaded(const QString& path) {
    for (std::shared_ptr<Clip>& clip : preloader.take(path))
        cache.insert(std::move(clip));
}

void AudioEngine::Impl::sweep() noexcept {
    for (int i = 0; i < Mixer::kVoices; ++i) {
        Slot& s = voiceSlots[size_t(i)];
        if (!s.taken && (s.clip || s.stream) && applied(i, s.releaseSeq) && mixer.idle(i)) {
            s.clip.reset();
            s.stream.reset();
        }
    }
}

bool AudioEngine::Impl::releasePending() const noexcept {
    for (const Slot& s : voiceSlots)
        if (!s.taken && (s.clip || s.stream))
            return true;
    return false;
}

int AudioEngine::Impl::freeVoice() noexcept {
    sweep();
    for (int i = 0; i < Mixer::kVoices; ++i) {
        const Slot& s = voiceSlots[size_t(i)];
        if (!s.taken && !s.clip && !s.stream)
            return i;
    }
    return -1;
}

std::pair<int, std::uint32_t> AudioEngine::Impl::acquire(std::shared_ptr<const Clip> clip,
                                                         std::shared_ptr<Stream> stream,
                                                         const std::string& name) {
    int voice = freeVoice();
    if (voice < 0 && output && releasePending()) {
        // Every voice is either taken or still fading out after its release, which a resting
        // output carries out only once woken: wake it and give the fade-outs a moment (bounded;
        // a fade-out is 4 ms).
        output->wake();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while ((voice = freeVoice()) < 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (voice < 0)
        throw MediaError("Cannot open \"" + name + "\": all " + std::to_string(Mixer::kVoices) +
                         " voices of the mixer are in use");
    Slot& s = voiceSlots[size_t(voice)];
    s.taken = true;
    s.clip = std::move(clip);
    s.stream = std::move(stream);
    Mixer::Command load;
    load.op = Mixer::Command::Op::Load;
    load.voice = voice;
    load.head = s.clip->head.data();
    load.headFrames = s.clip->headFrames;
    load.stream = s.stream.get();
    const std::uint32_t seq = submit(load);
    if (s.stream) {
        if (!streamer)
            streamer = std::make_unique<Streamer>();
        streamer->add(s.stream);
    }
    return {voice, seq};
}

void AudioEngine::Impl::release(int voice) noexcept {
    Slot& s = voiceSlots[size_t(voice)];
    Mixer::Command command;
    command.op = Mixer::Command::Op::Release;
    command.voice = voice;
    s.releaseSeq = submit(command);
    s.taken = false;
    if (s.stream)
        s.stream->cancel();
    sweep();
}

} // namespace media
