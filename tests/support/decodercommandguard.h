// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "picture/decodeprocess.h"

#include <QString>
#include <QStringList>

namespace brennix::test {

// Restores the picture decoder's command and time-out when it goes out of
// scope, for tests that put a fake decoder in the real one's place.
struct DecoderCommandGuard {
    QString program = pictureDecoderProgram();
    QStringList arguments = pictureDecoderArguments();
    int timeout = pictureDecoderTimeout();
    ~DecoderCommandGuard()
    {
        setPictureDecoderCommand(program, arguments);
        setPictureDecoderTimeout(timeout);
    }
};

} // namespace brennix::test
