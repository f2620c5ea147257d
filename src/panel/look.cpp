#include "panel/look.h"

#include <QApplication>
#include <QStyleFactory>

namespace brennix {

QFont panelFont(int pixelHeight, bool bold)
{
    QFont font;
    // Arial-metric faces come next: DejaVu Sans, fontconfig's default, is
    // about 15 % wider and cuts captions such as "Сохранить jpg".
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("Arial"), QStringLiteral("Helvetica")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

QPalette panelPalette()
{
    using namespace colors;
    QPalette p;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, QColor(clBtnFace));
        p.setColor(group, QPalette::Button, QColor(clBtnFace));
        p.setColor(group, QPalette::WindowText, QColor(clWindowText));
        p.setColor(group, QPalette::ButtonText, QColor(clWindowText));
        p.setColor(group, QPalette::Text, QColor(clWindowText));
        p.setColor(group, QPalette::Base, QColor(clWindow));
        p.setColor(group, QPalette::AlternateBase, QColor(clBtnFace));
        p.setColor(group, QPalette::Highlight, QColor(clHighlight));
        p.setColor(group, QPalette::HighlightedText, QColor(clHighlightText));
        p.setColor(group, QPalette::Light, QColor(clBtnHighlight));
        p.setColor(group, QPalette::Midlight, QColor(0xE3E3E3));
        p.setColor(group, QPalette::Mid, QColor(clBtnShadow));
        p.setColor(group, QPalette::Dark, QColor(clBtnShadow));
        p.setColor(group, QPalette::Shadow, QColor(cl3DDkShadow));
    }
    p.setColor(QPalette::Disabled, QPalette::Window, QColor(clBtnFace));
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(clBtnFace));
    return p;
}

void applyPanelLook()
{
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(style);
    QApplication::setPalette(panelPalette());
    QApplication::setFont(panelFont(11));
}

} // namespace brennix
