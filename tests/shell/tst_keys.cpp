// SPDX-License-Identifier: GPL-3.0-or-later
// The keys from other programs as a model (which key each action has, the defaults, what is
// refused, what the settings file keeps, what the portal is asked for) and the keys window that
// shows it: its rows, its notes for each way keys reach the program, and capturing a key.
#include "shell/key_bindings.h"
#include "shell/keys_window.h"
#include "shell/settings_file.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using shell::KeyAction;
using shell::KeyBindings;
using Refusal = KeyBindings::Refusal;

// Lets a KeyAction travel inside a QVariant, which the "action" column, QFETCH and the arguments
// recorded by QSignalSpy all depend on. The macro has to stand at global scope, outside the
// anonymous namespace, and before the first use of the type in a QVariant.
Q_DECLARE_METATYPE(KeyAction)

namespace {

KeyAction pad(int number) {
    return KeyAction::pad(board::PadNumber(number));
}

// PortableText reads "Ctrl", "Alt" and "Meta" the same way in every locale; native text could be
// translated, and the expected strings would then no longer parse.
QKeySequence keys(const char* text) {
    return QKeySequence(QString::fromLatin1(text), QKeySequence::PortableText);
}

} // namespace

class KeysTest : public QObject {
    Q_OBJECT
private:
    // Serves as the configuration home for the whole run and is deleted together with the test
    // object.
    QTemporaryDir m_config;

private slots:
    // Qt Test runs this once before the other slots, so the environment has changed before
    // settingsFile() asks where the settings file is. encodeName() gives the bytes that qputenv()
    // needs.
    void initTestCase() {
        qRegisterMetaType<KeyAction>();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }

    // The key column is Qt's spelling and the trigger column the portal's. They differ most at
    // stop-all, where "-" has to become the name "minus". Pad 10 takes the digit 0, as there is no
    // single digit for ten.
    void defaults_data() {
        QTest::addColumn<KeyAction>("action");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("setting");
        QTest::newRow("pad 1") << pad(1) << "Ctrl+Alt+1"
                               << "CTRL+ALT+1"
                               << "pad-1"
                               << "Pad1";
        QTest::newRow("pad 3") << pad(3) << "Ctrl+Alt+3"
                               << "CTRL+ALT+3"
                               << "pad-3"
                               << "Pad3";
        QTest::newRow("pad 10") << pad(10) << "Ctrl+Alt+0"
                                << "CTRL+ALT+0"
                                << "pad-10"
                                << "Pad10";
        QTest::newRow("stop all") << KeyAction::stopAll() << "Ctrl+Alt+-"
                                  << "CTRL+ALT+minus"
                                  << "stop-all"
                                  << "StopAll";
    }
    void defaults() {
        QFETCH(KeyAction, action);
        QFETCH(QString, key);
        QFETCH(QString, trigger);
        QFETCH(QString, id);
        QFETCH(QString, setting);
        // Neither loaded nor changed, so every value below is a built-in one.
        const KeyBindings bindings;
        QVERIFY(bindings.isDefault(action));
        QCOMPARE(bindings.keyText(action), key);
        QCOMPARE(bindings.preferredTrigger(action), trigger);
        QCOMPARE(action.id(), id);
        // The id has to lead back to the same action. fromId() gives an optional, so the expected
        // value is wrapped in one too.
        QCOMPARE(KeyAction::fromId(id), std::optional(action));
        QCOMPARE(action.settingName(), setting);
    }

    // Each row gives pad 3 a key: what becomes of it, and what the portal is asked for then.
    void changeKey_data() {
        QTest::addColumn<QString>("key");
        // The refusal travels as an int, so the nested enum needs no metatype of its own;
        // changeKey() casts the outcome the same way before comparing.
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("owner"); // for a key taken already
        QTest::addColumn<QString>("trigger");
        QTest::newRow("function key with Ctrl+Shift") << "Ctrl+Shift+F3" << int(Refusal::None) << ""
                                                      << "CTRL+SHIFT+F3";
        // A refused key leaves the old one in place, which is why each refused row expects pad 3's
        // default trigger, CTRL+ALT+3.
        QTest::newRow("function key with Ctrl+Alt, which switches the console")
            << "Ctrl+Alt+F3" << int(Refusal::Unusable) << ""
            << "CTRL+ALT+3";
        // Passes with the same modifiers that F3 is refused with, so the rule must look at which
        // function key it is and not refuse Ctrl+Alt with all of them.
        QTest::newRow("F13 with Ctrl+Alt") << "Ctrl+Alt+F13" << int(Refusal::None) << ""
                                           << "CTRL+ALT+F13";
        // A function key needs no modifier, unlike the plain letter further down.
        QTest::newRow("function key alone") << "F7" << int(Refusal::None) << ""
                                            << "F7";
        // The portal's text has modifiers in capitals but the letter in lower case, although Shift
        // is held: Shift is already named in the trigger.
        QTest::newRow("letter with Ctrl+Shift") << "Ctrl+Shift+Z" << int(Refusal::None) << ""
                                                << "CTRL+SHIFT+z";
        // Qt's Meta is LOGO in the portal's spelling, and the space bar goes by its lower-case key
        // name.
        QTest::newRow("Meta and space") << "Meta+Space" << int(Refusal::None) << ""
                                        << "LOGO+space";
        QTest::newRow("arrow with Alt") << "Alt+Left" << int(Refusal::None) << ""
                                        << "ALT+Left";
        QTest::newRow("plain letter") << "A" << int(Refusal::Unusable) << ""
                                      << "CTRL+ALT+3";
        // Shift does not count as enough of a modifier for a letter, since Shift+A is ordinary
        // typing.
        QTest::newRow("letter with Shift only") << "Shift+A" << int(Refusal::Unusable) << ""
                                                << "CTRL+ALT+3";
        // A QKeySequence can hold several combinations pressed one after the other. Such a
        // sequence is refused whole; its first part is not taken by itself.
        QTest::newRow("two combinations")
            << "Ctrl+Alt+A, Ctrl+Alt+B" << int(Refusal::Unusable) << ""
            << "CTRL+ALT+3";
        // A taken key is a different refusal from an unusable one, and the outcome names the
        // action that has it.
        QTest::newRow("pad 2's key") << "Ctrl+Alt+2" << int(Refusal::Taken) << "pad-2"
                                     << "CTRL+ALT+3";
        QTest::newRow("stop-all's key") << "Ctrl+Alt+-" << int(Refusal::Taken) << "stop-all"
                                        << "CTRL+ALT+3";
        // An action's own key is not "taken" by itself: the call succeeds and the binding still
        // counts as default.
        QTest::newRow("its own default") << "Ctrl+Alt+3" << int(Refusal::None) << ""
                                         << "CTRL+ALT+3";
    }
    void changeKey() {
        QFETCH(QString, key);
        QFETCH(int, refusal);
        QFETCH(QString, owner);
        QFETCH(QString, trigger);
        KeyBindings bindings;
        const auto outcome = bindings.setKey(pad(3), QKeySequence(key, QKeySequence::PortableText));
        QCOMPARE(int(outcome.refusal), refusal);
        // Rows without an owner expect an empty string, so an owner reported for an accepted or
        // unusable key fails here too.
        QCOMPARE(outcome.owner ? outcome.owner->id() : QString(), owner);
        QCOMPARE(bindings.preferredTrigger(pad(3)), trigger);
        // Success alone does not mean a change. "F7" is accepted and differs from the default, so
        // changed is true; "Ctrl+Alt+3" is accepted but equals it, and "A" is refused, so both
        // give false.
        const bool changed = refusal == int(Refusal::None) && key != "Ctrl+Alt+3";
        QCOMPARE(bindings.isDefault(pad(3)), !changed);
        QCOMPARE(bindings.keyText(pad(3)), changed ? key : QString("Ctrl+Alt+3"));
        // Runs for each row, so a reset is also tried on a binding that was never changed and has
        // to leave the default there.
        bindings.resetKey(pad(3));
        QCOMPARE(bindings.keyText(pad(3)), QString("Ctrl+Alt+3"));
    }

    // For printable characters the keysym equals the character code, so 3 is 0x33. A letter must
    // give its lower-case code: Z is 0x7a, not 0x5a. Function and navigation keys lie in the
    // 0xff00 range instead.
    void keysyms_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<uint>("keysym");
        QTest::newRow("3") << int(Qt::Key_3) << 0x33u;
        QTest::newRow("Z is z") << int(Qt::Key_Z) << 0x7au;
        QTest::newRow("minus") << int(Qt::Key_Minus) << 0x2du;
        QTest::newRow("F3") << int(Qt::Key_F3) << 0xffc0u;
        QTest::newRow("Page Up") << int(Qt::Key_PageUp) << 0xff55u;
    }
    void keysyms() {
        QFETCH(int, key);
        QFETCH(uint, keysym);
        QCOMPARE(KeyBindings::keysym(Qt::Key(key)), std::optional<quint32>(keysym));
    }

    // Chosen keys come back at the next start; defaults are not written; a key the program
    // cannot use is read as the default, and the rest of the file still counts.
    void settingsFile() {
        const QString path = shell::SettingsFile::filePath();
        // Clears what an earlier run of this slot may have left. With no file there remove() just
        // returns false, which does not matter here.
        QFile::remove(path);
        KeyBindings bindings;
        QCOMPARE(bindings.setKey(pad(3), keys("Ctrl+Shift+F3")).refusal, Refusal::None);
        QCOMPARE(bindings.setKey(KeyAction::stopAll(), keys("Ctrl+Alt+Pause")).refusal,
                 Refusal::None);
        QVERIFY(bindings.save());
        {
            // Read through plain QSettings and not through KeyBindings, so the group, the entry
            // names and the spelling in the file are checked on their own. Renaming any of them
            // would lose the keys people have saved.
            QSettings file(path, QSettings::IniFormat);
            QCOMPARE(file.value("Keys/Pad3").toString(), QString("Ctrl+Shift+F3"));
            QCOMPARE(file.value("Keys/StopAll").toString(), QString("Ctrl+Alt+Pause"));
            // Pad 1 was never changed, so it must leave no entry.
            QVERIFY(!file.contains("Keys/Pad1"));
        }
        KeyBindings loaded = KeyBindings::load();
        for (KeyAction action : shell::allKeyActions())
            QCOMPARE(loaded.keyText(action), bindings.keyText(action));

        // The file already holds Keys/Pad3 from the first save. Saving after the reset therefore
        // has to remove that entry; merely not writing defaults would leave the old key to come
        // back at the next load.
        loaded.resetKey(pad(3));
        QVERIFY(loaded.save());
        {
            // The block matters: QSettings writes its pending values when it is destroyed, so the
            // three entries are in the file before load() reads it.
            QSettings file(path, QSettings::IniFormat);
            QVERIFY(!file.contains("Keys/Pad3"));
            // Two kinds of bad value: "Banana" names no key at all, while "B" is a real key that
            // setKey() would refuse as a plain letter. Pad 6 comes after both with a good one, to
            // show that reading goes on.
            file.setValue("Keys/Pad4", "Banana");
            file.setValue("Keys/Pad5", "B");
            file.setValue("Keys/Pad6", "Ctrl+Shift+F6");
        }
        loaded = KeyBindings::load();
        QCOMPARE(loaded.keyText(pad(3)), QString("Ctrl+Alt+3"));
        QCOMPARE(loaded.keyText(pad(4)), QString("Ctrl+Alt+4"));
        QCOMPARE(loaded.keyText(pad(5)), QString("Ctrl+Alt+5"));
        QCOMPARE(loaded.keyText(pad(6)), QString("Ctrl+Shift+F6"));
        // Stop-all's key was chosen before the first save and has to survive the second save and
        // the edits made to the file by hand.
        QCOMPARE(loaded.keyText(KeyAction::stopAll()), QString("Ctrl+Alt+Pause"));
        QFile::remove(path);
    }

    void windowRows() {
        shell::KeysWindow window;
        KeyBindings bindings;
        // The one binding that differs from its default, so in the loop below only pad 7's Default
        // button may be enabled.
        bindings.setKey(pad(7), keys("Ctrl+Alt+Z"));
        bindings.setOn(true);
        window.showKeys(bindings);
        for (KeyAction action : shell::allKeyActions()) {
            // Rows are found by object name: a prefix and the pad's number, or "StopAll" for the
            // action without a pad number. The window's object names must keep this pattern.
            const QString row = action.padNumber() ? action.padNumber()->text() : "StopAll";
            auto* key = window.findChild<QLabel*>("Key" + row);
            // Checked before it is used, so a missing row fails with its name instead of through a
            // null pointer.
            QVERIFY2(key, qPrintable(row));
            QCOMPARE(key->text(), bindings.keyText(action));
            QVERIFY(window.findChild<QPushButton*>("ChangeKey" + row)->isEnabled());
            QCOMPARE(window.findChild<QPushButton*>("DefaultKey" + row)->isEnabled(),
                     !bindings.isDefault(action));
            // No key was marked as held elsewhere or missing from the layout, so every note stays
            // empty.
            QCOMPARE(window.findChild<QLabel*>("KeyNote" + row)->text(), QString());
        }
        QCOMPARE(window.keyLabel(pad(7))->text(), QString("Ctrl+Alt+Z"));
        QCOMPARE(window.keyLabel(KeyAction::stopAll())->text(), QString("Ctrl+Alt+-"));
        // The spy has to exist before the click, as it records only what is emitted after it was
        // made.
        QSignalSpy reset(&window, &shell::KeysWindow::keyReset);
        window.defaultButton(pad(7))->click();
        QCOMPARE(reset.size(), 1);
        // The outer front() is the first emission, the inner one its first argument.
        QCOMPARE(reset.front().front().value<KeyAction>(), pad(7));
    }

    // The note of each way keys reach the program, and of pad 3 in it.
    void windowNotes_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("padNote");
        QTest::addColumn<bool>("changeable");
        QTest::newRow("grabbed, pad 3's key held elsewhere")
            << int(shell::KeysWay::Grabs)
            << "These keys fire the pads while another program has the keyboard."
            << "Held by another program: it fires nothing" << true;
        QTest::newRow("the portal")
            << int(shell::KeysWay::Portal)
            << "The desktop binds these keys through its portal and may choose others: the keys "
               "it bound are on the right, and its own settings can change them."
            << "Bound: Ctrl+Alt+3 (Plasma)" << true;
        // The only row where Change is disabled: the keys are chosen in the desktop's settings, so
        // the note gives the command to bind there.
        QTest::newRow("neither")
            << int(shell::KeysWay::DesktopSettings)
            << "This desktop lets no program take keys: bind \"tobermix --press 3\" (pads 1 to "
               "10) in its own keyboard shortcut settings."
            << "tobermix --press 3" << false;
    }
    void windowNotes() {
        QFETCH(int, way);
        QFETCH(QString, note);
        QFETCH(QString, padNote);
        QFETCH(bool, changeable);
        KeyBindings bindings;
        bindings.setOn(true);
        bindings.setWay(shell::KeysWay(way));
        // All these states are set whichever way is tested, so each row also proves that the
        // window picks the right one. Under the portal pad 3 shows the trigger it was bound to,
        // although it is marked as held elsewhere as well.
        bindings.setHeldElsewhere(pad(3), true);
        bindings.setNotInLayout(pad(4), true);
        bindings.setPortalTrigger(pad(3), "Ctrl+Alt+3 (Plasma)");
        shell::KeysWindow window;
        window.showKeys(bindings);
        QCOMPARE(window.wayLabel()->text(), note);
        QCOMPARE(window.noteLabel(pad(3))->text(), padNote);
        QCOMPARE(window.changeButton(pad(3))->isEnabled(), changeable);
        // Pad 4 is marked as missing from the layout and has no portal trigger. The portal
        // therefore reports it as not bound, while grabbing reports the layout.
        if (way == int(shell::KeysWay::DesktopSettings))
            QCOMPARE(window.noteLabel(KeyAction::stopAll())->text(),
                     QString("tobermix --stop-all"));
        else if (way == int(shell::KeysWay::Portal))
            QCOMPARE(window.noteLabel(pad(4))->text(), QString("Not bound by the desktop"));
        else
            QCOMPARE(window.noteLabel(pad(4))->text(),
                     QString("Not on this keyboard layout: it fires nothing"));
    }

    // "Change" takes the next key combination pressed; modifiers alone wait for more; Esc keeps
    // the old key.
    void captureKey() {
        shell::KeysWindow window;
        window.showKeys(KeyBindings());
        window.show();
        // The key events below go to this window, so the test waits until it is really on the
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy started(&window, &shell::KeysWindow::captureStarted);
        QSignalSpy chosen(&window, &shell::KeysWindow::keyChosen);
        QSignalSpy cancelled(&window, &shell::KeysWindow::captureCancelled);

        window.changeButton(pad(5))->click();
        QCOMPARE(started.size(), 1);
        QCOMPARE(window.capturing(), std::optional(pad(5)));
        QVERIFY(window.keyLabel(pad(5))->text().startsWith("Press the keys"));
        // A press of a modifier key alone must not end the capture, or no combination could ever
        // be entered.
        QTest::keyClick(&window, Qt::Key_Control, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(chosen.size(), 0);
        // Ctrl and Shift come from this event's own modifiers. The Alt clicked before is already
        // released and must not show up in the chosen key.
        QTest::keyClick(&window, Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.front().at(0).value<KeyAction>(), pad(5));
        QCOMPARE(chosen.front().at(1).value<QKeySequence>(), keys("Ctrl+Shift+F5"));
        // One combination ends the capture, so later presses are not taken for pad 5.
        QCOMPARE(window.capturing(), std::nullopt);

        window.changeButton(KeyAction::stopAll())->click();
        // Esc has two possible meanings in a window like this. During a capture it ends only the
        // capture: nothing is chosen, the label goes back from the prompt to the key, and the
        // window stays open.
        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(window.keyLabel(KeyAction::stopAll())->text(), QString("Ctrl+Alt+-"));
        QVERIFY(window.isVisible());
    }
};

// The window needs a QApplication before any widget is made. The exit code is qExec()'s result,
// which is 0 only when no test failed.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    KeysTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keys.moc"
