// SPDX-License-Identifier: GPL-3.0-or-later
#include "presets/preset_list.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace presets;

namespace {

// Builds a board with all ten pads set. Index 0 gives pad1.wav and index 9 gives pad10.wav, so a
// pad that is swapped or lost shows up in a comparison.
PadPaths fullBoard() {
    PadPaths paths;
    for (int i = 0; i < 10; ++i)
        paths[i] = QStringLiteral("/home/me/sounds/pad%1.wav").arg(i + 1);
    return paths;
}

// Spells out the file layout by hand instead of calling the writer, so the writer is checked
// against fixed bytes. It has a byte-order mark, three header lines and one line for each pad, all
// ending in CR LF. An empty path still adds its bare CR LF, which keeps later pads on their own
// lines.
QByteArray expectedBytes(const PadPaths& paths) {
    QByteArray b = "\xEF\xBB\xBF"
                   "Tobermix 0.3.0.8.0 beta\r\na0b3c0d8e0\r\nf0g3h0i2 - data file version\r\n";
    for (const QString& p : paths)
        b += p.toUtf8() + "\r\n";
    return b;
}

// What one pass over a list gives. The pads always number ten, even when the header was refused.
struct ReadResult {
    bool accepted;
    QStringList pads;
};

ReadResult readAll(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    PresetListReader reader(buffer);
    // The header has to be read before any pad line, since both calls advance the same reader. The
    // loop below runs even after a refusal, so nextLine() is also exercised on refused and empty
    // input.
    ReadResult r{reader.readHeader(), {}};
    for (int i = 0; i < 10; ++i)
        r.pads << reader.nextLine();
    return r;
}

// A device that takes a few bytes and then fails, as a full disk would.
class FailDevice : public QIODevice {
public:
    // Opens itself, so a test can hand the device straight to the writer.
    explicit FailDevice(qint64 room) : m_room(room) { open(QIODevice::WriteOnly); }
    qint64 written = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override {
        // A write that does not fit is refused as a whole and not counted. With room for 40 bytes
        // and 28 written, a write of 13 fails and written stays at 28.
        if (written + len > m_room) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        written += len;
        return len;
    }

private:
    qint64 m_room;
};

} // namespace

// Q_DECLARE_METATYPE has to stand outside any namespace, so it comes after the unnamed one is
// closed.
Q_DECLARE_METATYPE(ReadResult)
Q_DECLARE_METATYPE(PadLevels)

class PresetListTest : public QObject {
    Q_OBJECT
private slots:
    void writesExactBytes_data() {
        QTest::addColumn<PadPaths>("paths");
        QTest::newRow("full board") << fullBoard();
        QTest::newRow("all empty") << PadPaths{};
        PadPaths mixed;
        // UTF-8 for letters of two and three bytes and one character of four, which QString holds
        // as a surrogate pair. Pads 2 to 9 stay empty between the two set ones.
        mixed[0] = QString::fromUtf8(
            "/home/m\xC3\xA4/\xC3\xA4\xC3\xA4ni \xE2\x82\xAC \xF0\x9F\xA5\x81.wav");
        mixed[9] = "relative/x.mp3";
        QTest::newRow("non-ASCII and gaps") << mixed;
    }
    void writesExactBytes() {
        QFETCH(PadPaths, paths);
        const QByteArray bytes = presetListBytes(paths);
        QCOMPARE(bytes, expectedBytes(paths));
        // Three header lines and ten pads make 13 line ends, whether or not the pads are set.
        QCOMPARE(bytes.count("\r\n"), 13);
        QVERIFY(bytes.endsWith("\r\n"));

        const ReadResult back = readAll(bytes);
        QVERIFY(back.accepted);
        // QString compares null and empty as equal, so unset pads match the empty lines read back.
        QCOMPARE(back.pads, QStringList(paths.begin(), paths.end()));
    }

    // Levels follow the ten paths, only for pads not at 0 dB; a reader of 13 lines reads the
    // same pads, and the levels read back as written. Lines it cannot read leave 0 dB.
    void levelsFollowThePaths_data() {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<PadLevels>("levels");
        // The array counts pads from 0 and the file from 1: some[2] is written as "3=-6 dB" and
        // some[9] as "10=off".
        PadLevels some;
        some[2] = board::PadLevel::decibels(-6);
        some[6] = board::PadLevel::decibels(12);
        some[9] = board::PadLevel::off();
        QTest::newRow("written") << QByteArray("[levels]\r\n3=-6 dB\r\n7=+12 dB\r\n10=off\r\n")
                                 << some;
        PadLevels one;
        one[0] = board::PadLevel::decibels(-40);
        // Only "1=-40 dB" takes effect. Pads 0 and 11 do not exist, -41 is refused where -40 is
        // accepted, "loud" and "x" are no levels, and "5=-3dB" lacks the space before the unit. A
        // bad line does not stop the ones after it from being read.
        QTest::newRow("garbage among them")
            << QByteArray("[levels]\r\n0=-3 dB\r\n11=-3 dB\r\n2=-41 dB\r\n4=loud\r\nx\r\n"
                          "1=-40 dB\r\n5=-3dB")
            << one;
        QTest::newRow("no tag") << QByteArray("3=-6 dB\r\n") << PadLevels{};
        // An empty line straight after the tag ends the levels, so the valid line behind it is not
        // applied.
        QTest::newRow("after an empty line")
            << QByteArray("[levels]\r\n\r\n3=-6 dB\r\n") << PadLevels{};
    }
    void levelsFollowThePaths() {
        QFETCH(QByteArray, extra);
        QFETCH(PadLevels, levels);
        const PadPaths paths = fullBoard();
        const QByteArray bytes = expectedBytes(paths) + extra;
        // The other rows hold text that the writer does not produce, so they are only read.
        if (QTest::currentDataTag() == QLatin1String("written"))
            QCOMPARE(presetListBytes(paths, levels), bytes);
        QCOMPARE(readAll(bytes).pads, QStringList(paths.begin(), paths.end()));
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        PresetListReader reader(buffer);
        // readPadLevels() goes on from where the reader stands, so the header and all ten paths
        // must be consumed first.
        QVERIFY(reader.readHeader());
        for (int i = 0; i < 10; ++i)
            reader.nextLine();
        QVERIFY(readPadLevels(reader) == levels);
    }

    void reads_data() {
        const QByteArray header =
            "Tobermix 0.3.0.8.0 beta\r\na0b3c0d8e0\r\nf0g3h0i2 - data file version\r\n";
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("firstPads"); // the rest must be empty

        QTest::newRow("no byte-order mark") << header + "/a.wav\r\n/b.wav\r\n"
                                            << true << QStringList{"/a.wav", "/b.wav"};
        QByteArray lf = header;
        lf.replace("\r\n", "\n");
        QTest::newRow("LF line ends") << "\xEF\xBB\xBF" + lf + "/a.wav\n/b.wav\n"
                                      << true << QStringList{"/a.wav", "/b.wav"};
        QByteArray cr = header;
        cr.replace("\r\n", "\r");
        QTest::newRow("CR line ends")
            << cr + "/a.wav\r/b.wav" << true << QStringList{"/a.wav", "/b.wav"};
        // CR LF counts as one break, not two. After the tag line come an empty line, /b.wav, an
        // empty line and /d.wav, so pads 1 and 3 are empty and the others keep their places.
        QTest::newRow("mixed line ends, empty lines")
            << QByteArray("x\ny\rf0g3h0i2\r\n\r\n/b.wav\n\n/d.wav") << true
            << QStringList{"", "/b.wav", "", "/d.wav"};
        QTest::newRow("header only") << header << true << QStringList{};
        QTest::newRow("tag anywhere on line 3")
            << QByteArray("\n\nversion f0g3h0i2!\n/a.wav\n") << true << QStringList{"/a.wav"};
        QTest::newRow("lines 1 and 2 not examined")
            << QByteArray("garbage\n\xFF\xFE\nf0g3h0i2\n/a.wav") << true << QStringList{"/a.wav"};
        QTest::newRow("tag in capitals")
            << QByteArray("a\nb\nF0G3H0I2 - data file version\n/a.wav\n") << false << QStringList{};
        QTest::newRow("no third line")
            << QByteArray("Tobermix 0.3.0.8.0 beta\nf0g3h0i2\n") << false << QStringList{};
        QTest::newRow("tag on line 2 only")
            << QByteArray("a\nf0g3h0i2\nc\n") << false << QStringList{};
        QTest::newRow("empty file") << QByteArray() << false << QStringList{};
        // The length is given because the data starts with a zero byte, at which a plain C string
        // would end.
        QTest::newRow("binary garbage")
            << QByteArray("\x00\x01\xFF\xFE\x89PNG\r\n\x1a\n", 12) << false << QStringList{};
        // Found by fuzzing: a path that starts with U+FEFF kept it only while it was read.
        QTest::newRow("byte-order mark inside a path")
            << "\xEF\xBB\xBF" + header + "\xEF\xBB\xBF\xEF\xBB\xBF/a.wav\r\n"
            << true << QStringList{QString(2, QChar(0xFEFF)) + "/a.wav"};
        // Three header lines and eleven paths make 14 lines; /p11.wav must not turn up among the
        // pads.
        QByteArray fourteen = header;
        for (int i = 1; i <= 11; ++i)
            fourteen += "/p" + QByteArray::number(i) + ".wav\r\n";
        QTest::newRow("lines after the 13th unread")
            << fourteen << true
            << QStringList{"/p1.wav", "/p2.wav", "/p3.wav", "/p4.wav", "/p5.wav",
                           "/p6.wav", "/p7.wav", "/p8.wav", "/p9.wav", "/p10.wav"};
    }
    void reads() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QFETCH(QStringList, firstPads);
        const ReadResult r = readAll(bytes);
        QCOMPARE(r.accepted, accepted);
        // What nextLine() returns after a refused header is not checked, only that the calls come
        // back.
        if (!accepted)
            return;
        QStringList expected = firstPads;
        while (expected.size() < 10)
            expected << QString();
        QCOMPARE(r.pads, expected);
    }

    // A huge file without line breaks (say a video picked under "All Files") is refused after
    // reading a bounded amount, not the whole file.
    void hugeFileReadsABoundedAmount() {
        QTemporaryDir dir;
        QFile big(dir.filePath("movie.tbmx"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(qint64(64) << 20)); // sparse: 64 MiB of zero bytes
        big.close();
        QVERIFY(big.open(QIODevice::ReadOnly));
        PresetListReader reader(big);
        QVERIFY(!reader.readHeader());
        // Reading on after the refusal must stay within the bound too: the header and ten lines
        // together may use 2 MiB of the 64.
        for (int i = 0; i < 10; ++i)
            reader.nextLine();
        QVERIFY2(big.pos() <= (qint64(2) << 20), qPrintable(QString::number(big.pos())));
    }

    void writeFailureIsReported() {
        // The header alone takes 70 bytes, so 40 bytes of room run out however the writer splits
        // its output.
        FailDevice device(40);
        try {
            writePresetList(device, fullBoard());
            QFAIL("a failed write must throw");
        } catch (const std::runtime_error& e) {
            QVERIFY(QString(e.what()).contains("No space left on device"));
        }
    }

    // Paths the one-path-per-line layout cannot carry are refused before a byte is written.
    void pathsAListCannotKeepAreRefused_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("why");
        // clang-format off
        QTest::newRow("line feed") << "/sounds/two\nlines.wav" << "line break";
        QTest::newRow("carriage return") << "/sounds/two\rlines.wav" << "line break";
        // Half of a surrogate pair has no UTF-8 form, so such a path could not be read back as it
        // was.
        QTest::newRow("lone surrogate") << QString("/sounds/") + QChar(0xD800) + ".wav"
                                        << "not valid text";
        // clang-format on
    }
    void pathsAListCannotKeepAreRefused() {
        QFETCH(QString, path);
        QFETCH(QString, why);
        QVERIFY(whyNotKeptInAList(path).contains(why));
        PadPaths paths = fullBoard();
        // Four good paths come before the bad one. A writer that checked each path just before
        // writing it would already have put out the header and those four, and the size check
        // below would fail.
        paths[4] = path;
        QBuffer device;
        QVERIFY(device.open(QIODevice::WriteOnly));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, writePresetList(device, paths));
        QCOMPARE(device.data().size(), 0);
        // What a list does carry: tabs, backslashes, colons, non-ASCII.
        QVERIFY(whyNotKeptInAList(QString::fromUtf8("/a\\b:c\t\xC3\xA4.wav")).isEmpty());
    }

    // A save that fails part-way (here the file size limit stands in for a full disk) leaves the
    // old list byte for byte as it was, and no stray files.
    void failedSaveKeepsTheOldList() {
        QTemporaryDir dir;
        const QString path = dir.filePath("show.tbmx");
        const QByteArray old = presetListBytes(fullBoard());
        {
            // The block closes the file, so the old list is on disk before the save and before the
            // limit is lowered.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        PadPaths longer;
        longer.fill(QString(120, u'x'));

        // By default this signal ends the process when a write passes the limit. When it is
        // ignored, the write fails with an error that the save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit tiny = saved;
        // Only the soft limit is lowered, since an ordinary process could not raise the hard one
        // again. The new list needs 70 + 10 * 122 = 1290 bytes, far beyond 100.
        tiny.rlim_cur = 100;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tiny), 0);
        // The outcome is only noted here and checked after the limit is restored. A failing check
        // returns at once and would leave the limit in force for the tests that follow.
        bool threw = false;
        QString what;
        try {
            savePresetList(path, longer);
        } catch (const std::runtime_error& e) {
            threw = true;
            what = e.what();
        }
        setrlimit(RLIMIT_FSIZE, &saved);

        QVERIFY(threw);
        QVERIFY2(what.startsWith("Cannot save the list \"show.tbmx\": "), qPrintable(what));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), old);
        // Hidden files are listed as well, so a temporary file whose name starts with a dot would
        // be noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"show.tbmx"});
    }

    void saveIntoMissingFolderThrows() {
        QTemporaryDir dir;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 savePresetList(dir.filePath("gone/show.tbmx"), fullBoard()));
    }
};

QTEST_GUILESS_MAIN(PresetListTest)
#include "tst_preset_list.moc"
