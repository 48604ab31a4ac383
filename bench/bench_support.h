// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the window-level benchmarks share: JSON-line output and prompts that answer nothing.

#include "board/model/prompts.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace bench {

// This process's resident memory, in megabytes; -1 when it cannot be read.
inline double residentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Points XDG_CONFIG_HOME at `config`, with a tobermix.conf there that holds `content`: the run's
// own settings, whatever the user chose. False when it cannot be written.
inline bool useOwnSettings(const QTemporaryDir& config, const char* content) {
    QDir(config.path()).mkpath(QStringLiteral("tobermix"));
    QFile settings(config.filePath(QStringLiteral("tobermix/tobermix.conf")));
    if (!settings.open(QIODevice::WriteOnly) || settings.write(content) < 0)
        return false;
    settings.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    return true;
}

// The p-th percentile (0 to 100) of v, interpolated between neighbouring values.
inline double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const double rank = p / 100.0 * double(v.size() - 1);
    const auto lo = std::size_t(std::floor(rank));
    const auto hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (rank - double(lo));
}

inline void metric(const char* name, double value, const char* unit) {
    std::printf("{\"metric\": \"%s\", \"value\": %.3f, \"unit\": \"%s\"}\n", name, value, unit);
    std::fflush(stdout);
}

// A benchmark asks nothing and is never asked: every box is counted and reported as a failure
// of the run, and answered as if closed.
class CountingPrompts : public board::Prompts {
public:
    int shown = 0;
    void message(const QString& text) override { note(text); }
    board::Answer confirmYesNo(const QString& text) override {
        note(text);
        return board::Answer::No;
    }
    board::Answer confirmOkCancel(const QString& text) override {
        note(text);
        return board::Answer::Cancel;
    }
    board::Answer replaceQuestion(const QString& text) override {
        note(text);
        return board::Answer::Cancel;
    }
    void error(const QString& text) override { note(text); }
    std::optional<QString> openFile(const board::FileDialogRequest&) override {
        return std::nullopt;
    }
    std::optional<QString> saveFile(const board::FileDialogRequest&) override {
        return std::nullopt;
    }

private:
    void note(const QString& text) {
        ++shown;
        std::fprintf(stderr, "unexpected box: %s\n", qPrintable(text));
    }
};

} // namespace bench
