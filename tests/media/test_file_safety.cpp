// SPDX-License-Identifier: GPL-3.0-or-later
// A sound file reaches nothing but itself: files that point elsewhere (playlists, manifests,
// session descriptions) are refused before anything they name is opened or connected to, in the
// program and in its vetting helper alike; and a healthy file with a large picture in it plays.

#include "media/common/media_error.h"
#include "media/decode/decoder.h"

#include "media_fixtures.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kOut = 48000;
constexpr const char* kNotSound = "not a sound file this program can read";

// A TCP port on 127.0.0.1 that nothing may connect to: a connection would wait in its backlog.
class Listener {
public:
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~Listener() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int port() const { return m_port; }
    bool wasReached() const {
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            ::close(client);
        return client >= 0 || errno != EAGAIN;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// The names of the files opened in a folder while it lives.
class OpenWatch {
public:
    explicit OpenWatch(const QString& folder) {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN);
    }
    ~OpenWatch() { ::close(m_fd); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    QStringList opened() const {
        QStringList names;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return names;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0)
                    names << QFile::decodeName(event->name);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd = -1;
};

void putU32BigEndian(QByteArray& bytes, quint32 value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xff));
}

// Bytes that begin like a JPEG; the demuxers keep a cover picture without decoding it.
QByteArray pictureBytes(qsizetype size) {
    QByteArray picture(size, '\0');
    std::uint32_t seed = 7;
    for (char& c : picture) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    picture[0] = char(0xff);
    picture[1] = char(0xd8);
    picture[2] = char(0xff);
    return picture;
}

// A FLAC file with a PICTURE metadata block of `blockSize` bytes right after its STREAMINFO.
QByteArray withFlacPicture(const QByteArray& flac, quint32 blockSize) {
    const QByteArray mime = "image/jpeg";
    QByteArray block;
    putU32BigEndian(block, 3); // front cover
    putU32BigEndian(block, quint32(mime.size()));
    block += mime;
    putU32BigEndian(block, 0); // no description
    for (int i = 0; i < 4; ++i)
        putU32BigEndian(block, 0); // width, height, depth, colours: unknown
    const quint32 dataSize = blockSize - quint32(block.size()) - 4;
    putU32BigEndian(block, dataSize);
    block += pictureBytes(dataSize);

    constexpr qsizetype kStreamInfoEnd = 4 + 4 + 34;
    QByteArray out = flac.left(kStreamInfoEnd);
    const bool streamInfoWasLast = (out[4] & 0x80) != 0;
    out[4] = char(out[4] & 0x7f);
    out.append(char((streamInfoWasLast ? 0x80 : 0x00) | 6));
    out.append(char((blockSize >> 16) & 0xff));
    out.append(char((blockSize >> 8) & 0xff));
    out.append(char(blockSize & 0xff));
    out += block;
    out += flac.mid(kStreamInfoEnd);
    return out;
}

// An MP3 behind an ID3v2.3 tag whose APIC frame holds a picture of `pictureSize` bytes.
QByteArray withId3Picture(const QByteArray& mp3, qsizetype pictureSize) {
    QByteArray frame;
    frame.append('\0'); // ISO-8859-1 texts
    frame += QByteArray("image/jpeg").append('\0');
    frame.append(char(3)); // front cover
    frame.append('\0');    // no description
    frame += pictureBytes(pictureSize);
    QByteArray frames = "APIC";
    putU32BigEndian(frames, quint32(frame.size()));
    frames += QByteArray(2, '\0');
    frames += frame;
    QByteArray tag = "ID3";
    tag += QByteArray("\x03\x00\x00", 3);
    const auto size = quint32(frames.size());
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.append(char((size >> shift) & 0x7f)); // syncsafe
    return tag + frames + mp3;
}

} // namespace

class TestFileSafety : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Each file names a decoy sound beside it, by absolute or relative path, or a URL on a
    // port that listens. The decoder refuses it as not sound, in the program and in the helper,
    // with no open of another file, no connection and no bound port.
    void filesThatPointElsewhereAreRefusedAndReachNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content"); // FOLDER, DECOY and PORT are filled in
        const QString head = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:3\n";
        const QString tail = "#EXT-X-ENDLIST\n";
        QTest::newRow("HLS, absolute path")
            << "x.wav" << head + "#EXTINF:3.0,\nFOLDER/DECOY\n" + tail;
        QTest::newRow("HLS, relative path") << "x.mp3" << head + "#EXTINF:3.0,\nDECOY\n" + tail;
        QTest::newRow("HLS, http")
            << "x.mp3" << head + "#EXTINF:3.0,\nhttp://127.0.0.1:PORT/x.mp3\n" + tail;
        QTest::newRow("HLS, key on http")
            << "key.wav"
            << head +
                   "#EXT-X-KEY:METHOD=AES-128,URI=\"http://127.0.0.1:PORT/key\"\n"
                   "#EXTINF:3.0,\nDECOY\n" +
                   tail;
        QTest::newRow("HLS master playlist")
            << "master.mp3"
            << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000\nhttp://127.0.0.1:PORT/a.m3u8\n";
        QTest::newRow("ffconcat, relative") << "list.mp3"
                                            << "ffconcat version 1.0\nfile DECOY\nfile 'DECOY'\n";
        QTest::newRow("DASH manifest")
            << "show.wav"
            << "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
               "type=\"static\" mediaPresentationDuration=\"PT3S\" minBufferTime=\"PT1S\" "
               "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\">\n"
               "<BaseURL>http://127.0.0.1:PORT/</BaseURL>\n<Period><AdaptationSet "
               "mimeType=\"audio/mp4\"><Representation id=\"a\" bandwidth=\"128000\" "
               "codecs=\"mp4a.40.2\" audioSamplingRate=\"48000\"><BaseURL>a.m4a</BaseURL>"
               "</Representation></AdaptationSet></Period>\n</MPD>\n";
        QTest::newRow("SDP") << "call.wav"
                             << "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=call\nc=IN IP4 0.0.0.0\n"
                                "t=0 0\nm=audio 47000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\n";
    }

    void filesThatPointElsewhereAreRefusedAndReachNothing() {
        QFETCH(QString, name);
        QFETCH(QString, content);
        const QString folder = m_dir.filePath(QTest::currentDataTag());
        QVERIFY(QDir().mkpath(folder));
        const QString decoy = "decoy.wav";
        media::writeWav(folder + "/" + decoy, fixtures::stereoTone(kOut, kOut), 2, kOut);
        Listener listener;
        QVERIFY(listener.port() > 0);
        const QString path = folder + "/" + name;
        fixtures::writeBytes(path, content.replace("FOLDER", folder)
                                       .replace("DECOY", decoy)
                                       .replace("PORT", QString::number(listener.port()))
                                       .toUtf8());

        {
            const OpenWatch watch(folder);
            try {
                media::decodeFile(path, kOut);
                QFAIL("decoded");
            } catch (const media::MediaError& e) {
                QCOMPARE(QString(e.what()),
                         QString("Cannot open \"%1\": %2 (Invalid data found when processing "
                                 "input)")
                             .arg(name, kNotSound));
            }
            for (const QString& opened : watch.opened())
                QVERIFY2(opened == name, qPrintable("opened " + opened));
            QVERIFY(!listener.wasReached());
        }

        // The helper, with the file's folder as its working folder, under strace.
        const QString strace = QStandardPaths::findExecutable("strace");
        QVERIFY2(!strace.isEmpty(), "strace is needed to watch the helper");
        const QString log = folder + ".trace";
        QProcess helper;
        helper.setWorkingDirectory(folder);
        helper.start(strace, {"-f", "-qq", "-e", "trace=open,openat,connect,bind", "-o", log,
                              qEnvironmentVariable("TOBERMIX_VET_PROGRAM"), "--rate",
                              QString::number(kOut), "--", path});
        QVERIFY(helper.waitForFinished(60000));
        const QString report = QString::fromUtf8(helper.readAllStandardOutput());
        QVERIFY2(report.startsWith("FAIL ") && report.contains(kNotSound), qPrintable(report));
        const QStringList calls = QString::fromUtf8(fixtures::readBytes(log)).split('\n');
        QVERIFY(calls.size() > 5);
        for (const QString& call : calls) {
            QVERIFY2(!call.contains(" connect(") && !call.contains(" bind("), qPrintable(call));
            if (call.contains(folder) || call.contains(decoy))
                QVERIFY2(call.contains("\"" + path + "\""), qPrintable(call));
        }
        QVERIFY(!listener.wasReached());
    }

    // Cover art is read whole while the header is read, before any sound: a picture larger
    // than the budget for input without sound must not stop the file.
    void aLargePictureDoesNotStopTheSound_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("pictureBytes");
        QTest::newRow("flac, 16 MB PICTURE block") << "flac" << 0xffffff;
        QTest::newRow("mp3, 10.5 MB ID3 picture") << "mp3" << 10'500'000;
    }

    void aLargePictureDoesNotStopTheSound() {
        QFETCH(QString, format);
        QFETCH(int, pictureBytes);
        const QString plain = m_dir.filePath("plain." + format);
        const QString covered = m_dir.filePath("covered." + format);
        media::writeEncoded(plain, fixtures::stereoTone(44100, 44100), 2, 44100);
        const QByteArray bytes = fixtures::readBytes(plain);
        fixtures::writeBytes(covered, format == "flac"
                                          ? withFlacPicture(bytes, quint32(pictureBytes))
                                          : withId3Picture(bytes, pictureBytes));
        QVERIFY(QFileInfo(covered).size() > pictureBytes);
        const auto expected = media::decodeFile(plain, kOut);
        const auto decoded = media::decodeFile(covered, kOut);
        QCOMPARE(decoded.size(), expected.size());
        QVERIFY(decoded == expected);
    }

    // The picture earns no licence for what follows the sound: 600 MiB of zeros after it still
    // end the file where its sound ends.
    void aZeroTailBehindALargePictureStillEnds() {
        const QString plain = m_dir.filePath("tail-plain.flac");
        const QString path = m_dir.filePath("tail.flac");
        media::writeEncoded(plain, fixtures::stereoTone(44100, 44100), 2, 44100);
        fixtures::writeBytes(path, withFlacPicture(fixtures::readBytes(plain), 0xffffff));
        QFile file(path);
        QVERIFY(file.resize(file.size() + (qint64(600) << 20))); // sparse: costs no disk
        const auto expected = media::decodeFile(plain, kOut);
        const auto decoded = media::decodeFile(path, kOut);
        QCOMPARE(decoded.size(), expected.size());
    }
};

QTEST_GUILESS_MAIN(TestFileSafety)
#include "test_file_safety.moc"
