// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "base/exception.h"
#include "decoding/picturefile.h"
#include "picture/picturereaders.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

namespace brennix::fuzz {

// The metafile reader draws text, which needs a GUI application; everything
// runs on the offscreen platform and Qt's warnings about odd input are muted.
inline void startApplication()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false\n*.debug=false"));
    static int argc = 1;
    static char name[] = "brennix-fuzz";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *app = new QGuiApplication(argc, argv);
    (void)app;
}

// A reader may refuse the data with an Exception; anything else (a crash, a
// sanitizer report, another exception) is a finding.
inline int decodeOnce(PictureKind kind, const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const QImage image = decodePicture(kind, bytes);
        if (image.isNull())
            __builtin_trap(); // a reader returns a picture or throws
    } catch (const Exception &) {
    }
    return 0;
}

} // namespace brennix::fuzz
