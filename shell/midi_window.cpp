// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/midi_window.h"

#include "media/midi/midi_ports.h"
#include "shell/midi_control.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace shell {

namespace {
// Row i of the table: pads 1..10, then stop-all.
MidiTarget targetOfRow(int row) {
    // The constructor and refresh() both map rows through here, so a row's button, label and
    // target stay together.
    return row < board::kPadCount ? MidiTarget::forPad(board::PadNumber::fromIndex(row))
                                  : MidiTarget::stopAll();
}
} // namespace

MidiWindow::MidiWindow(MidiControl& control, QWidget* parent)
    : QDialog(parent), m_control(control) {
    setObjectName("MidiWindow");
    setWindowTitle(QStringLiteral("MIDI controller - Tobermix v.0.3 beta"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("MIDI controller:"), this), 0, 0);
    m_controllerBox = new QComboBox(this);
    m_controllerBox->setObjectName("MidiControllerBox");
    grid->addWidget(m_controllerBox, 0, 1, 1, 2);
    m_stateLabel = new QLabel(this);
    m_stateLabel->setObjectName("MidiStateLabel");
    m_stateLabel->setWordWrap(true);
    grid->addWidget(m_stateLabel, 1, 0, 1, 3);
    // The loop includes kPadCount itself: that last row is stop-all, which is why
    // learnStopAllButton() takes the array's last element. Grid rows 0 and 1 hold the controller
    // box and the state line, hence row + 2.
    for (int row = 0; row <= board::kPadCount; ++row) {
        const MidiTarget target = targetOfRow(row);
        const QString name =
            target.pad ? QStringLiteral("Pad %1").arg(target.pad->number()) : "Stop all";
        const QString suffix = target.pad ? target.pad->text() : QStringLiteral("StopAll");
        grid->addWidget(new QLabel(name, this), row + 2, 0);
        m_notes[row] = new QLabel(this);
        m_notes[row]->setObjectName("MidiNote" + suffix);
        grid->addWidget(m_notes[row], row + 2, 1);
        m_learn[row] = new QPushButton(QStringLiteral("Learn"), this);
        m_learn[row]->setObjectName("MidiLearn" + suffix);
        m_learn[row]->setAutoDefault(false);
        grid->addWidget(m_learn[row], row + 2, 2);
        // The target is captured by value, because the loop variable is gone by the time of the
        // click.
        connect(m_learn[row], &QPushButton::clicked, this, [this, target] {
            // One button both starts and cancels. When nothing is being learnt, learning() is an
            // empty optional and equals no target, not even stop-all, which is a present
            // MidiTarget whose pad is empty.
            if (m_control.map().learning() == target)
                m_control.cancelLearning();
            else
                m_control.startLearning(target);
        });
    }
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName("MidiClose");
    close->setAutoDefault(false);
    grid->addWidget(close, board::kPadCount + 3, 2);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // activated comes only from the user's choice. The index set by fillControllers() does not
    // raise it, so a refresh cannot choose a controller by itself.
    connect(m_controllerBox, &QComboBox::activated, this, [this](int index) {
        m_control.chooseController(m_controllerBox->itemData(index).toString());
        refresh();
    });
    connect(&m_control, &MidiControl::mapChanged, this, [this] { refresh(); });
    m_watch = new QTimer(this);
    // The timer is only set up here; showEvent() starts it and hideEvent() stops it, so a hidden
    // window does not poll.
    m_watch->setInterval(kWatchMilliseconds);
    connect(m_watch, &QTimer::timeout, this, [this] { refresh(); });
    refresh();
}

MidiWindow::~MidiWindow() = default;

// Builds the wanted list first and touches the box only where it differs. The chosen controller
// stays selectable even when it is absent from the controllers present.
void MidiWindow::fillControllers() {
    const QString chosen = m_control.map().controller();
    QList<QPair<QString, QString>> items{{QStringLiteral("none"), QString()}};
    bool chosenPresent = chosen.isEmpty();
    for (const media::MidiController& c : m_control.controllers()) {
        const QString name = QString::fromStdString(c.nodeName);
        items.append({QString::fromStdString(c.description), name});
        chosenPresent |= name == chosen;
    }
    // Without this entry an unplugged controller would have no row to select, and the box would
    // show nothing although the map still holds the choice.
    if (!chosenPresent)
        items.append({QStringLiteral("%1 (not there)").arg(chosen), chosen});
    // The counts are compared first, and the loop stops at the first difference, so both lists can
    // be indexed with the same i.
    bool same = m_controllerBox->count() == items.size();
    for (int i = 0; same && i < items.size(); ++i)
        same = m_controllerBox->itemText(i) == items[i].first &&
               m_controllerBox->itemData(i).toString() == items[i].second;
    // refresh() runs every 500 ms while the window is shown. Rebuilding an unchanged list each
    // time would disturb the user who has it open.
    if (!same) {
        m_controllerBox->clear();
        for (const auto& [text, name] : items)
            m_controllerBox->addItem(text, name);
    }
    // By now the chosen name is in the list, as a present controller, as the "(not there)" entry,
    // or as "none" when no controller is chosen.
    m_controllerBox->setCurrentIndex(m_controllerBox->findData(chosen));
}

// Takes everything from MidiControl and keeps no copy, so it can be called at any time; the timer,
// mapChanged and showEvent() all end here.
void MidiWindow::refresh() {
    m_controllerBox->setEnabled(m_control.available());
    fillControllers();
    // This is a copy of the map's problems, so putting the control's own state on top of it leaves
    // the map as it was.
    QStringList state = m_control.map().problems();
    if (const QString text = m_control.stateText(); !text.isEmpty())
        state.prepend(text);
    m_stateLabel->setText(state.join(QLatin1Char('\n')));
    for (int row = 0; row <= board::kPadCount; ++row) {
        const MidiTarget target = targetOfRow(row);
        m_notes[row]->setText(MidiMap::noteName(m_control.map().note(target)));
        // The map holds at most one learning target, so at most one row reads "Cancel".
        const bool learning = m_control.map().learning() == target;
        m_learn[row]->setText(learning ? QStringLiteral("Cancel") : QStringLiteral("Learn"));
        m_learn[row]->setEnabled(m_control.available());
    }
}

void MidiWindow::showEvent(QShowEvent* event) {
    // The first tick comes only after a full interval, so without this call the window could open
    // with old contents.
    refresh();
    m_watch->start();
    QDialog::showEvent(event);
}

void MidiWindow::hideEvent(QHideEvent* event) {
    m_watch->stop();
    // Learning must not outlive the window: the next note would still be taken for the target,
    // with no "Cancel" button in view.
    if (m_control.map().learning())
        m_control.cancelLearning();
    QDialog::hideEvent(event);
}

} // namespace shell
