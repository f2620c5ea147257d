// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace brennix::test {

struct ChildRun {
    bool passed = false; // finished in time, exit code 0
    QByteArray output;   // standard output and error together
};

// Runs test functions of this test program again in a child process whose
// environment is this one's with `extra` added, for what only a fresh process
// can show (another screen scale, another desktop, another data folder). The
// functions tell from the environment that they are the child's. A child that
// outlives `timeoutMs` is killed and has not passed.
ChildRun runTestFunctionsInChild(const QStringList &functions, const QList<QPair<QString, QString>> &extra,
                                 int timeoutMs = 120000);

} // namespace brennix::test
