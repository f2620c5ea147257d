// SPDX-License-Identifier: GPL-2.0-or-later
// Compiled into every test program: pictures loaded by the tests are decoded
// by the decoder server that was built with them. CTest names it in
// BRENNIX_DECODER; a test started by hand falls back to the path known when
// it was built.
#include "decoding/decoderlauncher.h"

#include <QCoreApplication>

namespace {

void useBuiltDecoder()
{
    QString program = QString::fromLocal8Bit(qgetenv("BRENNIX_DECODER"));
    if (program.isEmpty())
        program = QStringLiteral(BRENNIX_BUILT_DECODER);
    brennix::DecoderLauncher::standard().setServerProgram(program);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(useBuiltDecoder)
