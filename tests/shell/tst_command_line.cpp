// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/command_line.h"
#include "shell/version.h"

#include <QDir>
#include <QProcess>
#include <QTest>

using shell::CommandLine;
using Action = shell::CommandLine::Action;

Q_DECLARE_METATYPE(CommandLine::Action)

// The command line: read by the parser in process, and answered by the real executable.
class CommandLineTest : public QObject {
    Q_OBJECT
private:
    static QString programPath() {
        return qEnvironmentVariable("TOBERMIX_PROGRAM_DIR") + "/" + shell::kExecutableName;
    }

private slots:
    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("listFile");
        QTest::addColumn<QString>("text"); // a part of what is printed
        const QString here = QDir::currentPath();
        QTest::newRow("nothing") << QStringList{} << Action::Run << QString() << QString();
        QTest::newRow("absolute list") << QStringList{"/srv/lists/show.tbmx"} << Action::Run
                                       << "/srv/lists/show.tbmx" << QString();
        QTest::newRow("relative list") << QStringList{"lists/show.tbmx"} << Action::Run
                                       << here + "/lists/show.tbmx" << QString();
        QTest::newRow("list with a leading dash after --")
            << QStringList{"--", "-show.tbmx"} << Action::Run << here + "/-show.tbmx" << QString();
        QTest::newRow("--help") << QStringList{"--help"} << Action::ShowHelp << QString()
                                << "Usage: tobermix [options] [list]\n";
        QTest::newRow("-h beside a list")
            << QStringList{"-h", "show.tbmx"} << Action::ShowHelp << QString() << "--version";
        QTest::newRow("--version") << QStringList{"--version"} << Action::ShowVersion << QString()
                                   << QString("tobermix %1\n").arg(shell::kVersion);
        QTest::newRow("-v") << QStringList{"-v"} << Action::ShowVersion << QString() << "tobermix ";
        QTest::newRow("unknown option") << QStringList{"--loud"} << Action::UsageError << QString()
                                        << "tobermix: Unknown option 'loud'.";
        QTest::newRow("two lists") << QStringList{"a.tbmx", "b.tbmx"} << Action::UsageError
                                   << QString() << "one preset list at most, 2 were given";
    }
    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(QString, listFile);
        QFETCH(QString, text);
        const CommandLine line = shell::parseCommandLine(QStringList{"tobermix"} + arguments);
        QCOMPARE(line.action, action);
        QCOMPARE(line.listFile, listFile);
        QVERIFY2(line.text.contains(text), qPrintable(line.text));
        QCOMPARE(line.optionError, arguments == QStringList{"--loud"});
        if (action == Action::UsageError)
            QVERIFY(line.text.contains("Try 'tobermix --help'"));
        if (action != Action::Run)
            QVERIFY(line.text.endsWith('\n'));
    }

    void executable_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out"); // a part of stdout; empty: stdout is empty
        QTest::addColumn<QString>("err"); // a part of stderr; empty: stderr is empty
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: tobermix [options] [list]"
                                << QString();
        QTest::newRow("--version") << QStringList{"--version"} << 0
                                   << QString("tobermix %1\n").arg(shell::kVersion) << QString();
        QTest::newRow("unknown option")
            << QStringList{"--loud"} << 2 << QString() << "Unknown option 'loud'";
        QTest::newRow("unknown option after Qt's own")
            << QStringList{"-platform", "offscreen", "-x"} << 2 << QString()
            << "Unknown option 'x'";
        QTest::newRow("two lists")
            << QStringList{"a.tbmx", "b.tbmx"} << 2 << QString() << "one preset list at most";
    }
    void executable() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess program;
        program.start(programPath(), arguments);
        QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
        // A guard against a program that wrongly starts its window, not a time limit.
        QVERIFY2(program.waitForFinished(60000), "the program did not end");
        const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), status);
        if (out.isEmpty())
            QCOMPARE(stdOut, QString());
        else
            QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
        if (err.isEmpty())
            QCOMPARE(stdErr, QString());
        else
            QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
