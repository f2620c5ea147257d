// SPDX-License-Identifier: GPL-2.0-or-later
// The floor the program's start is measured against: a QMainWindow of the
// size given on the command line holding one text field, so that it loads
// fonts as the program does, shown, and nothing else.
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLineEdit(QStringLiteral("Brennix 123")));
    if (argc >= 3)
        window.resize(QString::fromLocal8Bit(argv[1]).toInt(), QString::fromLocal8Bit(argv[2]).toInt());
    window.show();
    return QApplication::exec();
}
