// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/model/handler_guard.h"
#include "board/model/pad_rules.h"
#include "support/scripted_prompts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace board;

// Checks the board's pad rules and error guard as plain function calls, with no window or sound.
// Most checks are table-driven: Qt Test runs a `_data` slot first, then calls the slot of the same
// name once per row, which fetches the columns by name and compares the results. The path limit,
// file existence, program folder and guard checks build their input inline. The rows sit on both
// sides of each boundary, so a shift by one in a rule fails a named row.
class PadRulesTest : public QObject {
    Q_OBJECT
private slots:
    void displayName_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("display");
        // Compared with `fileNamePart`, so it is the full name even where `display` is cut.
        QTest::addColumn<QString>("hint");
        // clang-format off
        QTest::newRow("short") << "/snd/kick.wav" << "kick.wav" << "kick.wav";
        QTest::newRow("17 whole") << "/a/abcdefghijklm.wav" << "abcdefghijklm.wav"
                                        << "abcdefghijklm.wav";
        // 14 letters plus ".wav" make 18 code units, the longest name shown whole.
        QTest::newRow("exactly 18") << "/a/abcdefghijklmn.wav" << "abcdefghijklmn.wav"
                                    << "abcdefghijklmn.wav";
        // One unit over: the first 15 units stay and "..." brings the result back to 18.
        QTest::newRow("19 cut") << "/a/abcdefghijklmno.wav" << "abcdefghijklmno..."
                                << "abcdefghijklmno.wav";
        QTest::newRow("30 cut") << "/x/ThirtyCharacterFileName1.wav" << "ThirtyCharacter..."
                                << "ThirtyCharacterFileName1.wav";
        // U+1F941 (drum) is two UTF-16 code units: 16 + 2 = 18 stays whole, one more is cut.
        QTest::newRow("surrogate pair 18")
            << QString::fromUtf8("/d/\xF0\x9F\xA5\x81kick-snare12.wav")
            << QString::fromUtf8("\xF0\x9F\xA5\x81kick-snare12.wav")
            << QString::fromUtf8("\xF0\x9F\xA5\x81kick-snare12.wav");
        // The drum's 2 units plus "kick-snare123" make the 15 that are kept, so the cut counts
        // code units and leaves the pair intact.
        QTest::newRow("surrogate pair 19")
            << QString::fromUtf8("/d/\xF0\x9F\xA5\x81kick-snare123.wav")
            << QString::fromUtf8("\xF0\x9F\xA5\x81kick-snare123...")
            << QString::fromUtf8("\xF0\x9F\xA5\x81kick-snare123.wav");
        // Only "/" separates folders, so a backslash or colon must not split the name.
        QTest::newRow("backslash is a name character") << "/s/a\\b.wav" << "a\\b.wav" << "a\\b.wav";
        QTest::newRow("colon is a name character") << "/s/c:d.wav" << "c:d.wav" << "c:d.wav";
        QTest::newRow("relative") << "Demo Sounds/Chime.flac" << "Chime.flac" << "Chime.flac";
        QTest::newRow("no folder") << "horn.mp3" << "horn.mp3" << "horn.mp3";
        // Nothing follows the last slash, so both results are empty rather than the folder's name.
        QTest::newRow("folder only") << "/snd/" << "" << "";
        // clang-format on
    }
    void displayName() {
        QFETCH(QString, path);
        QFETCH(QString, display);
        QFETCH(QString, hint);
        QCOMPARE(padDisplayName(path), display);
        QCOMPARE(fileNamePart(path), hint);
    }

    void pathLimit() {
        // The slash counts too: 1 + 126 = 127 units is still allowed, 128 is not.
        QVERIFY(!exceedsPathLimit("/" + QString(126, u'a')));
        QVERIFY(exceedsPathLimit("/" + QString(127, u'a')));
        // Code units, not characters: 63 drums are 126 units plus "/" = 127.
        const QString drum = QString::fromUtf8("\xF0\x9F\xA5\x81");
        QVERIFY(!exceedsPathLimit("/" + drum.repeated(63)));
        QVERIFY(exceedsPathLimit("/" + drum.repeated(63) + "a"));
    }

    void fileExistence() {
        QTemporaryDir dir;
        const QString file = dir.filePath("kick.wav");
        QFile f(file);
        // Opening for writing creates the file; it stays empty, and an empty file still counts as
        // existing.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(padFileExists(file));
        // A directory exists on disk but is no pad file.
        QVERIFY(!padFileExists(dir.path()));
        QVERIFY(!padFileExists(QString()));
        QVERIFY(!padFileExists(dir.filePath("missing.wav")));
        // Changes the working directory of the whole process, so the bare name below resolves
        // inside the temporary directory.
        QVERIFY(QDir::setCurrent(dir.path()));
        QVERIFY(padFileExists("kick.wav"));
    }

    void programFolderEndsInDelimiter() {
        QVERIFY(programFolder().endsWith(u'/'));
        QCOMPARE(programFolder(), QCoreApplication::applicationDirPath() + "/");
    }

    void timerText_data() {
        // The row values are wrapped in `qint64` because Qt Test requires the streamed type to
        // match the column's type exactly.
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << qint64(3264) << "0000/3264";
        // Only the position is padded, to at least four digits; the length is printed as it is.
        QTest::newRow("one digit") << qint64(7) << qint64(50) << "0007/50";
        QTest::newRow("two digits") << qint64(75) << qint64(3264) << "0075/3264";
        QTest::newRow("three digits") << qint64(999) << qint64(1000) << "0999/1000";
        QTest::newRow("four digits") << qint64(1000) << qint64(1000) << "1000/1000";
        // Four digits is a minimum width, so longer positions are not truncated.
        QTest::newRow("five digits") << qint64(12500) << qint64(12500) << "12500/12500";
    }
    void timerText() {
        QFETCH(qint64, position);
        QFETCH(qint64, length);
        QFETCH(QString, text);
        // The qualifier is needed: inside the class, the plain name finds this slot instead of the
        // function under test.
        QCOMPARE(board::timerText(position, length), text);
    }

    void errorBoxDot_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // clang-format off
        QTest::newRow("plain") << "Disk full" << "Disk full.";
        QTest::newRow("ends in dot") << "Disk full." << "Disk full.";
        // A dot is added after a letter, a digit or a slash, but not after a dot, comma, space or
        // quote.
        QTest::newRow("ends in comma") << "a," << "a,";
        QTest::newRow("ends in space") << "a " << "a ";
        QTest::newRow("ends in quote") << "open \"x\"" << "open \"x\"";
        QTest::newRow("ends in slash") << "path /" << "path /.";
        QTest::newRow("ends in digit") << "code 5" << "code 5.";
        QTest::newRow("ends in letter after dot") << "a.b" << "a.b.";
        // With no last character to look at, the text becomes a lone dot.
        QTest::newRow("empty") << "" << ".";
        // clang-format on
    }
    void errorBoxDot() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(errorBoxText(message), shown);
    }

    // The guard shows what escapes a handler in the error box, keeps what the handler already
    // changed, and stays silent for an abort.
    void guardShowsEscapedErrors() {
        testing::ScriptedPrompts prompts;
        int changed = 0;
        guarded(prompts, [&] {
            // Set before the throw, so the later check shows that the guard does not undo the
            // handler's work.
            changed = 1;
            throw std::runtime_error("Cannot open the list \"a.tbmx\": Permission denied");
        });
        guarded(prompts, [] { throw SilentAbort(); });
        guarded(prompts, [] {});
        QCOMPARE(changed, 1);
        // Three guarded runs leave one text: the abort and the normal return add none. The message
        // ends in a letter, so it gains a dot.
        QCOMPARE(prompts.texts(),
                 QStringList{"Cannot open the list \"a.tbmx\": Permission denied."});
        // A failed comparison returns from the slot, so `front()` is reached only after a prompt
        // was recorded.
        QCOMPARE(prompts.shown.front().kind, QString("error"));
    }
};

// Runs without a GUI but still creates a `QCoreApplication`, which `applicationDirPath()` needs.
QTEST_GUILESS_MAIN(PadRulesTest)
#include "tst_pad_rules.moc"
