// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/midi/midi_ports.h"

#include "media/common/media_error.h"
#include "media/common/pipewire_support.h"
#include "media/engine/spsc_queue.h"
#include "media/midi/midi_message.h"

#include <pipewire/filter.h>
#include <pipewire/pipewire.h>
#include <spa/control/control.h>
#include <spa/pod/builder.h>
#include <spa/pod/iter.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>

#include <sys/eventfd.h>
#include <unistd.h>

namespace media {

namespace {

// Joins a MIDI controller to this process through a PipeWire filter with one input and one output
// port. A thread loop follows the registry, records nodes and MIDI ports, and links the chosen
// controller's ports to ours when a port appears or the choice changes. The filter's realtime
// callback and the GUI exchange notes through two lock-free queues, and an eventfd wakes the GUI
// for pressed notes and for links that become active. The maps, the links and the controller's
// name are shared under the loop's lock. Teardown stops the loop before it destroys what the
// callbacks use.
constexpr auto kSyncTimeout = std::chrono::milliseconds(2000);
// Given to our own ports and compared with the format of each announced port. If the two differed,
// global() would drop our ports and relink() would have nothing to link to.
constexpr const char* kMidiFormat = "8 bit raw midi";

struct FilterDeleter {
    void operator()(pw_filter* filter) const noexcept { pw_filter_destroy(filter); }
};
// A link made through the link factory, and whether PipeWire has made it pass data.
//
// Threading: thread loop only (the GUI thread under the loop's lock).
class Link {
public:
    // Takes over the proxy, which the destructor destroys. The callback runs at most once, at the
    // first report of the active state.
    Link(pw_proxy* proxy, std::function<void()> active)
        : m_proxy(proxy), m_active(std::move(active)) {
        // Static because PipeWire keeps the pointer to the table rather than a copy of it.
        static const pw_link_events events = [] {
            pw_link_events e{};
            e.version = PW_VERSION_LINK_EVENTS;
            e.info = &Link::info;
            return e;
        }();
        pw_link_add_listener(reinterpret_cast<pw_link*>(m_proxy), &m_listener, &events, this);
    }
    ~Link() {
        // The hook goes first, so that destroying the proxy cannot send an event to a Link that is
        // half gone.
        spa_hook_remove(&m_listener);
        pw_proxy_destroy(m_proxy);
    }
    // PipeWire holds the addresses of this object and of its hook, so it must stay where it was
    // made.
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    bool active() const { return m_isActive; }

private:
    static void info(void* user, const pw_link_info* info) noexcept {
        auto* self = static_cast<Link*>(user);
        // Info arrives again at each change of the link. The first active state is latched, and
        // from then on the link counts as active until its entry in Impl::links is erased.
        if (info->state == PW_LINK_STATE_ACTIVE && !self->m_isActive) {
            self->m_isActive = true;
            self->m_active();
        }
    }

    pw_proxy* m_proxy;
    spa_hook m_listener{};
    std::function<void()> m_active;
    bool m_isActive = false;
};
// Closes the descriptor with its owner, also when the MidiPorts constructor throws after opening
// it.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Turns a missing dictionary or key into an empty string, so callers can compare the result or
// build a std::string from it without a null test.
const char* lookup(const spa_dict* props, const char* key) {
    const char* value = props ? spa_dict_lookup(props, key) : nullptr;
    return value ? value : "";
}

// One MIDI port from the registry, our own two included. The node's names are copied in when the
// port is announced.
struct Port {
    std::uint32_t node = SPA_ID_INVALID;
    // Seen from the port's node: a controller's keys arrive through an output, its lights are sent
    // to an input.
    bool output = false;
    // The controller the port belongs to (see MidiController::nodeName) and what it is called.
    std::string controller;
    std::string description;
};

struct Node {
    std::string name;
    std::string description;
    std::string nick;
};

// The three bytes of a note-on, for the output queue.
struct OutNote {
    std::uint8_t bytes[3];
};

} // namespace

struct MidiPorts::Impl {
    // These four are declared in the order they are made. When the constructor throws before the
    // loop runs, the reverse order of destruction releases the context before the loop it was made
    // on.
    std::unique_ptr<pw_thread_loop, pipewire::ThreadLoopDeleter> loop;
    std::unique_ptr<pw_context, pipewire::ContextDeleter> context;
    std::unique_ptr<pw_core, pipewire::CoreDeleter> core;
    std::unique_ptr<pw_filter, FilterDeleter> filter;
    pw_registry* registry = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};
    spa_hook filterListener{};
    // Tells teardown() whether there is a running loop to lock and stop.
    bool threadRunning = false;
    void* inPort = nullptr;
    void* outPort = nullptr;
    // Carries the process id, so that ownNode() finds this process's filter even while another
    // instance runs.
    std::string nodeName;
    Fd notify;

    // Thread loop (and the GUI under the loop's lock).
    std::map<std::uint32_t, Node> nodes;
    std::map<std::uint32_t, Port> midiPorts;
    // In the form of Port::controller; empty while none is chosen.
    std::string controller;
    // Controller port id -> the link made to or from it.
    std::map<std::uint32_t, std::unique_ptr<Link>> links;
    // The number of the latest round trip, by which coreDone() tells its answer from others.
    int syncSeq = -1;
    bool synced = false;

    // Data thread -> GUI thread.
    SpscQueue<std::uint8_t, 256> notes;
    // Set by each link that becomes active and cleared by takeNotes(), so several links between
    // two calls count as one piece of news.
    std::atomic<bool> linkedAgain{false};
    // Whether any link stands: lights sent while none does would wait in the queue and reach a
    // controller linked later before its fresh lights, or crowd them out.
    std::atomic<bool> anyLink{false};
    // GUI thread -> data thread.
    SpscQueue<OutNote, 256> outNotes;
    // Set once when the connection to the server is lost, and never cleared.
    std::atomic<bool> coreFailed{false};

    // The descriptor is non-blocking, so this cannot stall the data thread. The write fails only
    // when the counter is at its limit, and then the descriptor is readable anyway, so the result
    // does not matter.
    void wakeGui() noexcept {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(notify.fd, &one, sizeof one);
    }

    // Runs on the data thread once per cycle: it first passes arriving notes to the GUI, then
    // fills one output buffer with waiting lights. It must neither lock nor allocate, and it wakes
    // the GUI at most once per cycle, however many notes came.
    static void process(void* user, spa_io_position*) noexcept {
        auto* self = static_cast<Impl*>(user);
        bool pressed = false;
        if (pw_buffer* b = pw_filter_dequeue_buffer(self->inPort)) {
            spa_data& d = b->buffer->datas[0];
            if (d.data && d.chunk) {
                // Gives null when the chunk does not lie within the buffer or is too short for the
                // pod it announces, so only a complete pod is walked.
                auto* pod = static_cast<spa_pod*>(
                    spa_pod_from_data(d.data, d.maxsize, d.chunk->offset, d.chunk->size));
                if (pod && spa_pod_is_sequence(pod)) {
                    spa_pod_control* c;
                    SPA_POD_SEQUENCE_FOREACH(reinterpret_cast<spa_pod_sequence*>(pod), c) {
                        if (c->type != SPA_CONTROL_Midi)
                            continue;
                        const auto* bytes =
                            static_cast<const std::uint8_t*>(SPA_POD_BODY(&c->value));
                        // Releases, controller changes and clock messages end here. With 256 notes
                        // already waiting, push() refuses and this note is lost, but the wake-up
                        // for earlier ones stands.
                        if (const auto note = pressedNote(bytes, SPA_POD_BODY_SIZE(&c->value)))
                            pressed |= self->notes.push(std::uint8_t(*note));
                    }
                }
            }
            // The buffer goes back even when nothing in it was usable, or the port would run out
            // of buffers.
            pw_filter_queue_buffer(self->inPort, b);
        }
        if (pressed)
            self->wakeGui();

        pw_buffer* b = pw_filter_dequeue_buffer(self->outPort);
        // Without a buffer the lights stay queued for a later cycle.
        if (!b)
            return;
        spa_data& d = b->buffer->datas[0];
        if (!d.data) {
            pw_filter_queue_buffer(self->outPort, b);
            return;
        }
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, d.data, d.maxsize);
        spa_pod_frame frame{};
        // The sequence is written even when no light waits. Buffers are used again, so the
        // receiver would otherwise find an earlier cycle's notes in this one.
        spa_pod_builder_push_sequence(&builder, &frame, 0);
        // The loop tests the space before it pops, because a light popped without room for it
        // would be lost.
        OutNote out{};
        // Three bytes and the control's header fit many times over in a buffer; stop before
        // the builder would overflow and leave the rest for the next cycle.
        while (builder.state.offset + 64 < d.maxsize && self->outNotes.pop(out)) {
            // A light takes 24 bytes: 8 for offset and type, 8 for the value's header, and its 3
            // bytes padded to 8. The offset 0 places it at the start of the cycle.
            spa_pod_builder_control(&builder, 0, SPA_CONTROL_Midi);
            spa_pod_builder_bytes(&builder, out.bytes, sizeof out.bytes);
        }
        spa_pod_builder_pop(&builder, &frame);
        d.chunk->offset = 0;
        // After the pop the builder's offset is the size of the whole sequence, header included.
        d.chunk->size = builder.state.offset;
        d.chunk->stride = 1;
        d.chunk->flags = 0;
        pw_filter_queue_buffer(self->outPort, b);
    }

    static void coreDone(void* user, std::uint32_t id, int seq) noexcept {
        auto* self = static_cast<Impl*>(user);
        // The server answers in order, so by now it has sent everything that was due before the
        // request.
        if (id == PW_ID_CORE && seq == self->syncSeq) {
            self->synced = true;
            pw_thread_loop_signal(self->loop.get(), false);
        }
    }

    static void coreError(void* user, std::uint32_t id, int, int res, const char*) noexcept {
        auto* self = static_cast<Impl*>(user);
        // A broken pipe on the core means that the connection is gone. Other errors, such as a
        // refused link, leave it standing and are passed over.
        if (id == PW_ID_CORE && res == -EPIPE) {
            self->coreFailed.store(true);
            pw_thread_loop_signal(self->loop.get(), false);
        }
    }

    // Called for objects that exist already and for those that appear later. A port is kept only
    // if its node is known by then, since its names come from there. PipeWire calls this from C
    // and it is noexcept, so an exception that got out would end the process.
    static void global(void* user, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                       const spa_dict* props) noexcept {
        auto* self = static_cast<Impl*>(user);
        try {
            if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
                Node node{lookup(props, PW_KEY_NODE_NAME), lookup(props, PW_KEY_NODE_DESCRIPTION),
                          lookup(props, PW_KEY_NODE_NICK)};
                // Description, then nick, then name: a node with only the name "synth" is shown as
                // "synth".
                if (node.description.empty())
                    node.description = node.nick;
                if (node.description.empty())
                    node.description = node.name;
                self->nodes[id] = std::move(node);
            } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
                if (std::strcmp(lookup(props, PW_KEY_FORMAT_DSP), kMidiFormat) != 0)
                    return;
                Port port;
                port.node = std::uint32_t(std::strtoul(lookup(props, PW_KEY_NODE_ID), nullptr, 10));
                port.output = std::strcmp(lookup(props, PW_KEY_PORT_DIRECTION), "out") == 0;
                const auto node = self->nodes.find(port.node);
                if (node == self->nodes.end())
                    return;
                port.controller = node->second.name;
                port.description = node->second.description;
                // PipeWire's ALSA bridge is one node for every sequencer client; a port's alias,
                // "client:port", tells which device it is, the same for both directions. Other
                // nodes' ports have the alias "node:port" that PipeWire gives every port, with
                // the node's nick, description or name.
                const std::string alias = lookup(props, PW_KEY_PORT_ALIAS);
                // With the node "Midi-Bridge" and the alias "Pads:Pads MIDI 1", the client is
                // "Pads" and the controller becomes "Midi-Bridge/Pads". With the node "synth" and
                // the alias "synth:out", the client equals the name and the controller stays
                // "synth". An alias without a colon comes out whole here and is ruled out by the
                // next test.
                const std::string client = alias.substr(0, alias.find(':'));
                if (alias.find(':') != std::string::npos && !client.empty() &&
                    client != node->second.name && client != node->second.description &&
                    client != node->second.nick) {
                    port.description = client;
                    port.controller += "/" + client;
                }
                // Stored before relink(), which walks this map. Our own ports pass here too, so a
                // controller announced before them is linked when they arrive.
                self->midiPorts[id] = std::move(port);
                self->relink();
            }
        } catch (...) {
            // Out of memory on the thread loop: this object goes unseen, nothing else breaks.
        }
    }

    // The event does not tell the kind of object, so the id is tried in each map; erasing an
    // absent one does nothing. Links are keyed by the controller's port, so unplugging it also
    // destroys our side of the link.
    static void globalRemove(void* user, std::uint32_t id) noexcept {
        auto* self = static_cast<Impl*>(user);
        self->nodes.erase(id);
        self->midiPorts.erase(id);
        self->links.erase(id);
        // Counted afresh rather than cleared, because another port of the controller may still be
        // linked.
        self->anyLink.store(self->anyActive(), std::memory_order_release);
    }

    std::uint32_t ownNode() const {
        for (const auto& [id, node] : nodes)
            if (node.name == nodeName)
                return id;
        return SPA_ID_INVALID;
    }

    // Thread loop, or the GUI under its lock: links every MIDI port of the controller that is
    // not linked yet, its outputs to our input and its inputs from our output.
    void relink() {
        // Ports may be announced before a controller is chosen. Nothing is lost by leaving here,
        // since setController() calls again.
        const std::uint32_t own = ownNode();
        if (own == SPA_ID_INVALID || controller.empty())
            return;
        // Links name ports by registry id, not by the filter's handles. While one of ours has not
        // been announced, its direction is skipped below and tried again when it is.
        std::uint32_t ourIn = SPA_ID_INVALID;
        std::uint32_t ourOut = SPA_ID_INVALID;
        for (const auto& [id, port] : midiPorts)
            if (port.node == own)
                (port.output ? ourOut : ourIn) = id;
        for (const auto& [id, port] : midiPorts) {
            if (port.controller != controller || links.count(id))
                continue;
            const std::uint32_t peer = port.node;
            const std::uint32_t ours = port.output ? ourIn : ourOut;
            if (ours == SPA_ID_INVALID)
                continue;
            // Say our node is 40 with input 41 and output 42, and the controller is node 30 with
            // output 31 and input 32. Port 31 then gives the link 30:31 to 40:41, and port 32
            // gives 40:42 to 30:32.
            const std::string outNode = std::to_string(port.output ? peer : own);
            const std::string outPort = std::to_string(port.output ? id : ours);
            const std::string inNode = std::to_string(port.output ? own : peer);
            const std::string inPort = std::to_string(port.output ? ours : id);
            // Without lingering, a link lives no longer than our hold on it: destroying the proxy
            // unlinks the ports, and so does losing the connection.
            pw_properties* props = pw_properties_new(
                PW_KEY_LINK_OUTPUT_NODE, outNode.c_str(), PW_KEY_LINK_OUTPUT_PORT, outPort.c_str(),
                PW_KEY_LINK_INPUT_NODE, inNode.c_str(), PW_KEY_LINK_INPUT_PORT, inPort.c_str(),
                PW_KEY_OBJECT_LINGER, "false", nullptr);
            if (!props)
                continue;
            auto* proxy = static_cast<pw_proxy*>(
                pw_core_create_object(core.get(), "link-factory", PW_TYPE_INTERFACE_Link,
                                      PW_VERSION_LINK, &props->dict, 0));
            // The request has been written out by the time the call returns, so the properties can
            // go whether or not a proxy came back.
            pw_properties_free(props);
            if (proxy)
                links[id] = std::make_unique<Link>(proxy, [this] { linkActive(); });
        }
    }

    // An entry in links may still be under negotiation; only one that has reported the active
    // state counts.
    bool anyActive() const {
        return std::any_of(links.begin(), links.end(),
                           [](const auto& link) { return link.second->active(); });
    }

    // Thread loop: a link passes data now. Lights sent before that would be lost on the way, so
    // only now does the GUI send the whole board.
    void linkActive() {
        // Set before the GUI is told. It answers the news by sending lights, and sendNote() would
        // refuse them while this is still false.
        anyLink.store(true, std::memory_order_release);
        linkedAgain.store(true, std::memory_order_release);
        wakeGui();
    }

    // Needs the loop's lock, which the timed wait gives up while it sleeps so that callbacks can
    // run. Gives false when the connection fails or the time runs out.
    bool sync() {
        synced = false;
        syncSeq = pw_core_sync(core.get(), PW_ID_CORE, 0);
        const auto deadline = std::chrono::steady_clock::now() + kSyncTimeout;
        while (!synced && !coreFailed.load()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Wakes on a signal or after one second, and the loop then tests again. A silent
            // server is therefore given up after two to about three seconds.
            pw_thread_loop_timed_wait(loop.get(), 1);
        }
        return synced;
    }

    // Serves both the destructor and a constructor that failed half way, so each step allows for
    // parts that were never made.
    void teardown() noexcept {
        if (threadRunning) {
            {
                // The lock has its own scope because stopping the loop joins its thread, which
                // could not finish while this thread held the lock.
                pipewire::LoopLock lock(loop.get());
                links.clear();
                if (filter)
                    pw_filter_disconnect(filter.get());
            }
            pw_thread_loop_stop(loop.get());
            threadRunning = false;
        }
        // No loop thread runs any more, so no lock is needed. The filter and the registry go
        // before the core they came from, then the context, then the loop.
        filter.reset();
        if (registry) {
            spa_hook_remove(&registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
            registry = nullptr;
        }
        core.reset();
        context.reset();
        loop.reset();
    }
};

MidiPorts::MidiPorts() : m_impl(std::make_unique<Impl>()) {
    pipewire::initialise();
    Impl& d = *m_impl;
    const std::string noPipeWire = "MIDI needs PipeWire";
    // Non-blocking on both sides: the data thread must not wait to write, nor the GUI to read when
    // nothing has come.
    d.notify.fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d.notify.fd < 0)
        throw MediaError("Cannot open the MIDI ports: " + std::string(std::strerror(errno)));
    d.loop.reset(pw_thread_loop_new("tobermix-midi", nullptr));
    if (!d.loop)
        throw MediaError(noPipeWire);
    d.context.reset(pw_context_new(pw_thread_loop_get_loop(d.loop.get()),
                                   pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr),
                                   0));
    if (!d.context)
        throw MediaError(noPipeWire);
    if (pw_thread_loop_start(d.loop.get()) < 0)
        throw MediaError(noPipeWire);
    // From here on callbacks can run, so a failure has to go through teardown() instead of just
    // destroying the members.
    d.threadRunning = true;
    try {
        // Keeps callbacks out while the members they use are being filled. An exception releases
        // it before the handler below runs, so teardown() can stop the loop.
        pipewire::LoopLock lock(d.loop.get());
        d.core.reset(pw_context_connect(d.context.get(), nullptr, 0));
        if (!d.core)
            throw MediaError(noPipeWire);
        static const pw_core_events coreEvents = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.done = &Impl::coreDone;
            e.error = &Impl::coreError;
            return e;
        }();
        pw_core_add_listener(d.core.get(), &d.coreListener, &coreEvents, &d);

        d.nodeName = "tobermix-midi-" + std::to_string(getpid());
        static const pw_filter_events filterEvents = [] {
            pw_filter_events e{};
            e.version = PW_VERSION_FILTER_EVENTS;
            e.process = &Impl::process;
            return e;
        }();
        d.filter.reset(
            pw_filter_new(d.core.get(), "Tobermix MIDI",
                          pw_properties_new(PW_KEY_MEDIA_TYPE, "Midi", PW_KEY_MEDIA_CATEGORY,
                                            "Filter", PW_KEY_MEDIA_ROLE, "DSP", PW_KEY_APP_NAME,
                                            "Tobermix", PW_KEY_NODE_NAME, d.nodeName.c_str(),
                                            PW_KEY_NODE_DESCRIPTION, "Tobermix MIDI", nullptr)));
        if (!d.filter)
            throw MediaError(noPipeWire);
        pw_filter_add_listener(d.filter.get(), &d.filterListener, &filterEvents, &d);
        // No user data is asked for; the returned pointer is the handle by which process() takes
        // this port's buffers. The flag has their memory mapped, so that process() can read it
        // directly.
        d.inPort = pw_filter_add_port(d.filter.get(), PW_DIRECTION_INPUT,
                                      PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0,
                                      pw_properties_new(PW_KEY_FORMAT_DSP, kMidiFormat,
                                                        PW_KEY_PORT_NAME, kMidiInPortName, nullptr),
                                      nullptr, 0);
        d.outPort = pw_filter_add_port(
            d.filter.get(), PW_DIRECTION_OUTPUT, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0,
            pw_properties_new(PW_KEY_FORMAT_DSP, kMidiFormat, PW_KEY_PORT_NAME, kMidiOutPortName,
                              nullptr),
            nullptr, 0);
        // RT_PROCESS has process() called straight on the realtime data thread instead of through
        // the loop.
        if (!d.inPort || !d.outPort ||
            pw_filter_connect(d.filter.get(), PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) < 0)
            throw MediaError("Cannot open the MIDI ports: the PipeWire server refused them");

        d.registry = pw_core_get_registry(d.core.get(), PW_VERSION_REGISTRY, 0);
        static const pw_registry_events registryEvents = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = &Impl::global;
            e.global_remove = &Impl::globalRemove;
            return e;
        }();
        pw_registry_add_listener(d.registry, &d.registryListener, &registryEvents, &d);
        // Once the server answered, the registry holds what is present now, our ports too.
        if (!d.sync())
            throw MediaError(noPipeWire);
    } catch (...) {
        d.teardown();
        throw;
    }
}

MidiPorts::~MidiPorts() {
    m_impl->teardown();
}

int MidiPorts::notifyFd() const noexcept {
    return m_impl->notify.fd;
}

MidiPorts::Taken MidiPorts::takeNotes() {
    std::uint64_t count = 0;
    // Reading sets the counter back to zero, and must come before the queue is emptied. A note
    // pushed after the last pop then makes the descriptor readable again; in the opposite order
    // its wake-up could be swallowed and the note would wait for the next one.
    [[maybe_unused]] const auto got = ::read(m_impl->notify.fd, &count, sizeof count);
    Taken taken;
    taken.linked = m_impl->linkedAgain.exchange(false, std::memory_order_acq_rel);
    std::uint8_t note = 0;
    while (m_impl->notes.pop(note))
        taken.notes.push_back(note);
    return taken;
}

bool MidiPorts::sendNote(int note, int velocity) noexcept {
    // A false result means that nothing was queued: the note is out of range, no link is active,
    // or the queue is full.
    if (note < kLowestNote || note > kHighestNote ||
        !m_impl->anyLink.load(std::memory_order_acquire))
        return false;
    // 0x90 is a note-on for the first channel. Data bytes have seven bits, so a velocity of 300 is
    // sent as 127 and one of -5 as 0.
    return m_impl->outNotes.push(
        OutNote{{0x90, std::uint8_t(note), std::uint8_t(std::clamp(velocity, 0, 127))}});
}

void MidiPorts::setController(const std::string& nodeName) {
    pipewire::LoopLock lock(m_impl->loop.get());
    // Choosing the same controller again keeps its links, and so causes no gap.
    if (nodeName == m_impl->controller)
        return;
    // relink() only adds, so the old controller's links are dropped here. An empty name stops at
    // that.
    m_impl->links.clear();
    // Lights are refused until a link to the new controller reports itself active.
    m_impl->anyLink.store(false, std::memory_order_release);
    m_impl->controller = nodeName;
    m_impl->relink();
}

MidiLinkState MidiPorts::linkState() const {
    pipewire::LoopLock lock(m_impl->loop.get());
    if (m_impl->controller.empty())
        return MidiLinkState::None;
    // Missing also covers a controller that is present but whose links do not pass data yet.
    return m_impl->anyActive() ? MidiLinkState::Linked : MidiLinkState::Missing;
}

std::vector<MidiController> MidiPorts::controllers() const {
    pipewire::LoopLock lock(m_impl->loop.get());
    const std::uint32_t own = m_impl->ownNode();
    std::vector<MidiController> found;
    for (const auto& [id, port] : m_impl->midiPorts) {
        // A device that only receives has no keys to offer, and our own output must not be listed
        // as a controller.
        if (!port.output || port.node == own)
            continue;
        const std::string& controller = port.controller;
        // A controller with several outputs is listed once, described by the one with the lowest
        // registry id.
        const bool seen = std::any_of(found.begin(), found.end(), [&](const MidiController& c) {
            return c.nodeName == controller;
        });
        if (!seen)
            found.push_back({port.controller, port.description});
    }
    return found;
}

// Once false it stays false, as nothing here connects again.
bool MidiPorts::alive() const noexcept {
    return !m_impl->coreFailed.load();
}

} // namespace media
