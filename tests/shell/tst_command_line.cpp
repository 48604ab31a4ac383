// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/command_line.h"
#include "shell/version.h"

#include <QDir>
#include <QProcess>
#include <QTest>

using shell::CommandLine;
using Action = shell::CommandLine::Action;

// Checks how the command line is interpreted, at two levels. parse() hands argument lists to
// shell::parseCommandLine and compares the resulting fields; executable() starts the built program
// with such arguments and compares its exit status, stdout and stderr. Qt Test runs each of the
// two once per row of its matching _data() slot, passing values through named columns that QFETCH
// reads back by name and type. The metatype declared here is what lets an Action travel through
// such a column.
Q_DECLARE_METATYPE(CommandLine::Action)

// The command line: read by the parser in process, and answered by the real executable.
class CommandLineTest : public QObject {
    Q_OBJECT
private:
    // The directory comes from the environment, so TOBERMIX_PROGRAM_DIR must be set before the
    // test runs. Unset, it reads as an empty string and the path becomes "/" plus the executable
    // name.
    static QString programPath() {
        return qEnvironmentVariable("TOBERMIX_PROGRAM_DIR") + "/" + shell::kExecutableName;
    }

private slots:
    // Values are streamed into a row in the order the columns are added, and their types must
    // match, which is why empty texts are written as QString().
    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("listFile");
        QTest::addColumn<QString>("text"); // a part of what is printed
        QTest::addColumn<int>("pad");
        // Not the same as a UsageError action: the "two lists" row is a usage error with this flag
        // false.
        QTest::addColumn<bool>("optionError");
        // Relative lists are expected as absolute paths under the test's own working directory, so
        // the rows hold wherever the test is started.
        const QString here = QDir::currentPath();
        QTest::newRow("nothing") << QStringList{} << Action::Run << QString() << QString() << 0
                                 << false;
        QTest::newRow("absolute list") << QStringList{"/srv/lists/show.tbmx"} << Action::Run
                                       << "/srv/lists/show.tbmx" << QString() << 0 << false;
        QTest::newRow("relative list") << QStringList{"lists/show.tbmx"} << Action::Run
                                       << here + "/lists/show.tbmx" << QString() << 0 << false;
        // After "--" a leading dash no longer marks an option, so "-show.tbmx" is taken as a file
        // name and made absolute like any other.
        QTest::newRow("list with a leading dash after --")
            << QStringList{"--", "-show.tbmx"} << Action::Run << here + "/-show.tbmx" << QString()
            << 0 << false;
        QTest::newRow("--help") << QStringList{"--help"} << Action::ShowHelp << QString()
                                << "Usage: tobermix [options] [list]\n"
                                << 0 << false;
        // Help wins over the list: the expected listFile is empty although show.tbmx was given.
        QTest::newRow("-h beside a list") << QStringList{"-h", "show.tbmx"} << Action::ShowHelp
                                          << QString() << "--version" << 0 << false;
        QTest::newRow("--version") << QStringList{"--version"} << Action::ShowVersion << QString()
                                   << QString("tobermix %1\n").arg(shell::kVersion) << 0 << false;
        QTest::newRow("-v") << QStringList{"-v"} << Action::ShowVersion << QString() << "tobermix "
                            << 0 << false;
        QTest::newRow("unknown option") << QStringList{"--loud"} << Action::UsageError << QString()
                                        << "tobermix: Unknown option 'loud'." << 0 << true;
        QTest::newRow("two lists")
            << QStringList{"a.tbmx", "b.tbmx"} << Action::UsageError << QString()
            << "one preset list at most, 2 were given" << 0 << false;
        QTest::newRow("--verbose with a list")
            << QStringList{"--verbose", "/srv/lists/show.tbmx"} << Action::Run
            << "/srv/lists/show.tbmx" << QString() << 0 << false;
        // The run of spaces is part of the match, so changing the column layout of the help text
        // breaks this row.
        QTest::newRow("--help lists --verbose") << QStringList{"--help"} << Action::ShowHelp
                                                << QString() << "--verbose      Logs" << 0 << false;
        QTest::newRow("--press") << QStringList{"--press", "3"} << Action::PressPad << QString()
                                 << QString() << 3 << false;
        QTest::newRow("--press=10") << QStringList{"--press=10"} << Action::PressPad << QString()
                                    << QString() << 10 << false;
        QTest::newRow("--stop") << QStringList{"--stop", "1"} << Action::StopPad << QString()
                                << QString() << 1 << false;
        QTest::newRow("--stop-all")
            << QStringList{"--stop-all"} << Action::StopAll << QString() << QString() << 0 << false;
        // 0 and 11 are the values just outside the range 1 to 10. The expected pad stays 0, so a
        // rejected number is not carried in the result.
        QTest::newRow("pad 0") << QStringList{"--press", "0"} << Action::UsageError << QString()
                               << "--press takes a pad number from 1 to 10, not '0'" << 0 << true;
        QTest::newRow("pad 11") << QStringList{"--stop", "11"} << Action::UsageError << QString()
                                << "--stop takes a pad number from 1 to 10, not '11'" << 0 << true;
        QTest::newRow("no pad") << QStringList{"--press"} << Action::UsageError << QString()
                                << "Missing value after '--press'." << 0 << true;
        // "--press 1" is valid by itself, yet pad is expected to be 0 once a second command makes
        // the line an error.
        QTest::newRow("two commands")
            << QStringList{"--press", "1", "--stop-all"} << Action::UsageError << QString()
            << "one of --press, --stop and --stop-all at a time" << 0 << true;
        QTest::newRow("a command and a list")
            << QStringList{"--stop-all", "show.tbmx"} << Action::UsageError << QString()
            << "a preset list cannot go with --press, --stop or --stop-all" << 0 << true;
        // Options that take a separate value must be skipped together with it. Were "xcb" or ":3"
        // left behind, it would count as a list beside show.tbmx and the line would be refused as
        // having two.
        QTest::newRow("the window system's options are passed over")
            << QStringList{"-platform", "xcb", "--style=fusion", "-reverse",
                           "-display",  ":3",  "show.tbmx"}
            << Action::Run << here + "/show.tbmx" << QString() << 0 << false;
        QTest::newRow("an unknown option among the window system's")
            << QStringList{"-platform", "offscreen", "-x"} << Action::UsageError << QString()
            << "Unknown option 'x'" << 0 << true;
    }
    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(QString, listFile);
        QFETCH(QString, text);
        QFETCH(int, pad);
        QFETCH(bool, optionError);
        // The parser expects the program name as first element, as in argv, so it is put before
        // the row's arguments.
        const CommandLine line = shell::parseCommandLine(QStringList{"tobermix"} + arguments);
        const QString lineText = QString::fromStdString(line.text);
        QCOMPARE(line.action, action);
        QCOMPARE(QString::fromStdString(line.listFile), listFile);
        // Every string contains the empty one, so a row with empty text checks nothing here.
        QVERIFY2(lineText.contains(text), qPrintable(lineText));
        QCOMPARE(line.pad, pad);
        QCOMPARE(line.optionError, optionError);
        if (action == Action::UsageError)
            QVERIFY(lineText.contains("Try 'tobermix --help'"));
        // Run and the remote commands are exempt; for the other actions the text must end its last
        // line itself.
        if (action != Action::Run && !line.isRemoteCommand())
            QVERIFY(lineText.endsWith('\n'));
    }

    // Expected statuses are 0 for answered requests, 1 when a valid remote command finds no
    // running program, and 2 for usage errors.
    void executable_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out"); // a part of stdout; empty: stdout is empty
        QTest::addColumn<QString>("err"); // a part of stderr; empty: stderr is empty
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: tobermix [options] [list]"
                                << QString();
        QTest::newRow("--help lists the remote commands")
            << QStringList{"--help"} << 0 << "--press <N>" << QString();
        QTest::newRow("unknown option, no display")
            << QStringList{"--bogus"} << 2 << QString() << "Unknown option 'bogus'";
        QTest::newRow("--press, nothing running")
            << QStringList{"--press", "3"} << 1 << QString() << "Tobermix is not running\n";
        QTest::newRow("--stop, nothing running")
            << QStringList{"--stop", "10"} << 1 << QString() << "Tobermix is not running\n";
        QTest::newRow("--stop-all, nothing running")
            << QStringList{"--stop-all"} << 1 << QString() << "Tobermix is not running\n";
        // Status 2 rather than 1 shows that the pad is checked before a running program is looked
        // for.
        QTest::newRow("--press with a bad pad")
            << QStringList{"--press", "x"} << 2 << QString() << "not 'x'";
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
        // No display of any kind and a session bus where nothing listens: each of these is
        // answered before a window system or a running program is needed.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes too, since an inherited value such as "offscreen" would let the
        // program start a GUI without a display and hide that it needed one.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(name);
        // Replaces the inherited address, so a Tobermix already running in the tester's session
        // cannot answer and turn the expected status 1 into a success.
        environment.insert("DBUS_SESSION_BUS_ADDRESS",
                           "unix:path=" + QDir::temp().filePath("tobermix-no-bus-here"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(programPath(), arguments);
        QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
        // A guard against a program that wrongly starts its window, not a time limit.
        QVERIFY2(program.waitForFinished(60000), "the program did not end");
        const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
        // Checked before the exit code, which is only meaningful after a normal exit.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), status);
        // Unlike in parse(), an empty expectation is strict here: any output on that stream fails
        // the row, so errors must stay off stdout and help off stderr.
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

// Creates only a QCoreApplication, so the test process needs no display either.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
