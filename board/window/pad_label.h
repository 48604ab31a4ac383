// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

namespace board {

// A label that is 15 pixels high and exactly as wide as its caption, keeping its left and top
// edge, so a longer name widens its click area to the right. Captions are plain text: a file
// name shows as it is, "&" and "<" included, in the caption and in the hint. Clicks and right
// clicks are signalled.
class PadLabel : public QLabel {
    Q_OBJECT
public:
    explicit PadLabel(QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    QString caption() const { return text(); }

    // The hint keeps its text while it is switched off; only a switched-on hint is shown.
    void setHint(const QString& hint);
    const QString& hint() const { return m_hint; }
    void setShowHint(bool show);
    bool showHint() const { return m_showHint; }

signals:
    void clicked();
    void rightClicked();

protected:
    bool event(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitToCaption();
    void updateToolTip();

    QString m_hint;
    bool m_showHint = false;
};

} // namespace board
