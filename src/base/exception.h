// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace brennix {

// A failure with a message for the user. Handlers and everything below them
// throw this (or a class derived from it); the dispatch point shows the
// message in the error box.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString &message() const noexcept { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }

    // The file the failure concerns and the system's reason for it ("No
    // space left on device"), where the code that throws knows them. The
    // error box shows the message alone; the command line names the file and
    // adds the reason.
    Exception &withCause(QString fileName, QString reason)
    {
        fileName_ = std::move(fileName);
        reason_ = std::move(reason);
        return *this;
    }
    const QString &fileName() const noexcept { return fileName_; }
    const QString &reason() const noexcept { return reason_; }

private:
    QString message_;
    QByteArray utf8_;
    QString fileName_;
    QString reason_;
};

// A silent failure: it ends the handler but shows nothing.
class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};

} // namespace brennix
