// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/midi_control.h"

#include "board/model/pad_board.h"
#include "board/model/prompts.h"
#include "media/common/media_error.h"
#include "media/midi/midi_ports.h"

#include <QSocketNotifier>

namespace shell {

namespace {
constexpr int kLit = 127;
constexpr int kDark = 0;
} // namespace

const QString MidiControl::kNeedsPipeWire = QStringLiteral("MIDI needs PipeWire");

MidiControl::MidiControl(board::PadBoard& board, board::Prompts& prompts, QString settingsFile,
                         std::function<void(board::PadNumber)> press, std::function<void()> stopAll)
    : m_board(board), m_prompts(prompts), m_settingsFile(std::move(settingsFile)),
      m_press(std::move(press)), m_stopAll(std::move(stopAll)) {
    // Loaded before the ports are tried, so the map is filled even when MIDI turns out to be
    // unavailable.
    m_map.load(m_settingsFile);
    try {
        m_ports = std::make_unique<media::MidiPorts>();
    } catch (const media::MediaError&) {
        // No PipeWire (PulseAudio alone, or no server): MIDI stays off, the window says why.
        return;
    }
    // Watches a descriptor that belongs to m_ports. The notifier is declared after m_ports and so
    // is destroyed first, while the descriptor's owner still exists.
    m_notifier = std::make_unique<QSocketNotifier>(m_ports->notifyFd(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { notesArrived(); });
    // Unforced: a pad that changes without starting or stopping sends nothing. A new list below
    // resends every light.
    connect(&m_board, &board::PadBoard::padChanged, this,
            [this](board::PadNumber number) { sendLight(number, false); });
    connect(&m_board, &board::PadBoard::listChanged, this, [this] { sendAllLights(); });
    m_ports->setController(m_map.controller().toStdString());
}

// Defined here because the header only forward-declares MidiPorts and QSocketNotifier, and
// unique_ptr needs the complete types to delete them.
MidiControl::~MidiControl() = default;

std::vector<media::MidiController> MidiControl::controllers() const {
    return m_ports ? m_ports->controllers() : std::vector<media::MidiController>{};
}

// Choosing the present controller again neither relinks nor writes the file. Without PipeWire the
// choice is still stored for a later start.
void MidiControl::chooseController(const QString& nodeName) {
    if (nodeName == m_map.controller())
        return;
    m_map.setController(nodeName);
    if (m_ports)
        m_ports->setController(nodeName.toStdString());
    save();
}

void MidiControl::startLearning(MidiTarget target) {
    m_map.startLearning(target);
    // No note has changed yet, but views must hear that learning began, as stateText() now
    // differs.
    emit mapChanged();
}

void MidiControl::cancelLearning() {
    m_map.cancelLearning();
    emit mapChanged();
}

// The first matching state wins: missing ports, then a stopped PipeWire, then learning, and only
// then the link. While a note is awaited the link state is therefore not shown.
QString MidiControl::stateText() const {
    if (!m_ports)
        return kNeedsPipeWire;
    if (!m_ports->alive())
        return QStringLiteral("PipeWire stopped: MIDI is off until Tobermix starts again.");
    if (m_map.learning())
        return QStringLiteral("Hit a pad on the controller to learn its note...");
    switch (m_ports->linkState()) {
    case media::MidiLinkState::None:
        return QString();
    case media::MidiLinkState::Missing:
        return QStringLiteral("\"%1\" is not there now: Tobermix links it when it comes back.")
            .arg(m_map.controller());
    case media::MidiLinkState::Linked:
        return QStringLiteral("Linked to \"%1\".").arg(m_map.controller());
    }
    return QString();
}

// Runs when the notifier fires, so m_ports is set. A fresh link gets its lights before the notes
// taken with it are handled.
void MidiControl::notesArrived() {
    const media::MidiPorts::Taken taken = m_ports->takeNotes();
    if (taken.linked)
        sendAllLights();
    for (const int note : taken.notes) {
        // A note used for learning is saved and fires nothing. The lights are then sent afresh,
        // because the pads' notes may differ from those last used.
        if (m_map.learn(note)) {
            save();
            sendAllLights();
            emit mapChanged();
            continue;
        }
        const std::optional<MidiTarget> target = m_map.targetOf(note);
        if (!target)
            continue;
        if (target->isStopAll())
            m_stopAll();
        else
            m_press(*target->pad);
    }
}

// Records the state even when no note is mapped. A pad that starts playing unmapped is marked lit
// without a message; once its note is learnt, the forced resend sends velocity 127.
void MidiControl::sendLight(board::PadNumber number, bool force) {
    const bool playing = m_board.pad(number).playing();
    if (!force && m_lit[number.index()] == playing)
        return;
    m_lit[number.index()] = playing;
    const int note = m_map.note(MidiTarget::forPad(number));
    if (m_ports && note != MidiMap::kNoNote)
        m_ports->sendNote(note, playing ? kLit : kDark);
}

void MidiControl::sendAllLights() {
    // Forced, since m_lit tells only what was last recorded here, not what a newly linked
    // controller shows.
    for (const board::PadNumber number : board::allPads())
        sendLight(number, true);
}

void MidiControl::save() {
    // The choice holds for this run either way; the user learns that it will not come back.
    if (!m_map.save(m_settingsFile))
        m_prompts.message(QStringLiteral("Tobermix cannot keep this choice for its next "
                                         "start: \"%1\" cannot be written.")
                              .arg(m_settingsFile));
}

} // namespace shell
