// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "decoding/decoderrun.h"

#include <QStringList>

#include <memory>
#include <vector>

#include <sys/types.h>

class QSocketNotifier;

namespace brennix {

// A decoder run as a named program with arguments, one process per
// picture: the request on its standard input, the answer on its standard
// output, the memory as descriptor 3. Its answer is taken at its end, with
// its exit status.
class DecoderCommandRun : public DecoderRun {
    Q_OBJECT
public:
    // `program` (a path that runs the held file) with `arguments`, started
    // when the request is sent.
    DecoderCommandRun(const QString &program, const QStringList &arguments);
    // Kills the process if it still runs and reaps it.
    ~DecoderCommandRun() override;

    void sendRequest(const QByteArray &header) override;
    bool waitForActivity(int milliseconds) override;
    void watchFromEventLoop() override;

private:
    // Starts the process; its pid, or -1 with the reason.
    pid_t startProcess(int input, QString *whyNot);
    // The process has ended: reaps it, keeps its output and says so.
    void processEnded();

    std::vector<QByteArray> argv_; // the program, then its arguments
    pid_t pid_ = -1;
    int pidFd_ = -1;
    std::unique_ptr<QSocketNotifier> endNotifier_;
};

} // namespace brennix
