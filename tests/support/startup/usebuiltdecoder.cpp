// SPDX-License-Identifier: GPL-2.0-or-later
// Compiled into every test program: pictures loaded by the tests are decoded
// by the program that was built with them (a test program cannot act as the
// decoder itself). CTest names it in BRENNIX_EXECUTABLE; a test started by
// hand falls back to the path known when it was built.
#include "picture/decodeprocess.h"
#include "picture/decoderlauncher.h"
#include "picture/decodeserver.h"

#include <QCoreApplication>

namespace {

void useBuiltDecoder()
{
    QString program = QString::fromLocal8Bit(qgetenv("BRENNIX_EXECUTABLE"));
    if (program.isEmpty())
        program = QStringLiteral(BRENNIX_BUILT_EXECUTABLE);
    brennix::DecoderLauncher::standard().setCommand(program,
                                                    {QString::fromLatin1(brennix::kPictureDecoderArgument)});
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(useBuiltDecoder)
