// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/childrun.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

namespace brennix::test {

// Starts this same executable again with the function names as its arguments and blocks until it
// ends or is killed.
ChildRun runTestFunctionsInChild(const QStringList &functions, const QList<QPair<QString, QString>> &extra,
                                 int timeoutMs)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : extra)
        env.insert(name, value);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), functions);
    ChildRun run;
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        // Waits again so that the killed child is gone before its remaining output is read and the
        // QProcess is destroyed.
        child.waitForFinished();
        run.output = child.readAll() + "\n(the child did not finish in time)";
        return run;
    }
    run.output = child.readAll();
    // After a crash the exit code means nothing, so the exit status is tested first.
    run.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return run;
}

} // namespace brennix::test
