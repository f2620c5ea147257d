// SPDX-License-Identifier: GPL-2.0-or-later
// A floor for exporting one record: a Qt program that starts on the
// offscreen platform, draws a text field holding some text into a picture
// of the panel's size and writes it as a JPEG file (the path given on the
// command line). Exit status 0 when the file was written.
#include "picture/jpegcodec.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QLineEdit field(QStringLiteral("Золото 137 Brennix"));
    field.resize(553, 169);
    QImage image(553, 169, QImage::Format_RGB32);
    image.fill(Qt::white);
    field.render(&image);
    const QByteArray jpeg = brennix::encodeJpeg(image);
    QFile file(QString::fromLocal8Bit(argv[1]));
    return file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size() ? 0 : 1;
}
