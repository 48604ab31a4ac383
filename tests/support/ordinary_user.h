// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace testing {

// Root reads every file whatever its permissions, and CI runs the tests as root: a test of what
// an ordinary user meets (a file they may not read) would prove nothing there. Such a test runs
// itself again, as the unprivileged user "nobody", in a copy of this test program.
inline bool runningAsRoot() {
    return ::geteuid() == 0;
}

// Runs `testFunction` (its row `dataTag` alone, when given) of this test program as "nobody"
// and fails the calling test unless it ran there and passed; the copy's output comes with the
// failure.
inline void runAsOrdinaryUser(const char* testFunction, const char* dataTag = nullptr) {
    QString selected = QString::fromLatin1(testFunction);
    if (dataTag)
        selected += QLatin1Char(':') + QString::fromLatin1(dataTag);
    // The build folder may sit where "nobody" cannot enter (under /root, say): the program
    // runs from a copy in a folder of its own that anyone may read.
    QTemporaryDir folder(QStringLiteral("/tmp/tobermix-as-nobody-XXXXXX"));
    QVERIFY2(folder.isValid(), "no folder for the copy run as \"nobody\"");
    const QString program = folder.filePath(QStringLiteral("test"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadOther |
                                                     QFile::ExeOther));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                               QFile::ExeOther));
    QProcess copy;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The runtime folder and temporary folder of root are closed to "nobody".
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    copy.setProcessEnvironment(env);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.setWorkingDirectory(QStringLiteral("/tmp"));
    copy.start(QStringLiteral("setpriv"),
               {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                QStringLiteral("--clear-groups"), QStringLiteral("--"), program, selected});
    QVERIFY2(copy.waitForStarted(20000), "setpriv (util-linux) did not start");
    QVERIFY2(copy.waitForFinished(120000), "the copy run as \"nobody\" did not finish in 120 s");
    const QString output = QString::fromLocal8Bit(copy.readAll());
    QVERIFY2(copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0,
             qPrintable("the copy run as \"nobody\" failed:\n" + output));
    // A copy that skipped would pass without having tried anything.
    const QRegularExpression passed(
        QStringLiteral("^PASS   : \\w+::%1\\(%2\\)$")
            .arg(QString::fromLatin1(testFunction),
                 QRegularExpression::escape(QString::fromLatin1(dataTag ? dataTag : ""))),
        QRegularExpression::MultilineOption);
    QVERIFY2(output.contains(passed) && !output.contains(QStringLiteral("SKIP   : ")),
             qPrintable("the copy run as \"nobody\" did not run the test:\n" + output));
}

} // namespace testing
