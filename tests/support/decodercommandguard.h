// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "decoding/decoderjob.h"
#include "decoding/decoderlauncher.h"

#include <QString>
#include <QStringList>

namespace brennix::test {

// Restores the picture decoder's command, server program and time-out when
// it goes out of scope, for tests that put a fake decoder in the real one's
// place.
struct DecoderCommandGuard {
    QString program = DecoderLauncher::standard().program();
    QStringList arguments = DecoderLauncher::standard().arguments();
    QString serverProgram = DecoderLauncher::standard().serverProgram();
    int timeout = DecoderLauncher::standard().timeout();
    ~DecoderCommandGuard()
    {
        DecoderLauncher::standard().setCommand(program, arguments);
        if (DecoderLauncher::standard().serverProgram() != serverProgram)
            DecoderLauncher::standard().setServerProgram(serverProgram);
        DecoderLauncher::standard().setTimeout(timeout);
    }
};

} // namespace brennix::test
