// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/model/pad_table.h"
#include "board/window/main_window.h"
#include "board/window/pad_label.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"
#include "support/pad_probe.h"
#include "support/scripted_prompts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace board;

// The main window as a user first meets it, and the keys that fire its pads.
class MainWindowTest : public QObject {
    Q_OBJECT
private:
    // The engine and the prompts outlive each window built on them, so they are declared first.
    // The engine is shared by all tests, while init() makes the window anew.
    media::AudioEngine m_engine;
    testing::ScriptedPrompts m_prompts;
    std::unique_ptr<MainWindow> m_window;

private slots:
    void init() {
        // Emptied before each test, because several tests compare the whole list of shown texts or
        // its size and would otherwise count what an earlier test left.
        m_prompts = {};
        m_window = std::make_unique<MainWindow>(m_engine, m_prompts);
        m_window->show();
        // show() returns before the window is on the screen. The visibility checks, the focus and
        // the popup menu need it there, so each test waits for that first.
        QVERIFY2(QTest::qWaitForWindowExposed(m_window.get()),
                 "the window was not shown within 5 s");
    }
    void cleanup() { m_window.reset(); }

    void startUpState() {
        QCOMPARE(m_window->windowTitle(),
                 QString("Tobermix v. 0.3 beta - \u00a9 2026 The Tobermix Project"));
        QCOMPARE(m_window->clientArea()->size(), QSize(607, 383));
        QCOMPARE(m_window->board().playingPointSize(), 18);
        QCOMPARE(m_window->board().asksBeforeOpeningList(), false);
        QVERIFY(m_window->board().currentListName().isEmpty());
        QVERIFY(!m_window->board().anyPadPlaying());
        // All ten pads must look the same at the start except for their number.
        for (PadNumber n : allPads()) {
            const testing::PadProbe p = testing::probe(*m_window, n);
            // The ampersand makes the digit the button's Alt shortcut. Pad 10 carries "&0",
            // matching the 0 key that fires it.
            QCOMPARE(p.button->text(), n.number() == 10 ? QString("&0") : "&" + n.text());
            QCOMPARE(m_window->buttonPointSize(n), 11);
            QCOMPARE(p.label->caption(), "Select a Pad file " + n.text());
            QVERIFY(!p.label->showHint());
            QVERIFY(p.label->toolTip().isEmpty());
            QVERIFY(!p.timer->isActive());
            QCOMPARE(p.timer->interval(), 30);
            // Means something only because init() has shown the window: a child of a hidden window
            // is never visible, whatever its own state.
            QVERIFY(!p.timerLabel->isVisible());
            QVERIFY(p.player->fileName().isEmpty());
            QVERIFY(!p.player->isOpen());
        }
    }

    void controlsCarryTheirNames() {
        // Looks each control up by object name, taking mostly the first and last of a numbered
        // series. Renaming a control breaks this lookup and the one in geometry().
        for (const char* name : {"Button1", "Button10", "Label1", "Label10", "Label6x", "Label11",
                                 "Label19", "MediaPlayer1", "MediaPlayer10", "Timer1", "Timer10"})
            QVERIFY2(m_window->findChild<QObject*>(name), name);
    }

    void geometry_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("expected"); // width -1: as wide as the text
        // The buttons stand in two rows of five: 1 to 5 at y 51 and 6 to 10 at y 210, with the
        // first and last of each row at x 24 and 490.
        QTest::newRow("Button1") << "Button1" << QRect(24, 51, 89, 80);
        QTest::newRow("Button5") << "Button5" << QRect(490, 51, 89, 80);
        QTest::newRow("Button6") << "Button6" << QRect(24, 210, 89, 80);
        QTest::newRow("Button10") << "Button10" << QRect(490, 210, 89, 80);
        QTest::newRow("Label1") << "Label1" << QRect(27, 137, -1, 15);
        QTest::newRow("Label10") << "Label10" << QRect(494, 296, -1, 15);
        QTest::newRow("Label6x") << "Label6x" << QRect(27, 30, -1, 15);
        QTest::newRow("Label15") << "Label15" << QRect(27, 195, -1, 15);
        QTest::newRow("Label19") << "Label19" << QRect(493, 194, -1, 15);
    }
    void geometry() {
        QFETCH(QString, name);
        QFETCH(QRect, expected);
        auto* w = m_window->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->pos(), expected.topLeft());
        QCOMPARE(w->height(), expected.height());
        // A row with width -1 takes the other branch, where the label must be exactly as wide as
        // its text in its own font, with no padding. Text widths depend on the fonts installed, so
        // no fixed number would do.
        if (expected.width() > 0)
            QCOMPARE(w->width(), expected.width());
        else if (auto* label = qobject_cast<QLabel*>(w))
            QCOMPARE(w->width(), label->fontMetrics().horizontalAdvance(label->text()));
    }

    void fontsAndCursors() {
        const PadLabel* label1 = m_window->pad(PadNumber(1)).label;
        // family() gives the name that was asked for, not the font found for it, so this holds on
        // a machine without Arial Narrow.
        QCOMPARE(label1->font().family(), QString("Arial Narrow"));
        QCOMPARE(label1->font().pointSize(), 8);
        QVERIFY(label1->font().bold());
        QCOMPARE(label1->cursor().shape(), Qt::PointingHandCursor);
        // The hand cursor is not common to all pads: pad 1's label has it, while pad 6's keeps the
        // arrow.
        QCOMPARE(m_window->pad(PadNumber(6)).label->cursor().shape(), Qt::ArrowCursor);
        const PadLabel* timer = m_window->pad(PadNumber(1)).timerLabel;
        QVERIFY(!timer->font().bold());
        QCOMPARE(timer->caption(), QString("0"));
        // The timer labels start with different captions, "0" on pad 1 and "Label11" on pad 2, so
        // one cannot be checked in place of the other.
        QCOMPARE(m_window->pad(PadNumber(2)).timerLabel->caption(), QString("Label11"));
        QCOMPARE(m_window->pad(PadNumber(3)).button->font().family(), QString("Tahoma"));
    }

    void longNameWidensItsLabel() {
        PadLabel* label = m_window->pad(PadNumber(2)).label;
        const int before = label->width();
        label->setCaption("A much longer pad name...");
        QVERIFY(label->width() > before);
        // The label grows to the right only: its top left corner stays at its designed place
        // however long the name is.
        QCOMPARE(label->pos(), QPoint(141, 137));
        label->setCaption("R&B loop.wav");
        // A name with an ampersand must be kept as it is, neither doubled nor dropped, unlike the
        // button texts, where "&" marks a shortcut.
        QCOMPARE(label->text(), QString("R&B loop.wav"));
    }

    // Each digit, alone, with Alt or from the keypad, fires its own pad; an empty pad answers
    // with its own message, which tells which pad fired.
    void digitKeysFireTheirPad_data() {
        QTest::addColumn<int>("key");
        // Keys and modifiers travel as plain int, a type the data table knows without
        // registration, and are cast back in the test.
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("message");
        // The wording differs between pads, "The Pad file 4" but "The Pad 5 file", so the rows
        // spell out each text in full instead of building it from the number.
        QTest::newRow("1") << int(Qt::Key_1) << 0 << "The Pad file 1 is not selected";
        QTest::newRow("4") << int(Qt::Key_4) << 0 << "The Pad file 4 is not selected";
        QTest::newRow("5") << int(Qt::Key_5) << 0 << "The Pad 5 file is not selected";
        QTest::newRow("9") << int(Qt::Key_9) << 0 << "The Pad 9 file is not selected";
        QTest::newRow("0") << int(Qt::Key_0) << 0 << "The Pad file 10 is not selected";
        QTest::newRow("Alt+3") << int(Qt::Key_3) << int(Qt::AltModifier)
                               << "The Pad file 3 is not selected";
        // AZERTY and other layouts put the top row's digits on Shift.
        QTest::newRow("Shift+6") << int(Qt::Key_6) << int(Qt::ShiftModifier)
                                 << "The Pad 6 file is not selected";
        QTest::newRow("keypad 7") << int(Qt::Key_7) << int(Qt::KeypadModifier)
                                  << "The Pad 7 file is not selected";
        QTest::newRow("keypad 0") << int(Qt::Key_0) << int(Qt::KeypadModifier)
                                  << "The Pad file 10 is not selected";
        // NumLock off: the keypad sends End, Clear, Insert ...
        QTest::newRow("keypad 1, NumLock off")
            << int(Qt::Key_End) << int(Qt::KeypadModifier) << "The Pad file 1 is not selected";
        QTest::newRow("keypad 5, NumLock off")
            << int(Qt::Key_Clear) << int(Qt::KeypadModifier) << "The Pad 5 file is not selected";
        QTest::newRow("keypad 0, NumLock off")
            << int(Qt::Key_Insert) << int(Qt::KeypadModifier) << "The Pad file 10 is not selected";
    }
    void digitKeysFireTheirPad() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, message);
        QTest::keyClick(m_window.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Compares the whole list, so a key that fires its pad twice, or a second pad as well,
        // fails too.
        QCOMPARE(m_prompts.texts(), QStringList{message});
        QVERIFY(!m_window->board().anyPadPlaying());
    }

    void heldKeyFiresOnce() {
        QTest::keyPress(m_window.get(), Qt::Key_2);
        for (int i = 0; i < 5; ++i) {
            // The last argument marks the event as an automatic repeat. sendEvent() delivers at
            // once and does not take ownership, so the event can live on the stack. All five must
            // be ignored, leaving the one message of the real press.
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, "2", true);
            QApplication::sendEvent(m_window.get(), &repeat);
        }
        QTest::keyRelease(m_window.get(), Qt::Key_2);
        QCOMPARE(m_prompts.texts().size(), 1);
    }

    // X11 repeats a held key as a release and a press with one timestamp, mostly not marked as
    // a repeat; a release and a press at different times are two presses.
    void releasePressPairsAreRepeats() {
        const auto send = [this](QEvent::Type type, quint64 timestamp) {
            // The repeat flag is left at its default, false, so only the equal timestamps can tell
            // the window that a pair is a repeat.
            QKeyEvent event(type, Qt::Key_7, Qt::NoModifier, "7");
            event.setTimestamp(timestamp);
            QApplication::sendEvent(m_window.get(), &event);
        };
        send(QEvent::KeyPress, 1000);
        // Seven pairs, at 1250, 1290 and so on up to 1490; each release is followed by a press
        // with the same time and must not fire the pad.
        for (quint64 t = 1250; t <= 1500; t += 40) {
            send(QEvent::KeyRelease, t);
            send(QEvent::KeyPress, t);
        }
        // This release has no press at the same time, so the key is really up. The press at 2000
        // then counts as a new one and brings the second message.
        send(QEvent::KeyRelease, 1600);
        QCOMPARE(m_prompts.texts(), QStringList{"The Pad 7 file is not selected"});
        send(QEvent::KeyPress, 2000);
        send(QEvent::KeyRelease, 2100);
        QCOMPARE(m_prompts.texts().size(), 2);
    }

    void ctrlDigitFiresNothing() {
        QTest::keyClick(m_window.get(), Qt::Key_1, Qt::ControlModifier);
        // Looks at everything shown, not only at messages, so a dialog opened by Ctrl+1 would fail
        // as well.
        QVERIFY(m_prompts.shown.empty());
    }

    void tabWalksPadsAndEnterClicks() {
        // Only the active window has a focus widget. Without this, focusWidget() could be null and
        // the keys would have no target.
        m_window->activateWindow();
        m_window->pad(PadNumber(1)).button->setFocus();
        // Nine Tabs lead from pad 1 to pad 10, each sent to whichever button has the focus by
        // then, so one wrong step shows at the pad where it happens.
        for (int n = 2; n <= 10; ++n) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), m_window->pad(PadNumber(n)).button);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(m_prompts.texts(), QStringList{"The Pad file 10 is not selected"});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        // The count includes the message from Return, so Space has added exactly one: both keys
        // click the focused button.
        QCOMPARE(m_prompts.texts().size(), 2);
    }

    // A pad's level is reached from the keyboard: the Menu key or Shift+F10 on its focused
    // button opens the level menu, arrows and Enter pick a level, and the button shows it.
    void levelMenuFromTheKeyboard_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Menu") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }
    void levelMenuFromTheKeyboard() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        m_window->activateWindow();
        QPushButton* button = m_window->pad(PadNumber(4)).button;
        button->setFocus();
        QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QWidget* menu = nullptr;
        // The menu may open only after the event loop has run, so this polls. The assignment is
        // part of the condition and leaves the popup that was found in the pointer.
        QTRY_VERIFY((menu = QApplication::activePopupWidget()) != nullptr);
        // The name carries the pad's number, proof that the menu belongs to the focused button and
        // not to another pad.
        QCOMPARE(menu->objectName(), QString("LevelMenu4"));
        // Down twice from the top: "Softer (-1 dB)".
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        // Polled as well, as the choice may reach the board after the key event has returned.
        QTRY_COMPARE(m_window->board().pad(PadNumber(4)).level(), PadLevel::decibels(-1));
        auto* shown = m_window->findChild<QLabel*>("Level4");
        QCOMPARE(shown->text(), QString("-1 dB"));
        QVERIFY(shown->isVisible());
        // The label and the model could both be right with the sound unchanged, so the gain that
        // the player uses is checked too.
        QCOMPARE(m_window->board().pad(PadNumber(4)).player().gain(),
                 PadLevel::decibels(-1).gain());
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
