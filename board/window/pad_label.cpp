// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/window/pad_label.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QTextDocument>
#include <QToolTip>

namespace board {

namespace {
constexpr int kLabelHeight = 15;
constexpr int kHintMilliseconds = 2500;
} // namespace

PadLabel::PadLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setMargin(0);
    setIndent(0);
    setToolTipDuration(kHintMilliseconds);
}

// The text goes in first because fitToCaption() measures text(), so the width always follows the
// new caption.
void PadLabel::setCaption(const QString& caption) {
    setText(caption);
    fitToCaption();
}

void PadLabel::setHint(const QString& hint) {
    m_hint = hint;
    updateToolTip();
}

void PadLabel::setShowHint(bool show) {
    m_showHint = show;
    updateToolTip();
}

// Both setters end here, so they may be called in either order. While the hint is switched off the
// tooltip is empty, and event() then leaves the tooltip event to QLabel.
void PadLabel::updateToolTip() {
    setToolTip(m_showHint ? m_hint : QString());
}

// An empty caption gives a width of 0, which leaves nothing to click.
void PadLabel::fitToCaption() {
    setFixedSize(fontMetrics().horizontalAdvance(text()), kLabelHeight);
}

bool PadLabel::event(QEvent* event) {
    // Qt guesses whether a tooltip is rich text; a file name such as "<i>take.wav" is not.
    if (event->type() == QEvent::ToolTip && !toolTip().isEmpty()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(),
                           Qt::convertFromPlainText(toolTip(), Qt::WhiteSpaceNoWrap), this, QRect(),
                           toolTipDuration());
        // Handled here: passing the event on would let QLabel show the raw text as well.
        return true;
    }
    return QLabel::event(event);
}

// The caption's width depends on the font, so a new font needs a new measurement even with the
// text unchanged.
void PadLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitToCaption();
}

// The position is relative to the label. A button pressed on the label but released outside it
// signals nothing, so a click can be abandoned by dragging away.
void PadLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (!rect().contains(event->position().toPoint()))
        return;
    if (event->button() == Qt::LeftButton)
        emit clicked();
    else if (event->button() == Qt::RightButton)
        emit rightClicked();
}

} // namespace board
