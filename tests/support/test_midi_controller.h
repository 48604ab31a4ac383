// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/engine/spsc_queue.h"

#include <pipewire/filter.h>
#include <pipewire/pipewire.h>
#include <spa/control/control.h>
#include <spa/pod/builder.h>
#include <spa/pod/iter.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace testing {

// A pad controller made by the test on the PipeWire server: a MIDI node named `nodeName` with
// an output port that plays the notes the test sends and an input port that records the lights
// it is sent. Removing the object removes the node, as unplugging a controller does. With a
// `client`, its ports carry the alias "client:port" as those of PipeWire's ALSA bridge do.
//
// Threading: made, used and destroyed on the test's thread. process() runs on PipeWire's data
// thread and only moves events between the ports and two lock-free queues; the sent time of
// the last note (CLOCK_MONOTONIC nanoseconds of the cycle that carried it) is an atomic.
class TestMidiController {
public:
    struct Event {
        std::array<std::uint8_t, 3> bytes;
    };

    explicit TestMidiController(const std::string& nodeName, const std::string& client = {}) {
        pw_init(nullptr, nullptr);
        m_loop = pw_thread_loop_new("test-midi-controller", nullptr);
        pw_thread_loop_lock(m_loop);
        static const pw_filter_events events = [] {
            pw_filter_events e{};
            e.version = PW_VERSION_FILTER_EVENTS;
            e.process = &TestMidiController::process;
            return e;
        }();
        m_filter = pw_filter_new_simple(
            pw_thread_loop_get_loop(m_loop), nodeName.c_str(),
            pw_properties_new(PW_KEY_MEDIA_TYPE, "Midi", PW_KEY_MEDIA_CATEGORY, "Filter",
                              PW_KEY_MEDIA_ROLE, "DSP", PW_KEY_NODE_NAME, nodeName.c_str(),
                              PW_KEY_NODE_DESCRIPTION, "Test pads", nullptr),
            &events, this);
        m_out = pw_filter_add_port(m_filter, PW_DIRECTION_OUTPUT, PW_FILTER_PORT_FLAG_MAP_BUFFERS,
                                   0, portProps("pads", client), nullptr, 0);
        m_in = pw_filter_add_port(m_filter, PW_DIRECTION_INPUT, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0,
                                  portProps("lights", client), nullptr, 0);
        pw_filter_connect(m_filter, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0);
        pw_thread_loop_unlock(m_loop);
        pw_thread_loop_start(m_loop);
    }

    ~TestMidiController() {
        pw_thread_loop_lock(m_loop);
        pw_filter_disconnect(m_filter);
        pw_thread_loop_unlock(m_loop);
        pw_thread_loop_stop(m_loop);
        pw_filter_destroy(m_filter);
        pw_thread_loop_destroy(m_loop);
    }

    TestMidiController(const TestMidiController&) = delete;
    TestMidiController& operator=(const TestMidiController&) = delete;

    // Plays a note-on (velocity 0 is a note-off by the standard) on channel `channel` (0..15).
    void noteOn(int note, int velocity, int channel = 0) {
        send({std::uint8_t(0x90 | channel), std::uint8_t(note), std::uint8_t(velocity)});
    }
    void noteOff(int note) { send({0x80, std::uint8_t(note), 64}); }
    void send(std::array<std::uint8_t, 3> bytes) { m_toSend.push(Event{bytes}); }

    // The lights received so far, in order; each call adds what came since the last.
    const std::vector<Event>& received() {
        Event e{};
        while (m_got.pop(e))
            m_received.push_back(e);
        return m_received;
    }

    // When the cycle that carried the last sent note began (CLOCK_MONOTONIC nanoseconds), and
    // the graph's rate and quantum then.
    std::int64_t lastSentNanoseconds() const { return m_sentAt.load(); }
    std::int64_t quantumFrames() const { return m_quantum.load(); }

private:
    static pw_properties* portProps(const char* name, const std::string& client) {
        pw_properties* props =
            pw_properties_new(PW_KEY_FORMAT_DSP, "8 bit raw midi", PW_KEY_PORT_NAME, name, nullptr);
        if (!client.empty())
            pw_properties_set(props, PW_KEY_PORT_ALIAS, (client + ":" + name).c_str());
        return props;
    }

    static void process(void* user, spa_io_position* position) noexcept {
        auto* self = static_cast<TestMidiController*>(user);
        if (pw_buffer* b = pw_filter_dequeue_buffer(self->m_in)) {
            spa_data& d = b->buffer->datas[0];
            auto* pod = d.data && d.chunk ? static_cast<spa_pod*>(spa_pod_from_data(
                                                d.data, d.maxsize, d.chunk->offset, d.chunk->size))
                                          : nullptr;
            if (pod && spa_pod_is_sequence(pod)) {
                spa_pod_control* c;
                SPA_POD_SEQUENCE_FOREACH(reinterpret_cast<spa_pod_sequence*>(pod), c) {
                    if (c->type != SPA_CONTROL_Midi || SPA_POD_BODY_SIZE(&c->value) < 3)
                        continue;
                    const auto* bytes = static_cast<const std::uint8_t*>(SPA_POD_BODY(&c->value));
                    self->m_got.push(Event{{bytes[0], bytes[1], bytes[2]}});
                }
            }
            pw_filter_queue_buffer(self->m_in, b);
        }
        pw_buffer* b = pw_filter_dequeue_buffer(self->m_out);
        if (!b)
            return;
        spa_data& d = b->buffer->datas[0];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, d.data, d.maxsize);
        spa_pod_frame frame{};
        spa_pod_builder_push_sequence(&builder, &frame, 0);
        Event e{};
        bool sent = false;
        while (builder.state.offset + 64 < d.maxsize && self->m_toSend.pop(e)) {
            spa_pod_builder_control(&builder, 0, SPA_CONTROL_Midi);
            spa_pod_builder_bytes(&builder, e.bytes.data(), e.bytes.size());
            sent = true;
        }
        spa_pod_builder_pop(&builder, &frame);
        d.chunk->offset = 0;
        d.chunk->size = builder.state.offset;
        d.chunk->stride = 1;
        pw_filter_queue_buffer(self->m_out, b);
        if (sent && position) {
            self->m_quantum.store(std::int64_t(position->clock.duration));
            self->m_sentAt.store(std::int64_t(position->clock.nsec));
        }
    }

    pw_thread_loop* m_loop = nullptr;
    pw_filter* m_filter = nullptr;
    void* m_out = nullptr;
    void* m_in = nullptr;
    media::SpscQueue<Event, 256> m_toSend;
    media::SpscQueue<Event, 1024> m_got;
    std::vector<Event> m_received;
    std::atomic<std::int64_t> m_sentAt{0};
    std::atomic<std::int64_t> m_quantum{0};
};

} // namespace testing
