// SPDX-License-Identifier: GPL-3.0-or-later
// The keys from other programs on a real X display (the test runs under Xvfb): a key another
// program holds is named, not silently lost, and is taken once that program lets it go; a key
// pressed elsewhere fires its pad once, whatever the lock keys; chosen keys replace the defaults,
// and one the layout has no key for is named as such.
// Run with --hold, the binary is that other program: it grabs the keys and keeps them until it is
// ended.
#include "shell/global_keys.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <cstring>

class GlobalKeysTest : public QObject {
    Q_OBJECT
private:
    static void xdotool(const QStringList& arguments) {
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
    }

private slots:
    void initTestCase() { QVERIFY2(shell::GlobalKeys::available(), "no X display"); }

    void heldByAnotherProgram() {
        QProcess holder;
        holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold")});
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readLine(), QByteArray("held\n"));

        shell::GlobalKeys keys;
        const QStringList taken = keys.setEnabled(true);
        QCOMPARE(taken.size(), 11);
        for (const char* name : {"Ctrl+Alt+1", "Ctrl+Alt+3", "Ctrl+Alt+0", "Ctrl+Alt+-"})
            QVERIFY2(taken.contains(QLatin1String(name)), qPrintable(taken.join(", ")));
        holder.kill();
        holder.waitForFinished();
        QCOMPARE(keys.setEnabled(true), QStringList());
    }

    void firesOnce_data() {
        QTest::addColumn<QStringList>("locks"); // keys toggled on before, and off after
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("pad");
        QTest::newRow("pad 3") << QStringList{} << "ctrl+alt+3" << 3;
        QTest::newRow("pad 10 is 0") << QStringList{} << "ctrl+alt+0" << 10;
        QTest::newRow("NumLock on") << QStringList{"Num_Lock"} << "ctrl+alt+7" << 7;
        QTest::newRow("CapsLock and NumLock on")
            << QStringList{"Caps_Lock", "Num_Lock"} << "ctrl+alt+1" << 1;
    }
    void firesOnce() {
        QFETCH(QStringList, locks);
        QFETCH(QString, key);
        QFETCH(int, pad);
        shell::GlobalKeys keys;
        QCOMPARE(keys.setEnabled(true), QStringList());
        QList<int> pads;
        connect(&keys, &shell::GlobalKeys::padPressed, this,
                [&pads](board::PadNumber number) { pads << number.number(); });
        QSignalSpy stops(&keys, &shell::GlobalKeys::stopAllPressed);
        for (const QString& lock : locks)
            xdotool({"key", lock});
        // Held long enough for X's auto-repeat (xset r rate 250 25 by default on Xvfb).
        xdotool({"keydown", key});
        QTest::qWait(800);
        xdotool({"keyup", key});
        for (const QString& lock : locks)
            xdotool({"key", lock});
        QTRY_COMPARE(pads.size(), 1);
        QTest::qWait(200);
        QCOMPARE(pads.size(), 1);
        QCOMPARE(pads.front(), pad);
        QCOMPARE(stops.size(), 0);
    }

    // Keys chosen instead of the defaults are looked up in the layout: the chosen ones fire
    // their pads, the default they replaced fires nothing.
    void chosenKeys() {
        using shell::KeyAction;
        shell::KeyBindings bindings;
        const auto choose = [&bindings](int pad, const char* key) {
            return bindings
                .setKey(KeyAction::pad(board::PadNumber(pad)),
                        QKeySequence(QString::fromLatin1(key), QKeySequence::PortableText))
                .refusal;
        };
        QCOMPARE(choose(3, "Ctrl+Shift+F3"), shell::KeyBindings::Refusal::None);
        QCOMPARE(choose(8, "Ctrl+Shift+Z"), shell::KeyBindings::Refusal::None);
        QCOMPARE(choose(9, "Ctrl+Alt+F35"), shell::KeyBindings::Refusal::None);
        shell::GlobalKeys keys;
        keys.setKeys(bindings);
        QCOMPARE(keys.setEnabled(true), QStringList());
        // No key of the layout types F35: named as such, not as held by another program.
        QCOMPARE(keys.notInLayout(), QList<KeyAction>{KeyAction::pad(board::PadNumber(9))});
        QCOMPARE(keys.heldElsewhere(), QList<KeyAction>());
        QList<int> pads;
        connect(&keys, &shell::GlobalKeys::padPressed, this,
                [&pads](board::PadNumber number) { pads << number.number(); });
        xdotool({"key", "ctrl+shift+F3"});
        xdotool({"key", "ctrl+shift+z"});
        xdotool({"key", "ctrl+alt+3"});
        QTRY_COMPARE(pads, (QList<int>{3, 8}));
        QTest::qWait(300);
        QCOMPARE(pads, (QList<int>{3, 8}));
    }

    void stopAllAndOffAgain() {
        shell::GlobalKeys keys;
        keys.setEnabled(true);
        QSignalSpy stops(&keys, &shell::GlobalKeys::stopAllPressed);
        xdotool({"key", "ctrl+alt+minus"});
        QTRY_COMPARE(stops.size(), 1);
        keys.setEnabled(false);
        int pads = 0;
        connect(&keys, &shell::GlobalKeys::padPressed, this, [&pads] { ++pads; });
        xdotool({"key", "ctrl+alt+2"});
        QTest::qWait(300);
        QCOMPARE(pads, 0);
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--hold") == 0) {
        shell::GlobalKeys keys;
        if (!keys.setEnabled(true).isEmpty())
            return 1;
        std::puts("held");
        std::fflush(stdout);
        return app.exec();
    }
    GlobalKeysTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_global_keys.moc"
