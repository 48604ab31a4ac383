// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace media {

// What the program's MIDI ports show to the user.
inline constexpr const char* kMidiInPortName = "Tobermix MIDI in";
inline constexpr const char* kMidiOutPortName = "Tobermix MIDI out";

// A MIDI source another program or a device offers, by the name it is remembered and found again
// by when it comes back: its node's name, and for a device behind PipeWire's ALSA bridge (one node
// for every ALSA sequencer client) "node/client", as "Midi-Bridge/Launchpad Mini".
struct MidiController {
    std::string nodeName;
    std::string description; // what the user reads: the node's description, or the client
};

// How the link to the chosen controller stands.
enum class MidiLinkState {
    None,    // no controller chosen
    Missing, // chosen, but not there now: it is linked when it comes back
    Linked,
};

// Tobermix's MIDI input and output on PipeWire: a pw_filter node with an input port "Tobermix
// MIDI in" and an output port "Tobermix MIDI out" (8 bit raw midi), linked through the link
// factory to the MIDI ports of one controller, named by its node name. The registry is watched,
// so a controller that leaves and comes back is linked again.
//
// Threading: made, used and destroyed on one thread (the GUI thread). The filter's process()
// runs on PipeWire's real-time data thread: it only parses the incoming MIDI into notes, pushes
// them into a lock-free queue and writes to an eventfd, and writes the notes the GUI queued for
// the output into the output buffer. The eventfd write is the one system call there, the same
// non-blocking write PipeWire's own loop events make. Registry and link events run on the thread
// loop, which the GUI thread's calls lock for a few assignments (never the data thread). The GUI
// watches notifyFd() (readable when notes arrived or a link was made), then calls takeNotes().
class MidiPorts {
public:
    // Connects to PipeWire; throws MediaError, in the program's words, when no PipeWire runs.
    MidiPorts();
    ~MidiPorts();
    MidiPorts(const MidiPorts&) = delete;
    MidiPorts& operator=(const MidiPorts&) = delete;

    // An eventfd, readable while notes or a new link wait for takeNotes().
    int notifyFd() const noexcept;
    // The notes pressed since the last call, in order, and whether the controller was linked
    // (again) meanwhile, which asks for its lights to be set afresh.
    struct Taken {
        std::vector<int> notes;
        bool linked = false;
    };
    Taken takeNotes();

    // Queues a note-on for the output port (velocity 0 turns a light off). False when no
    // controller is linked (what it is sent once linked is the whole board afresh), or when the
    // queue is full, which only a controller that takes nothing for long would cause.
    bool sendNote(int note, int velocity) noexcept;

    // The controller to link, by its MidiController::nodeName; empty for none. Unlinks the
    // previous one.
    void setController(const std::string& nodeName);
    MidiLinkState linkState() const;
    // The MIDI sources present now (not Tobermix's own), in the order PipeWire announced them.
    std::vector<MidiController> controllers() const;
    // False once the server went away.
    bool alive() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace media
