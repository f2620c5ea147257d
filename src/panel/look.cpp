// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/look.h"

#include "panel/panelstyle.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace brennix {
namespace {

// Columns kept clear between a button's caption and its focus rectangle.
constexpr int kCaptionClearance = 2;

// The field's area inside its frame, as the style gives it to the text.
QRect innerFrame(const QLineEdit *field)
{
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->rect();
    option.lineWidth =
        field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    return field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
}

// QLineEdit centres its line in the area inside its frame and its text
// margins as top + (height - lineHeight + 1) / 2, so an odd spare pixel goes
// above the text and a line as tall as the area, or taller, is pushed down
// until its descenders leave the field. The margins below move the line to
// where it fits.
void placeTextLine(QLineEdit *field)
{
    const QRect inner = innerFrame(field);
    const int lineHeight = field->fontMetrics().height();
    const int spare = inner.height() - lineHeight;
    QMargins margins = field->textMargins();
    Qt::Alignment vertical = Qt::AlignVCenter;
    if (spare >= 0) {
        // One margin row below an odd spare turns Qt's rounding upwards: the
        // line then starts spare / 2 rows into the area and still ends
        // inside it.
        margins.setTop(0);
        margins.setBottom(spare % 2);
    } else {
        // Too tall to fit: the line ends on the area's last row, so the
        // descenders stay whole. QLineEdit keeps one row between a
        // bottom-aligned line and the area's bottom; the margin of -1 gives
        // it back.
        vertical = Qt::AlignBottom;
        margins.setTop(0);
        margins.setBottom(-1);
    }
    if (margins != field->textMargins())
        field->setTextMargins(margins);
    const Qt::Alignment alignment = (field->alignment() & ~Qt::AlignVertical_Mask) | vertical;
    if (alignment != field->alignment())
        field->setAlignment(alignment);
}

class TextLinePlacer : public QObject {
public:
    explicit TextLinePlacer(QLineEdit *field) : QObject(field) { field->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::Resize:
        case QEvent::Polish: placeTextLine(static_cast<QLineEdit *>(watched)); break;
        default: break;
        }
        return false;
    }
};

// panelNarrowFont for `caption`. Qt resolves a list of families to the first
// one it finds, and looks up fallback families for that face (a fontconfig
// query for each script) and for each family before it that it does not find;
// they serve characters the face lacks. When the face holds every character
// of the caption no fallback is used: the face alone (the first family the
// font database has, aliases resolved as Qt resolves them) draws the same
// glyphs without the queries.
QFont narrowCaptionFont(const QString &caption, int pixelHeight, bool bold)
{
    const QFont listed = panelNarrowFont(pixelHeight, bold);
    const QStringList families = listed.families();
    const auto first = std::find_if(families.begin(), families.end(),
                                    [](const QString &family) { return QFontDatabase::hasFamily(family); });
    if (first == families.end())
        return listed;
    QFont alone = listed;
    alone.setFamilies({*first});
    const QFontMetrics metrics(alone);
    for (const char32_t character : caption.toUcs4())
        if (!metrics.inFontUcs4(character))
            return listed;
    return alone;
}

// Fits a button's caption (fitButtonCaption) just before the button is
// first drawn: the caption's faces are looked up and loaded only for a
// button that is drawn. The exported panel, drawn over Image1's rectangle
// alone, draws none of its buttons.
class CaptionFitter : public QObject {
public:
    explicit CaptionFitter(QPushButton *button) : QObject(button) { button->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            fitButtonCaption(static_cast<QPushButton *>(watched));
            deleteLater();
        }
        return false;
    }
};

} // namespace

QFont panelFont(int pixelHeight, bool bold)
{
    QFont font;
    // Arial-metric faces come next: DejaVu Sans, fontconfig's default, is
    // about 15 % wider and cuts captions such as "Сохранить jpg".
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("Arial"), QStringLiteral("Helvetica")});
    font.setStyleHint(QFont::SansSerif);
    // Grey-level antialiasing only: a desktop that asks for coloured subpixel
    // text (Xft.rgba) must not change the panel's pixels, so the window's
    // export and the one drawn without a screen stay the same picture.
    font.setStyleStrategy(QFont::NoSubpixelAntialias);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

QFont panelNarrowFont(int pixelHeight, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Arial Narrow"),
                      QStringLiteral("Nimbus Sans Narrow"), QStringLiteral("Helvetica Narrow")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

void keepTextLineInFrame(QLineEdit *field)
{
    new TextLinePlacer(field);
    placeTextLine(field);
}

void fitButtonCaption(QPushButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = button->rect();
    option.text = button->text();
    option.state |= QStyle::State_HasFocus;
    const QRect focus = button->style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, button);
    // The caption is centred; the focus rectangle's lines take one column
    // on each side.
    const int room = focus.width() - 2 - 2 * kCaptionClearance;
    const int width = button->fontMetrics().horizontalAdvance(button->text());
    if (width <= room)
        return;
    const QFont narrow = narrowCaptionFont(button->text(), button->font().pixelSize(), button->font().bold());
    // Only a face that is really narrower: where no narrow face is installed
    // the fallback may be wider still.
    if (QFontMetrics(narrow).horizontalAdvance(button->text()) < width)
        button->setFont(narrow);
}

void fitButtonCaptionWhenDrawn(QPushButton *button)
{
    new CaptionFitter(button);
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
        QApplication::setStyle(new PanelStyle(style));
    QApplication::setPalette(panelPalette());
    QApplication::setFont(panelFont(11));
}

} // namespace brennix
