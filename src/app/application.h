// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QApplication>

namespace brennix {

// The application object: fixes the title from the executable's name and
// catches every failure that a handler lets out of Qt's event dispatch, so
// that none escapes into Qt.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);

    QString title() const { return title_; }

    bool notify(QObject *receiver, QEvent *event) override;

private:
    // Installs Qt's own translation for the user's locale, when there is one.
    void loadQtTranslations();

    QString title_;
};

} // namespace brennix
