// SPDX-License-Identifier: GPL-3.0-or-later
// Synthesises the ten demo pad sounds and writes them as 16-bit PCM WAV files.
//
// Build and run (make_demo_sounds.sh does both):
//     g++ -std=c++20 -O2 -o synth synth.cpp && ./synth OUTPUT_FOLDER
//
// Everything is computed from fixed seeds with our own random generator, so two runs on any
// machine give the same samples: the committed files can always be regenerated and compared.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Computes ten sounds sample by sample in double precision and stores them as WAV files. A sound
// function allocates a Sound, mixes voices into it through render, renderStereo or Sound::add, and
// ends with finish, which removes DC, fades the edges and sets the peak, so levels inside a sound
// are relative. Random values come from one Rng per sound, passed by reference into the
// instruments: an added, removed or reordered draw changes whatever is drawn after it. main runs
// the functions in table order and stops at the first file it cannot write.
constexpr int kRate = 44100;
constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Sounds that hit hard on their first sample start this late (seconds): a lossy encoder smears
// an attack backwards in time, and with no silence before it the file would open on a click.
constexpr double kLeadIn = 0.01;

// -1 dBFS leaves room for the small overshoot that lossy encoders add to peaks.
constexpr double kPeakDbfs = -1.0;

// std::uniform_real_distribution differs between standard libraries; this does not.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t next() {
        // The state advances by a fixed odd step and the result is a scrambled copy of it, so
        // simple seeds such as 101 and 202 still give different-looking streams. Unsigned overflow
        // wraps by definition, on any machine.
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits, as many as a double holds exactly, so the result lies in [0, 1) and
    // never reaches 1.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double bipolar() { return 2.0 * uniform() - 1.0; }
    double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }

private:
    std::uint64_t m_state;
};

// Robert Bristow-Johnson's cookbook biquads; the band-pass has 0 dB gain at its centre so a
// sweep changes colour, not level.
class Biquad {
public:
    static Biquad lowpass(double freq, double q) {
        Biquad f;
        f.setLowpass(freq, q);
        return f;
    }
    static Biquad highpass(double freq, double q) {
        Biquad f;
        const Terms t = terms(freq, q);
        // The arguments run b0, b1, b2, a0, a1, a2, numerator before denominator.
        f.set((1 + t.cosw) / 2, -(1 + t.cosw), (1 + t.cosw) / 2, 1 + t.alpha, -2 * t.cosw,
              1 - t.alpha);
        return f;
    }
    static Biquad bandpass(double freq, double q) {
        Biquad f;
        f.setBandpass(freq, q);
        return f;
    }
    static Biquad peaking(double freq, double q, double gainDb) {
        Biquad f;
        const Terms t = terms(freq, q);
        // Divided by 40 rather than 20 because the factor acts twice at the centre, in numerator
        // and denominator: 4 dB gives a = 1.259, and 1.259 squared is 1.585, which is 4 dB.
        const double a = std::pow(10.0, gainDb / 40.0);
        f.set(1 + t.alpha * a, -2 * t.cosw, 1 - t.alpha * a, 1 + t.alpha / a, -2 * t.cosw,
              1 - t.alpha / a);
        return f;
    }

    void setLowpass(double freq, double q) {
        const Terms t = terms(freq, q);
        set((1 - t.cosw) / 2, 1 - t.cosw, (1 - t.cosw) / 2, 1 + t.alpha, -2 * t.cosw, 1 - t.alpha);
    }
    // Replaces the coefficients but leaves the delay state alone, so a running filter can be
    // retuned without a jump. whoosh does this on each sample.
    void setBandpass(double freq, double q) {
        const Terms t = terms(freq, q);
        set(t.alpha, 0, -t.alpha, 1 + t.alpha, -2 * t.cosw, 1 - t.alpha);
    }

    // Transposed direct form II. m_z1 must be updated before m_z2, because it needs the value m_z2
    // had on the previous sample.
    double process(double x) {
        const double y = m_b0 * x + m_z1;
        m_z1 = m_b1 * x - m_a1 * y + m_z2;
        m_z2 = m_b2 * x - m_a2 * y;
        return y;
    }

private:
    struct Terms {
        double cosw;
        double alpha;
    };
    static Terms terms(double freq, double q) {
        // The cap of 0.45 times the rate, 19845 Hz, stays below half the sample rate, where sin(w)
        // and with it alpha would drop to zero.
        const double w = kTwoPi * std::min(freq, 0.45 * kRate) / kRate;
        return {std::cos(w), std::sin(w) / (2 * q)};
    }
    // Dividing by a0 once here spares process a division per sample.
    void set(double b0, double b1, double b2, double a0, double a1, double a2) {
        m_b0 = b0 / a0;
        m_b1 = b1 / a0;
        m_b2 = b2 / a0;
        m_a1 = a1 / a0;
        m_a2 = a2 / a0;
    }

    // The defaults pass the input through unchanged, with an empty history.
    double m_b0 = 1, m_b1 = 0, m_b2 = 0, m_a1 = 0, m_a2 = 0;
    double m_z1 = 0, m_z2 = 0;
};

// Band-limited step correction: naive saw and pulse waves alias audibly at these pitches.
double polyBlep(double phase, double dt) {
    // phase is in [0, 1) and dt is the phase step per sample; the result is nonzero only within
    // one step of the wrap. It runs from -1 to 0 just after the wrap and from 0 to +1 just before
    // it.
    if (phase < dt) {
        const double x = phase / dt;
        return x + x - x * x - 1.0;
    }
    if (phase > 1.0 - dt) {
        const double x = (phase - 1.0) / dt;
        return x * x + x + x + 1.0;
    }
    return 0.0;
}

class Oscillator {
public:
    // A random starting phase keeps several oscillators from beginning in step.
    explicit Oscillator(double phase = 0.0) : m_phase(phase) {}

    double saw(double freq) {
        const double dt = freq / kRate;
        // At phase 0 the raw saw is -1 and the correction is -1 too, giving 0, the middle of the
        // jump.
        const double v = 2.0 * m_phase - 1.0 - polyBlep(m_phase, dt);
        advance(dt);
        return v;
    }
    double pulse(double freq, double width) {
        const double dt = freq / kRate;
        // Shifts the phase so that it wraps at the falling edge, when m_phase equals width, which
        // lets polyBlep smooth that edge as well.
        double shifted = m_phase + (1.0 - width);
        shifted -= std::floor(shifted);
        double v = (m_phase < width ? 1.0 : -1.0) + polyBlep(m_phase, dt) - polyBlep(shifted, dt);
        advance(dt);
        // Removes the mean of an uneven pulse: at width 0.3 it is -0.4, so the levels become +1.4
        // and -0.6.
        return v - (2.0 * width - 1.0);
    }
    double sine(double freq) {
        const double v = std::sin(kTwoPi * m_phase);
        advance(freq / kRate);
        return v;
    }

private:
    // Called after the sample is computed, so the first output belongs to the starting phase.
    // Subtracting the floor keeps the phase in [0, 1), the range polyBlep expects.
    void advance(double dt) {
        m_phase += dt;
        m_phase -= std::floor(m_phase);
    }

    double m_phase;
};

// Clamping lets callers pass a ratio that runs past the end of a ramp; it then stays at 0 or 1.
double smoothStep(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return 0.5 - 0.5 * std::cos(kPi * x);
}

// A gate that opens and closes along raised cosines, so no edge can click.
double gate(double t, double start, double length, double attack, double release) {
    // With an attack of 0.004 s the gate is half open at u = 0.002. If the length is shorter than
    // both ramps together, they overlap and multiply instead of breaking.
    const double u = t - start;
    if (u <= 0.0 || u >= length) {
        return 0.0;
    }
    return smoothStep(u / attack) * smoothStep((length - u) / release);
}

// Percussive envelope: a short raised-cosine attack, then exponential decay.
double strike(double u, double attack, double decay) {
    // Silence before the hit lets a voice delay a strike by passing u minus an offset, as the bell
    // rattle in cashRegister does.
    if (u < 0.0) {
        return 0.0;
    }
    // decay is the time constant, not the length: after one decay about 37% is left, after two
    // about 14%.
    return smoothStep(u / attack) * std::exp(-u / decay);
}

double midiToHz(double note) {
    // Note 69 is A at 440 Hz and 12 notes make an octave, so 81 gives 880 Hz.
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

struct Sound {
    explicit Sound(int channelCount, double seconds)
        : channels(static_cast<std::size_t>(channelCount),
                   std::vector<double>(static_cast<std::size_t>(seconds * kRate), 0.0)) {}

    // Reads the first channel; the constructor gives the channels equal length.
    std::size_t frames() const { return channels.front().size(); }

    // Constant-power pan, -1 hard left to +1 hard right; ignored for mono.
    void add(std::size_t frame, double value, double pan = 0.0) {
        // Whatever rings past the end is dropped, so voices need not know the length of the sound.
        if (frame >= frames()) {
            return;
        }
        if (channels.size() == 1) {
            channels[0][frame] += value;
            return;
        }
        // Maps the pan to 0 to 90 degrees. The centre is 45 degrees, 0.707 on both sides, so the
        // summed power stays the same wherever a voice sits.
        const double angle = (std::clamp(pan, -1.0, 1.0) + 1.0) * kPi / 4.0;
        channels[0][frame] += value * std::cos(angle);
        channels[1][frame] += value * std::sin(angle);
    }

    std::vector<std::vector<double>> channels;
};

std::size_t frameAt(double seconds) {
    return static_cast<std::size_t>(std::max(0.0, seconds) * kRate + 0.5);
}

// Runs voice(u) for u = 0 .. length seconds and adds it at start; the voice keeps its own state
// (filters, oscillators) in its lambda, which is why it is called in time order.
void render(Sound& sound, double start, double length, double pan,
            const std::function<double(double)>& voice) {
    const std::size_t first = frameAt(start);
    const std::size_t count = frameAt(length);
    for (std::size_t i = 0; i < count && first + i < sound.frames(); ++i) {
        // The time is derived from the index, so it does not drift over a long voice.
        sound.add(first + i, voice(static_cast<double>(i) / kRate), pan);
    }
}

// Stereo variant for voices that produce their own left and right.
void renderStereo(Sound& sound, double start, double length,
                  const std::function<std::array<double, 2>(double)>& voice) {
    const std::size_t first = frameAt(start);
    const std::size_t count = frameAt(length);
    for (std::size_t i = 0; i < count && first + i < sound.frames(); ++i) {
        const auto lr = voice(static_cast<double>(i) / kRate);
        // Writes channels 0 and 1 directly, so the Sound must have two channels. The loop
        // condition supplies the bounds check that Sound::add would make.
        sound.channels[0][first + i] += lr[0];
        sound.channels[1][first + i] += lr[1];
    }
}

// Peak of the reconstructed waveform, not just of the samples: bright cymbals and noise peak
// between samples, and a decoder or resampler would clip those overs. Four-times oversampling
// with a Hann-windowed sinc is close enough for a ceiling 1 dB below full scale.
double truePeak(const std::vector<double>& samples) {
    constexpr int kOversample = 4;
    constexpr int kTaps = 12;
    // Row 0 stays zero and unused, because the samples themselves cover that position. Starting at
    // k = 1 also keeps x away from 0, where the sinc would divide by zero.
    std::array<std::array<double, 2 * kTaps>, kOversample> kernel{};
    for (int k = 1; k < kOversample; ++k) {
        const double frac = static_cast<double>(k) / kOversample;
        // Offsets -11 to 12 place 24 taps evenly around a point between samples i and i + 1.
        for (int j = -kTaps + 1; j <= kTaps; ++j) {
            const double x = frac - j;
            const double window = 0.5 + 0.5 * std::cos(kPi * x / (kTaps + 1));
            kernel[k][j + kTaps - 1] = window * std::sin(kPi * x) / (kPi * x);
        }
    }
    const auto n = static_cast<std::ptrdiff_t>(samples.size());
    double peak = 0.0;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        peak = std::max(peak, std::abs(samples[i]));
        for (int k = 1; k < kOversample; ++k) {
            double v = 0.0;
            for (int j = -kTaps + 1; j <= kTaps; ++j) {
                const std::ptrdiff_t at = i + j;
                // Positions outside the sound count as silence.
                if (at >= 0 && at < n) {
                    v += samples[at] * kernel[k][j + kTaps - 1];
                }
            }
            peak = std::max(peak, std::abs(v));
        }
    }
    return peak;
}

// DC blocker, edge fades and peak normalisation, so every file starts and ends on silence and
// peaks where asked whatever the voices summed to. Dense, steady sounds (horn, buzzer, beeps)
// ask for a lower peak: at -1 dBFS they would be far louder than the rest of the board.
void finish(Sound& sound, double fadeOutSeconds, double peakDbfs = kPeakDbfs) {
    // Works in two passes: the first filters, fades and measures the channels, the second applies
    // one common gain. A gain per channel would shift the stereo image.
    const std::size_t frames = sound.frames();
    const std::size_t fadeIn = frameAt(0.001);
    // The cap keeps a fade longer than the sound from exceeding its length.
    const std::size_t fadeOut = std::min(frameAt(fadeOutSeconds), frames);
    double peak = 0.0;
    for (auto& channel : sound.channels) {
        double prevIn = 0.0;
        double prevOut = 0.0;
        // Puts the corner of the DC blocker near 10 Hz, below the audible range; r is about
        // 0.9986.
        const double r = 1.0 - kTwoPi * 10.0 / kRate;
        for (std::size_t i = 0; i < frames; ++i) {
            const double y = channel[i] - prevIn + r * prevOut;
            // Saved before channel[i] is overwritten below. prevOut likewise keeps the value
            // before the fade, so the fades do not feed back into the filter.
            prevIn = channel[i];
            prevOut = y;
            double g = 1.0;
            if (i < fadeIn) {
                g *= smoothStep(static_cast<double>(i) / fadeIn);
            }
            if (i + fadeOut >= frames) {
                // Reaches exactly 0 on the last frame, where frames - 1 - i is 0.
                g *= smoothStep(static_cast<double>(frames - 1 - i) / fadeOut);
            }
            channel[i] = y * g;
        }
        // Measured after filtering and fading, since both change the peak.
        peak = std::max(peak, truePeak(channel));
    }
    // For -1 dBFS the target is 0.891, so a measured peak of 2.0 gives a gain of 0.446. A silent
    // sound gets gain 0 instead of a division by zero.
    const double gain = peak > 0.0 ? std::pow(10.0, peakDbfs / 20.0) / peak : 0.0;
    for (auto& channel : sound.channels) {
        for (double& s : channel) {
            s *= gain;
        }
    }
}

// Writes the low bytes first on any host. A negative sample arrives converted to unsigned, whose
// low two bytes are its 16-bit two's complement form.
void putLe(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

bool writeWav(const std::filesystem::path& path, const Sound& sound) {
    const auto channelCount = static_cast<std::uint32_t>(sound.channels.size());
    const auto frames = static_cast<std::uint32_t>(sound.frames());
    const std::uint32_t blockAlign = channelCount * 2;
    const std::uint32_t dataBytes = frames * blockAlign;

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte chunk header: 4 for WAVE, 24 for the fmt chunk and 8
    // for the data header make 36.
    putLe(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    // 16 bytes of fmt data follow: tag 1 for PCM, channels, rate, bytes per second, bytes per
    // frame and bits per sample.
    putLe(out, 16, 4);
    putLe(out, 1, 2);
    putLe(out, channelCount, 2);
    putLe(out, kRate, 4);
    putLe(out, kRate * blockAlign, 4);
    putLe(out, blockAlign, 2);
    putLe(out, 16, 2);
    out.write("data", 4);
    putLe(out, dataBytes, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        for (const auto& channel : sound.channels) {
            // finish already keeps peaks below full scale; the clamp protects the 16-bit range for
            // a Sound that did not pass through it.
            const double scaled = std::round(std::clamp(channel[i], -1.0, 1.0) * 32767.0);
            putLe(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled)), 2);
        }
    }
    // A failed open or write stays recorded in the stream, so the steps above need no checks of
    // their own.
    return static_cast<bool>(out);
}

// High-passed noise stands for the wires and two decaying sines for the drum heads. ring stretches
// only the noise, so a larger value blurs strokes together without lengthening the body.
void snare(Sound& sound, double start, double velocity, double pan, Rng& rng, double ring = 1.0) {
    auto wires = Biquad::highpass(1800.0, 0.7);
    auto presence = Biquad::peaking(5000.0, 1.0, 4.0);
    const double noiseDecay = 0.05 * ring;
    Oscillator head1(rng.uniform());
    Oscillator head2(rng.uniform());
    // Together with the two phases above, one call takes three draws from rng. The noise gets its
    // own generator, so the number of samples rendered does not affect later draws.
    const std::uint64_t seed = rng.next();
    Rng noise(seed);
    render(sound, start, 0.35, pan, [&](double u) {
        const double n = presence.process(wires.process(noise.bipolar()));
        const double body = 0.9 * head1.sine(185.0) * strike(u, 0.0008, 0.035) +
                            0.45 * head2.sine(330.0) * strike(u, 0.0008, 0.02);
        return velocity * (0.8 * n * strike(u, 0.0008, noiseDecay) + body);
    });
}

void kick(Sound& sound, double start, double velocity, double pan) {
    double phase = 0.0;
    auto click = Biquad::lowpass(3000.0, 0.7);
    // The fixed seed gives each kick the same click and leaves the caller's rng untouched.
    Rng noise(0x4B1C);
    render(sound, start, 0.5, pan, [&](double u) {
        // The pitch drops from 158 Hz towards 48 Hz and is near 88 Hz after 0.03 s. Because it
        // changes, the phase is summed step by step; multiplying the current frequency by u would
        // give a different sweep.
        phase += (48.0 + 110.0 * std::exp(-u / 0.03)) / kRate;
        const double body = std::sin(kTwoPi * phase) * strike(u, 0.001, 0.22);
        const double tick = click.process(noise.bipolar()) * strike(u, 0.0005, 0.003);
        return velocity * (body + 0.5 * tick);
    });
}

void tom(Sound& sound, double start, double freq, double velocity, double pan, Rng& rng) {
    double phase1 = 0.0;
    double phase2 = 0.0;
    auto stick = Biquad::bandpass(2500.0, 0.8);
    Rng noise(rng.next());
    render(sound, start, 0.8, pan, [&](double u) {
        // Starts 35% sharp and settles to the nominal pitch, like a skin relaxing after the
        // stroke.
        const double bend = 1.0 + 0.35 * std::exp(-u / 0.04);
        phase1 += freq * bend / kRate;
        // The overtone follows the same bend at 1.52 times the pitch, and its strike below decays
        // sooner.
        phase2 += 1.52 * freq * bend / kRate;
        const double body = std::sin(kTwoPi * phase1) * strike(u, 0.001, 0.28) +
                            0.3 * std::sin(kTwoPi * phase2) * strike(u, 0.001, 0.12);
        return velocity * (body + 0.6 * stick.process(noise.bipolar()) * strike(u, 0.0005, 0.006));
    });
}

// Metallic partials from a bank of mutually inharmonic square waves, as analogue drum machines
// made cymbals, mixed with hissing noise.
void cymbal(Sound& sound, double start, double length, double velocity, double decay, Rng& rng) {
    constexpr std::array kPartials{296.0, 445.0, 537.0, 761.0, 804.0, 1191.0};
    std::vector<Oscillator> bank;
    for (std::size_t i = 0; i < kPartials.size(); ++i) {
        // Random phases keep the six waves from jumping together on the first sample.
        bank.emplace_back(rng.uniform());
    }
    // Filters carry state, so left and right need their own. The metal signal feeds both sides
    // alike, while separate noise generators below give the hiss its width.
    std::array<Biquad, 2> metalFilter{Biquad::highpass(5500.0, 0.7), Biquad::highpass(5500.0, 0.7)};
    std::array<Biquad, 2> hissFilter{Biquad::highpass(3500.0, 0.6), Biquad::highpass(3500.0, 0.6)};
    std::array<Rng, 2> noise{Rng(rng.next()), Rng(rng.next())};
    renderStereo(sound, start, length, [&](double u) {
        double metal = 0.0;
        for (std::size_t i = 0; i < bank.size(); ++i) {
            // The factor 1.9 moves the bank up, 296 Hz to 562 Hz for example. These fundamentals
            // still lie well below the 5500 Hz high-pass, which leaves mainly the dense upper
            // harmonics.
            metal += bank[i].pulse(kPartials[i] * 1.9, 0.5);
        }
        metal /= static_cast<double>(bank.size());
        // A long decay for the ring plus a 40 ms burst for the stick.
        const double env = strike(u, 0.0015, decay) + 0.6 * strike(u, 0.001, 0.04);
        // Closes the last 50 ms, so a cymbal still ringing at the end of its length is not cut off
        // with a click.
        const double tail = smoothStep((length - u) / 0.05);
        std::array<double, 2> lr{};
        for (std::size_t c = 0; c < 2; ++c) {
            const double m = metalFilter[c].process(metal);
            const double h = hissFilter[c].process(noise[c].bipolar());
            lr[c] = velocity * env * tail * (0.7 * m + 0.5 * h);
        }
        return lr;
    });
}

Sound drumRoll() {
    Sound sound(1, 3.6);
    Rng rng(101);
    constexpr double kRollEnd = 2.5;
    constexpr double kStroke = 1.0 / 26.0;
    int hand = 0;
    // At 26 strokes a second the roll has about 65 strokes, and hand alternates between the louder
    // and the softer stick.
    for (double t = 0.0; t < kRollEnd; t += kStroke, ++hand) {
        // Rises from 0.3 to 0.9, slowly at first because of the exponent.
        const double swell = 0.3 + 0.6 * std::pow(t / kRollEnd, 1.5);
        const double accent = (hand % 2 == 0) ? 1.0 : 0.86;
        const double jitter = 0.0015 * rng.bipolar();
        // A ring of 1.6 makes the noise decay 0.08 s, longer than the 0.038 s between strokes, so
        // they merge into a roll.
        snare(sound, t + jitter, swell * accent * rng.range(0.92, 1.08), 0.0, rng, 1.6);
    }
    constexpr double kHit = kRollEnd + 0.03;
    snare(sound, kHit, 1.0, 0.0, rng, 2.0);
    kick(sound, kHit, 0.8, 0.0);
    // cymbal needs two channels, so the crash goes into a stereo buffer of the same length and its
    // average is mixed into the mono sound.
    Sound crash(2, 3.6);
    cymbal(crash, kHit, 3.6 - kHit, 0.7, 0.45, rng);
    for (std::size_t i = 0; i < sound.frames(); ++i) {
        sound.channels[0][i] += 0.5 * (crash.channels[0][i] + crash.channels[1][i]);
    }
    finish(sound, 0.3);
    return sound;
}

Sound rimshotSting() {
    constexpr double kLength = 2.0;
    Sound sound(2, kLength);
    Rng rng(202);
    // Three hits: snare with the higher tom, then the lower tom with a kick after 0.2 s, then kick
    // and cymbal after 0.56 s.
    snare(sound, kLeadIn, 0.9, -0.1, rng);
    tom(sound, kLeadIn, 190.0, 0.5, 0.25, rng);
    tom(sound, kLeadIn + 0.2, 105.0, 1.0, -0.2, rng);
    kick(sound, kLeadIn + 0.2, 0.8, 0.0);
    kick(sound, kLeadIn + 0.56, 0.9, 0.0);
    // This length runs to the end of the sound, so the cymbal's closing fade finishes with it.
    cymbal(sound, kLeadIn + 0.56, kLength - kLeadIn - 0.56, 1.1, 0.42, rng);
    finish(sound, 0.25);
    return sound;
}

Sound applause() {
    constexpr double kLength = 3.6;
    Sound sound(2, kLength);
    Rng rng(303);
    constexpr int kClappers = 30;
    for (int c = 0; c < kClappers; ++c) {
        // One clapper's claps per second. The values drawn outside the inner loop stay with that
        // person; those inside vary from clap to clap.
        const double rate = rng.range(3.6, 5.4);
        const double pan = rng.range(-0.85, 0.85);
        const double centre = rng.range(900.0, 2300.0);
        const double q = rng.range(1.0, 2.0);
        const double loudness = rng.range(0.45, 1.0);
        // Clappers stop at different times, so the applause thins out instead of ending at once.
        const double stop = rng.range(2.0, 3.3);
        double t = rng.range(0.0, 0.3);
        while (t < stop) {
            // Fades over a clapper's last 0.9 s, while swell lifts the opening of the applause
            // from 40% to full level within 0.35 s.
            const double fade = smoothStep((stop - t) / 0.9);
            const double swell = smoothStep(t / 0.35);
            const double decay = rng.range(0.008, 0.02);
            // A new filter per clap starts without leftovers of the previous one; shifting the
            // centre by up to 10% keeps claps from sounding copied.
            auto body = Biquad::bandpass(centre * rng.range(0.9, 1.1), q);
            Rng noise(rng.next());
            const double gain = loudness * fade * (0.4 + 0.6 * swell) * rng.range(0.8, 1.1);
            render(sound, t, 0.12, pan, [&](double u) {
                return gain * body.process(noise.bipolar()) * strike(u, 0.0007, decay);
            });
            // The gap varies by up to 10%: at 4 claps a second it lies between 0.225 and 0.275 s.
            t += (1.0 / rate) * (1.0 + 0.1 * rng.bipolar());
        }
    }
    // A diffuse bed of distant hands fills the gaps between the individual claps.
    std::array<Biquad, 2> bed{Biquad::bandpass(1500.0, 0.7), Biquad::bandpass(1500.0, 0.7)};
    std::array<Rng, 2> noise{Rng(rng.next()), Rng(rng.next())};
    renderStereo(sound, 0.0, kLength, [&](double u) {
        // The bed rises over 0.4 s and fades over the last 1.4 s, so it outlasts the clappers, who
        // stop by 3.3 s.
        const double env = 0.5 * smoothStep(u / 0.4) * smoothStep((kLength - u) / 1.4);
        return std::array{env * bed[0].process(noise[0].bipolar()),
                          env * bed[1].process(noise[1].bipolar())};
    });
    finish(sound, 0.2);
    return sound;
}

Sound airHorn() {
    constexpr double kLength = 2.2;
    Sound sound(1, kLength);
    Rng rng(404);
    struct Blast {
        double start;
        double length;
    };
    // Two short blasts and a long one ending at 2.15 s, just inside the 2.2 s of the sound.
    constexpr std::array kBlasts{Blast{0.0, 0.17}, Blast{0.25, 0.17}, Blast{0.5, 1.65}};
    // Two horns a minor third apart, each a pair of slightly detuned reeds, give the blare.
    constexpr std::array kPitches{466.2, 468.4, 554.4, 557.0};
    for (const Blast& blast : kBlasts) {
        // Reeds and filters are rebuilt for each blast, so no filter state carries over from the
        // one before.
        std::vector<Oscillator> reeds;
        for (std::size_t i = 0; i < kPitches.size(); ++i) {
            reeds.emplace_back(rng.uniform());
        }
        auto lowCut = Biquad::highpass(220.0, 0.7);
        auto throat = Biquad::peaking(1400.0, 0.9, 7.0);
        auto bell = Biquad::lowpass(6500.0, 0.7);
        auto breathFilter = Biquad::bandpass(2200.0, 1.5);
        Rng breath(rng.next());
        render(sound, blast.start, blast.length, 0.0, [&](double u) {
            // Starts 4.5% flat and slides up within a few hundredths of a second, as a horn does
            // while its pressure builds.
            const double bend = 1.0 - 0.045 * std::exp(-u / 0.03);
            const double vibrato = 1.0 + 0.003 * std::sin(kTwoPi * 5.5 * u);
            double tone = 0.0;
            for (std::size_t i = 0; i < reeds.size(); ++i) {
                tone += reeds[i].saw(kPitches[i] * bend * vibrato);
            }
            // The factor 0.3 scales the sum of four saws before the filters and the tanh; raising
            // it would add distortion rather than just loudness.
            tone = bell.process(throat.process(lowCut.process(0.3 * tone)));
            // Dividing by tanh(1.8) maps an input of 1 back to 1, so the drive sets the amount of
            // distortion but not the top level.
            const double driven = std::tanh(1.8 * tone) / std::tanh(1.8);
            const double air = 0.06 * breathFilter.process(breath.bipolar());
            return (driven + air) * gate(u, 0.0, blast.length, 0.012, 0.05);
        });
    }
    finish(sound, 0.05, -3.5);
    return sound;
}

// A struck bar or bell: inharmonic partials, the higher ones dying first.
struct Partial {
    // Multiple of the bell's base frequency.
    double ratio;
    double amplitude;
    // Time constant in seconds, as taken by strike.
    double decay;
};

void bell(Sound& sound, double start, double length, double freq, double velocity, double pan,
          const std::vector<Partial>& partials, Rng& rng) {
    std::vector<Oscillator> bank;
    for (std::size_t i = 0; i < partials.size(); ++i) {
        // One phase draw per partial, so lengthening a partial list shifts the later random values
        // of that sound.
        bank.emplace_back(rng.uniform());
    }
    render(sound, start, length, pan, [&](double u) {
        double v = 0.0;
        for (std::size_t i = 0; i < partials.size(); ++i) {
            const double f = freq * partials[i].ratio;
            // Skips partials close to the upper limit of the band. The highest one in use is 8.93
            // times 1568 Hz, about 14 kHz, and passes.
            if (f > 15000.0) {
                continue;
            }
            v += partials[i].amplitude * strike(u, 0.0015, partials[i].decay) * bank[i].sine(f);
        }
        return velocity * v * smoothStep((length - u) / 0.05);
    });
}

Sound chime() {
    constexpr double kLength = 2.6;
    Sound sound(2, kLength);
    Rng rng(505);
    const std::vector<Partial> glass{
        {1.0, 1.0, 0.9}, {2.0, 0.18, 0.7}, {2.76, 0.3, 0.45}, {5.4, 0.1, 0.22}, {8.93, 0.04, 0.1}};
    // G, C, E and G rise in steps of 0.11 s while the pans below move from left to right; the last
    // note is the loudest.
    constexpr std::array kNotes{79.0, 84.0, 88.0, 91.0};
    constexpr std::array kPans{-0.55, -0.2, 0.2, 0.55};
    for (std::size_t i = 0; i < kNotes.size(); ++i) {
        const double start = 0.11 * static_cast<double>(i);
        const double velocity = i + 1 == kNotes.size() ? 1.0 : 0.8;
        // Each note is given the time left in the sound, so the four ring on together and end
        // together.
        bell(sound, start, kLength - start, midiToHz(kNotes[i]), velocity, kPans[i], glass, rng);
    }
    finish(sound, 0.5);
    return sound;
}

Sound whoosh() {
    constexpr double kLength = 1.3;
    constexpr double kPeakTime = 0.55;
    Sound sound(2, kLength);
    Rng rng(606);
    // The 300 Hz tunings are placeholders: the loop retunes both filters before their first
    // sample.
    auto sweep1 = Biquad::bandpass(300.0, 2.2);
    auto sweep2 = Biquad::bandpass(300.0, 1.2);
    auto rumble = Biquad::lowpass(350.0, 0.7);
    Rng noise(rng.next());
    for (std::size_t i = 0; i < sound.frames(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double rise = smoothStep(t / kPeakTime);
        const double fall = smoothStep((t - kPeakTime) / (kLength - kPeakTime));
        // Glides in even pitch steps from 250 to 2500 Hz, then down to 600 Hz. Both branches give
        // 2500 at the peak time, so the sweep has no jump.
        const double centre =
            t < kPeakTime ? 250.0 * std::pow(10.0, rise) : 2500.0 * std::pow(0.24, fall);
        sweep1.setBandpass(centre, 2.2);
        sweep2.setBandpass(centre * 1.3, 1.2);
        const double n = noise.bipolar();
        const double air = sweep2.process(sweep1.process(n)) + 0.25 * rumble.process(n);
        // Both branches also meet at 1 at the peak, where rise is 1 and fall is 0.
        const double env = t < kPeakTime ? std::pow(rise, 1.5) : std::pow(1.0 - fall, 1.2);
        const double pan = -0.8 + 1.6 * smoothStep(t / kLength);
        // Added directly instead of through render, which takes one fixed pan for a whole voice,
        // while this one moves from -0.8 to 0.8.
        sound.add(i, air * env, pan);
    }
    finish(sound, 0.05);
    return sound;
}

Sound wrongBuzzer() {
    constexpr double kLength = 1.2;
    Sound sound(1, kLength);
    Rng rng(707);
    struct Blast {
        double start;
        double length;
        // Share of the pitch lost by the end of the blast: 0.06 takes 110 Hz down to 103.4 Hz.
        double droop;
    };
    constexpr std::array kBlasts{Blast{0.0, 0.22, 0.0}, Blast{0.32, 0.85, 0.06}};
    for (const Blast& blast : kBlasts) {
        Oscillator low(rng.uniform());
        Oscillator high(rng.uniform());
        auto tone = Biquad::lowpass(2600.0, 0.8);
        auto nasal = Biquad::peaking(750.0, 1.2, 5.0);
        render(sound, blast.start, blast.length, 0.0, [&](double u) {
            // The second blast sags in pitch, the sound of a disappointed game show.
            const double sag = 1.0 - blast.droop * smoothStep(u / blast.length);
            // The two pitches lie a tritone apart, which makes the buzz harsh. The same sag on
            // both keeps that interval intact.
            const double v = low.pulse(110.0 * sag, 0.5) + 0.7 * high.saw(155.6 * sag);
            const double shaped = nasal.process(tone.process(0.5 * v));
            // tanh rounds off the peaks that the 5 dB boost raises; the gate comes after it, so
            // the edges still close fully to zero.
            return std::tanh(1.5 * shaped) * gate(u, 0.0, blast.length, 0.008, 0.04);
        });
    }
    finish(sound, 0.04, -4.0);
    return sound;
}

void clunk(Sound& sound, double start, double velocity, double thumpHz, Rng& rng) {
    auto body = Biquad::lowpass(2200.0, 0.9);
    Rng noise(rng.next());
    // Starts at phase 0 without a draw, so a clunk takes a single value from rng. The noise is a
    // 12 ms knock over a 30 ms thump.
    Oscillator thump;
    render(sound, start, 0.12, 0.0, [&](double u) {
        const double n = body.process(noise.bipolar()) * strike(u, 0.0006, 0.012);
        return velocity * (n + 0.7 * thump.sine(thumpHz) * strike(u, 0.001, 0.03));
    });
}

Sound cashRegister() {
    constexpr double kLength = 1.6;
    Sound sound(1, kLength);
    Rng rng(808);
    clunk(sound, 0.0, 0.6, 170.0, rng);
    clunk(sound, 0.075, 0.7, 150.0, rng);

    // Ratios slightly off whole numbers make the tone metallic, and the higher partials get
    // shorter decays.
    const std::vector<Partial> ding{
        {1.0, 1.0, 0.75}, {2.01, 0.45, 0.4}, {2.72, 0.3, 0.3}, {4.1, 0.18, 0.18}, {5.6, 0.1, 0.1}};
    bell(sound, 0.15, kLength - 0.15, 2093.0, 0.75, 0.0, ding, rng);
    // The striker's rattle on the bell.
    auto rattleFilter = Biquad::highpass(5000.0, 0.7);
    Rng rattle(rng.next());
    render(sound, 0.15, 0.15, 0.0, [&](double u) {
        // The second strike comes 30 ms after the first; until then its time is negative and
        // strike returns 0.
        return 0.5 * rattleFilter.process(rattle.bipolar()) *
               (strike(u, 0.0005, 0.02) + strike(u - 0.03, 0.0005, 0.02));
    });
    // The drawer sliding out, then hitting its stop.
    auto slideFilter = Biquad::bandpass(500.0, 0.8);
    Rng slide(rng.next());
    render(sound, 0.2, 0.3, 0.0, [&](double u) {
        return 0.35 * slideFilter.process(slide.bipolar()) * gate(u, 0.0, 0.3, 0.05, 0.05);
    });
    // The slide above ends at 0.2 + 0.3 = 0.5 s, exactly where this low clunk lands.
    clunk(sound, 0.5, 0.9, 95.0, rng);
    // Coins jingling in the tray.
    for (int i = 0; i < 9; ++i) {
        // The coins start no earlier than the drawer's stop. With decays of at most 0.06 s, a ping
        // is down to under 1% when its 0.3 s run out.
        const double start = rng.range(0.5, 0.8);
        const double freq = rng.range(3200.0, 7000.0);
        const double decay = rng.range(0.02, 0.06);
        const double velocity = rng.range(0.08, 0.18);
        Oscillator ping(rng.uniform());
        render(sound, start, 0.3, 0.0,
               [&](double u) { return velocity * ping.sine(freq) * strike(u, 0.0008, decay); });
    }
    finish(sound, 0.3);
    return sound;
}

Sound happyJingle() {
    // 160 beats a minute, so a beat lasts 0.375 s.
    constexpr double kBeat = 60.0 / 160.0;
    // The lead-in, three bars of four beats (4.5 s) and 1.3 s for the last chord make 5.81 s.
    constexpr double kLength = kLeadIn + 12 * kBeat + 1.3;
    Sound sound(2, kLength);
    Rng rng(909);

    struct Note {
        double beat;
        double beats;
        double midi;
    };
    // Start and length in beats, pitch as a MIDI note: a bouncy line over C, F and G7 that lands
    // on the tonic, so the jingle sounds finished wherever it is used.
    constexpr std::array kMelody{
        Note{0.0, 1.0, 72},  Note{1.0, 0.5, 76},  Note{1.5, 0.5, 79}, Note{2.0, 1.0, 84},
        Note{3.0, 0.5, 79},  Note{3.5, 0.5, 76},  Note{4.0, 1.0, 81}, Note{5.0, 0.5, 84},
        Note{5.5, 0.5, 81},  Note{6.0, 1.0, 77},  Note{7.0, 1.0, 81}, Note{8.0, 0.5, 83},
        Note{8.5, 0.5, 86},  Note{9.0, 0.5, 83},  Note{9.5, 0.5, 79}, Note{10.0, 0.5, 77},
        Note{10.5, 0.5, 74}, Note{11.0, 1.0, 79}, Note{12.0, 3.0, 84}};
    for (const Note& note : kMelody) {
        const double start = kLeadIn + note.beat * kBeat;
        // Sounding for 92% of the written length separates the notes; the 0.06 s added below holds
        // the release of the gate.
        const double held = note.beats * kBeat * 0.92;
        const double freq = midiToHz(note.midi);
        Oscillator lead(rng.uniform());
        Oscillator sparkle(rng.uniform());
        // Beat 12 is the closing note, which gets an additional slow fade.
        const bool last = note.beat >= 12.0;
        render(sound, start, held + 0.06, 0.0, [&](double u) {
            // The vibrato grows over 0.3 s, so short notes stay nearly straight. It bends the
            // lead, while the sparkle an octave above keeps its pitch.
            const double vibrato = 1.0 + 0.004 * std::sin(kTwoPi * 5.8 * u) * smoothStep(u / 0.3);
            const double level = 0.55 + 0.45 * std::exp(-u / 0.2);
            const double body = lead.pulse(freq * vibrato, 0.3) * level;
            const double glint = sparkle.sine(2.0 * freq) * strike(u, 0.002, 0.25);
            const double release = last ? smoothStep((held + 0.06 - u) / 0.9) : 1.0;
            return 0.22 * (body + 0.8 * glint) * gate(u, 0.0, held + 0.06, 0.004, 0.05) * release;
        });
    }

    struct Bar {
        // Bass note as a MIDI number; the chord notes use the same scale.
        double root;
        std::array<double, 4> chord;
    };
    constexpr std::array kBars{Bar{48, {60, 64, 67, 72}}, Bar{41, {60, 65, 69, 72}},
                               Bar{43, {59, 62, 65, 67}}};
    for (std::size_t bar = 0; bar < kBars.size(); ++bar) {
        // A bar lasts four beats, 1.5 s, so the bars start 0.01, 1.51 and 3.01 s into the sound.
        const double barStart = kLeadIn + 4.0 * kBeat * static_cast<double>(bar);
        for (int eighth = 0; eighth < 8; ++eighth) {
            const double t = barStart + eighth * kBeat / 2.0;
            // The bass jumps between the root and its octave on alternate eighths.
            const double freq = midiToHz(kBars[bar].root + (eighth % 2 == 1 ? 12.0 : 0.0));
            Oscillator bass(rng.uniform());
            render(sound, t, kBeat / 2.0, 0.0, [&](double u) {
                // The overtone can be computed straight from u because the pitch is constant
                // within the note.
                const double v = bass.sine(freq) + 0.25 * std::sin(2.0 * kTwoPi * freq * u);
                return 0.35 * v * strike(u, 0.003, 0.15) * gate(u, 0.0, kBeat / 2.0, 0.003, 0.03);
            });
            // Chords fall on the off-beats, against the bass roots on the beat.
            if (eighth % 2 == 1) {
                for (double midi : kBars[bar].chord) {
                    // Each chord note sounds twice, detuned by 0.2% down on the left and up on the
                    // right, which widens it.
                    for (double side : {-1.0, 1.0}) {
                        Oscillator stab(rng.uniform());
                        auto soften = Biquad::lowpass(2400.0, 0.7);
                        const double f = midiToHz(midi) * (1.0 + 0.002 * side);
                        render(sound, t, 0.2, 0.6 * side, [&](double u) {
                            // Eight voices overlap in a chord, hence the small factor.
                            return 0.035 * soften.process(stab.saw(f)) * strike(u, 0.003, 0.07) *
                                   smoothStep((0.2 - u) / 0.04);
                        });
                    }
                }
            }
        }
    }

    const double finalTime = kLeadIn + 12.0 * kBeat;
    constexpr std::array kFinalChord{48.0, 60.0, 64.0, 67.0, 72.0};
    for (double midi : kFinalChord) {
        for (double side : {-1.0, 1.0}) {
            Oscillator pad(rng.uniform());
            auto soften = Biquad::lowpass(2000.0, 0.7);
            const double f = midiToHz(midi) * (1.0 + 0.002 * side);
            // Runs to the end of the sound, about 1.3 s, with a fade over the final 0.3 s.
            const double length = kLength - finalTime;
            render(sound, finalTime, length, 0.6 * side, [&](double u) {
                return 0.04 * soften.process(pad.saw(f)) * strike(u, 0.004, 0.8) *
                       smoothStep((length - u) / 0.3);
            });
        }
    }

    // 24 eighths span the 12 beats before the closing chord; those between the beats are softer.
    for (int eighth = 0; eighth < 24; ++eighth) {
        const double t = kLeadIn + eighth * kBeat / 2.0;
        const double accent = eighth % 2 == 0 ? 1.0 : 0.6;
        auto hatFilter = Biquad::highpass(8000.0, 0.7);
        Rng hatNoise(rng.next());
        render(sound, t, 0.08, 0.35, [&](double u) {
            return 0.12 * accent * hatFilter.process(hatNoise.bipolar()) * strike(u, 0.0005, 0.02);
        });
    }
    for (int beat = 0; beat < 12; ++beat) {
        // Kick on the even beats and snare on the odd ones, counted from 0.
        if (beat % 2 == 0) {
            kick(sound, kLeadIn + beat * kBeat, 0.45, 0.0);
        } else {
            snare(sound, kLeadIn + beat * kBeat, 0.28, -0.1, rng);
        }
    }
    // An extra snare half a beat early leads into the final kick, chord and cymbal.
    snare(sound, kLeadIn + 11.5 * kBeat, 0.22, -0.1, rng);
    kick(sound, finalTime, 0.5, 0.0);
    cymbal(sound, finalTime, kLength - finalTime, 0.25, 0.5, rng);
    finish(sound, 0.3);
    return sound;
}

Sound countdown() {
    // The last beep ends at 3.7 s, leaving 50 ms of silence for the closing fade.
    constexpr double kLength = 3.75;
    Sound sound(1, kLength);
    Rng rng(1010);
    // Three short beeps a second apart, then "go" an octave higher and longer.
    constexpr std::array kBeeps{0.0, 1.0, 2.0, 3.0};
    for (double start : kBeeps) {
        const bool go = start >= 3.0;
        const double freq = go ? 1760.0 : 880.0;
        const double length = go ? 0.7 : 0.2;
        Oscillator tone(rng.uniform());
        Oscillator overtone(rng.uniform());
        render(sound, start, length, 0.0, [&](double u) {
            const double v = tone.sine(freq) + 0.15 * overtone.sine(2.0 * freq);
            // The gate lies within the rendered length, so a beep is back at zero before render
            // stops. The long beep gets a softer release.
            return v * gate(u, 0.0, length, 0.004, go ? 0.12 : 0.03);
        });
    }
    finish(sound, 0.03, -4.0);
    return sound;
}

struct Output {
    // Serves as file name, without the extension, and as label in the printed list.
    const char* name;
    Sound (*make)();
};

} // namespace

int main(int argc, char** argv) {
    // Exit code 2 stands for wrong usage and 1 for a file that could not be written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // Also creates missing parent folders and accepts one that already exists.
    std::filesystem::create_directories(folder);

    const std::array outputs{
        Output{"Drum Roll", drumRoll},
        Output{"Rimshot Sting", rimshotSting},
        Output{"Applause", applause},
        Output{"Air Horn", airHorn},
        Output{"Chime", chime},
        Output{"Whoosh", whoosh},
        Output{"Wrong Buzzer", wrongBuzzer},
        Output{"Cash Register", cashRegister},
        Output{"Happy Jingle", happyJingle},
        Output{"Countdown", countdown},
    };
    for (const Output& output : outputs) {
        // The samples live for one round of the loop, so one finished sound at a time is held in
        // memory.
        const Sound sound = output.make();
        const auto path = folder / (std::string(output.name) + ".wav");
        if (!writeWav(path, sound)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            // Files finished in earlier rounds stay in the folder.
            return 1;
        }
        std::printf("%-14s %zu ch  %.2f s\n", output.name, sound.channels.size(),
                    static_cast<double>(sound.frames()) / kRate);
    }
    return 0;
}
