// SPDX-License-Identifier: GPL-3.0-or-later
// The pad controller's notes without any window or server: the defaults, learning, and the
// settings file with good and bad values.
#include "shell/midi_map.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using board::PadNumber;
using shell::MidiMap;
using shell::MidiTarget;

class MidiMapTest : public QObject {
    Q_OBJECT
private slots:
    void defaults() {
        const MidiMap map;
        for (const PadNumber number : board::allPads()) {
            // Pad 1 has note 36 and pad 10 has 45; the lookup is checked in both directions.
            QCOMPARE(map.note(MidiTarget::forPad(number)), 35 + number.number());
            QVERIFY(map.targetOf(35 + number.number()) == MidiTarget::forPad(number));
        }
        QCOMPARE(map.note(MidiTarget::stopAll()), MidiMap::kNoNote);
        // 46 is the first note past pad 10's.
        QVERIFY(!map.targetOf(46));
        // Stop-all holds kNoNote as its value, but a search for kNoNote must not find it.
        QVERIFY(!map.targetOf(MidiMap::kNoNote));
        QCOMPARE(MidiMap::noteName(36), QStringLiteral("36 (C1)"));
        // Octaves are counted from -2, twelve notes each: 36 / 12 - 2 = 1, and note 0 is C-2.
        QCOMPARE(MidiMap::noteName(0), QStringLiteral("0 (C-2)"));
        QCOMPARE(MidiMap::noteName(MidiMap::kNoNote), QStringLiteral("none"));
    }

    // A learnt note is the target's and no other's; without learning a note is not taken.
    void learning() {
        MidiMap map;
        QVERIFY(!map.learn(60));
        map.startLearning(MidiTarget::forPad(PadNumber(2)));
        QVERIFY(map.learn(40)); // pad 5's until now
        // One note ends the learning, so the next one played is not taken as well.
        QVERIFY(!map.learning());
        QCOMPARE(map.note(MidiTarget::forPad(PadNumber(2))), 40);
        QCOMPARE(map.note(MidiTarget::forPad(PadNumber(5))), MidiMap::kNoNote);
        QVERIFY(map.targetOf(40) == MidiTarget::forPad(PadNumber(2)));
        // Pad 2's former note is free now; it does not pass to pad 5 in exchange.
        QVERIFY(!map.targetOf(37));
        map.startLearning(MidiTarget::stopAll());
        QVERIFY(map.learn(40));
        QVERIFY(map.targetOf(40) == MidiTarget::stopAll());
        QCOMPARE(map.note(MidiTarget::forPad(PadNumber(2))), MidiMap::kNoNote);
        map.startLearning(MidiTarget::forPad(PadNumber(1)));
        // After a cancel the next note is refused and pad 1 keeps 36.
        map.cancelLearning();
        QVERIFY(!map.learn(70));
        QCOMPARE(map.note(MidiTarget::forPad(PadNumber(1))), 36);
    }

    // 38 is pad 3's default and -1 means no note. As a written value -1 is valid and no problem,
    // and so is 0, the lowest note. The limits are tried one step outside: 128 and -2 each give
    // one problem and the default.
    void settingsFile_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("pad3");
        QTest::addColumn<int>("stopAll");
        QTest::addColumn<int>("problems");
        QTest::newRow("none") << QByteArray() << 38 << -1 << 0;
        QTest::newRow("set") << QByteArray("[Midi]\nPad3=64\nStopAll=0\n") << 64 << 0 << 0;
        QTest::newRow("no note") << QByteArray("[Midi]\nPad3=-1\n") << -1 << -1 << 0;
        QTest::newRow("words") << QByteArray("[Midi]\nPad3=loud\nStopAll=x\n") << 38 << -1 << 2;
        QTest::newRow("too high") << QByteArray("[Midi]\nPad3=128\n") << 38 << -1 << 1;
        QTest::newRow("too low") << QByteArray("[Midi]\nPad3=-2\n") << 38 << -1 << 1;
    }
    void settingsFile() {
        QFETCH(QByteArray, text);
        QFETCH(int, pad3);
        QFETCH(int, stopAll);
        QFETCH(int, problems);
        QTemporaryDir dir;
        const QString path = dir.filePath("tobermix.conf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        // Closed before load(), so the text has left the buffer and is in the file.
        file.close();
        MidiMap map;
        map.load(path);
        QCOMPARE(map.note(MidiTarget::forPad(PadNumber(3))), pad3);
        QCOMPARE(map.note(MidiTarget::stopAll()), stopAll);
        QCOMPARE(map.problems().size(), problems);
        for (const QString& problem : map.problems())
            QVERIFY2(problem.contains(path), qPrintable(problem));

        // What is saved comes back, beside what the file held for others.
        map.setController(QStringLiteral("Midi-Bridge/Test Pads"));
        // 99 belongs to no other target, so learning it changes pad 10 alone and the values of pad
        // 3 and stop-all can be compared again below.
        map.startLearning(MidiTarget::forPad(PadNumber(10)));
        map.learn(99);
        QVERIFY(map.save(path));
        MidiMap again;
        again.load(path);
        // Saving leaves no bad value behind: the "words" row has two problems at the first load
        // and none at this one.
        QVERIFY(again.problems().isEmpty());
        QCOMPARE(again.controller(), QStringLiteral("Midi-Bridge/Test Pads"));
        QCOMPARE(again.note(MidiTarget::forPad(PadNumber(10))), 99);
        QCOMPARE(again.note(MidiTarget::forPad(PadNumber(3))), pad3);
        QCOMPARE(again.note(MidiTarget::stopAll()), stopAll);
    }

    void unwritableFile() {
        QTemporaryDir dir;
        // "blocked" is a file, so no path can lead through it. Unlike missing write permission,
        // this also stops a run as root.
        QVERIFY(QFile(dir.filePath("blocked")).open(QIODevice::WriteOnly));
        const MidiMap map;
        QVERIFY(!map.save(dir.filePath("blocked/tobermix.conf")));
    }
};

// The map needs no widgets, so this main makes only a QCoreApplication and runs without a display.
QTEST_GUILESS_MAIN(MidiMapTest)
#include "tst_midi_map.moc"
