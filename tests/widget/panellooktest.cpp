// SPDX-License-Identifier: GPL-2.0-or-later
// How the fields and buttons of the real window draw their texts, read back
// from their pixels: every field shows a whole line of its font inside its
// frame, and every button caption stays clear of its focus rectangle.
#include "app/tform1.h"
#include "support/formfixture.h"

#include <QFontInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QtTest>

#include <optional>

using namespace brennix;

namespace {

// Rows (or columns) in which some pixel of `area` differs from `background`.
struct Extent {
    int first = -1;
    int last = -1;
    bool empty() const { return first < 0; }
    int size() const { return empty() ? 0 : last - first + 1; }
};

Extent inkRows(const QImage &image, const QRect &area, QRgb background)
{
    Extent e;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) {
                if (e.first < 0)
                    e.first = y;
                e.last = y;
                break;
            }
    return e;
}

Extent inkColumns(const QImage &image, const QRect &area, QRgb background)
{
    Extent e;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if ((image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) {
                if (e.first < 0)
                    e.first = x;
                e.last = x;
                break;
            }
    return e;
}

QImage grabOf(QWidget *w)
{
    QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    return image;
}

// The field's inner frame read from its pixels: the rows and columns of the
// right-hand part of the field (where the short text never reaches) that
// show the field's background colour.
QRect innerFrameFromPixels(const QImage &field, QRgb base)
{
    const int x = field.width() - 4;
    Extent rows;
    for (int y = 0; y < field.height(); ++y)
        if ((field.pixel(x, y) & 0xFFFFFF) == (base & 0xFFFFFF)) {
            if (rows.first < 0)
                rows.first = y;
            rows.last = y;
        }
    const int y = field.height() / 2;
    Extent cols;
    for (int cx = field.width() / 2; cx < field.width(); ++cx)
        if ((field.pixel(cx, y) & 0xFFFFFF) == (base & 0xFFFFFF))
            cols.last = cx;
    for (int cx = 0; cx < field.width(); ++cx)
        if ((field.pixel(cx, y) & 0xFFFFFF) == (base & 0xFFFFFF)) {
            cols.first = cx;
            break;
        }
    return QRect(QPoint(cols.first, rows.first), QPoint(cols.last, rows.last));
}

} // namespace

class PanelLookTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        form_ = test::makeShownForm();
        // No caret in the pictures: the focus goes to a button.
        form_->control(QStringLiteral("Button1"))->setFocus();
        QTest::qWait(20);
    }
    void cleanup() { form_.reset(); }

    void wholeLineInsideEveryFieldFrame_data()
    {
        QTest::addColumn<QString>("face");
        QTest::newRow("window font") << QString();
        // The fallback faces measure differently: DejaVu's line is exactly
        // as tall as a 17-pixel field's inside, Nimbus Sans's is taller.
        QTest::newRow("DejaVu Sans") << QStringLiteral("DejaVu Sans");
        QTest::newRow("Nimbus Sans") << QStringLiteral("Nimbus Sans");
    }
    void wholeLineInsideEveryFieldFrame()
    {
        QFETCH(QString, face);
        const QString probe = QString::fromUtf8("Ajgpqyру");
        QSet<int> heights;
        QStringList problems;
        for (int n = 1; n <= 16; ++n) {
            QLineEdit *field = form_->controls().fields[std::size_t(n - 1)];
            const QRect geometry = field->geometry();
            if (!face.isEmpty()) {
                QFont font(face);
                font.setPixelSize(field->font().pixelSize());
                font.setBold(field->font().bold());
                if (!QFontInfo(font).family().startsWith(face))
                    QSKIP(qPrintable(face + QStringLiteral(" is not installed")));
                field->setFont(font);
            }
            field->setText(test::fittingPrefix(field, probe));
            field->setCursorPosition(0);
            QTest::qWait(1);
            QCOMPARE(field->geometry(), geometry); // placing the text never moves the field
            heights << geometry.height();

            const QImage shown = grabOf(field);
            const QRgb base = field->palette().color(QPalette::Base).rgb();
            const QRect inner = innerFrameFromPixels(shown, base);
            QVERIFY2(inner.height() >= 9 && inner.height() < shown.height(),
                     qPrintable(QStringLiteral("Edit%1 inner frame %2").arg(n).arg(inner.height())));
            const Extent ink = inkRows(shown, inner, base);

            // The same text drawn freely, with room above and below.
            const QFontMetrics fm(field->font());
            QImage free(shown.width() + 40, 80, QImage::Format_RGB32);
            free.fill(base);
            const int freeBaseline = 40;
            {
                QPainter p(&free);
                p.setFont(field->font());
                p.setPen(field->palette().color(QPalette::Text));
                p.drawText(inner.left() + 2, freeBaseline, field->text());
            }
            const Extent freeInk = inkRows(free, free.rect(), base);
            const QString what =
                QStringLiteral("Edit%1 (%2 px high) in %3: ink rows %4..%5 in %6..%7, drawn freely %8 rows")
                    .arg(n)
                    .arg(geometry.height())
                    .arg(QFontInfo(field->font()).family())
                    .arg(ink.first)
                    .arg(ink.last)
                    .arg(inner.top())
                    .arg(inner.bottom())
                    .arg(freeInk.size());
            // No row of the glyphs is lost: as many ink rows as drawn freely,
            // and none of them on the frame.
            if (ink.size() != freeInk.size() || ink.first < inner.top() || ink.last > inner.bottom())
                problems << QStringLiteral("glyphs cut: ") + what;

            // Where the font's line lies, from where its glyphs landed.
            const int baseline = ink.first + (freeBaseline - freeInk.first);
            const int lineTop = baseline - fm.ascent();
            const int lineBottom = baseline + fm.descent() - 1;
            const QString line = what + QStringLiteral("; line %1..%2").arg(lineTop).arg(lineBottom);
            if (fm.height() <= inner.height()) {
                // The whole line (ascent and descent) inside the frame,
                // centred, never lower than the centre.
                const int above = lineTop - inner.top(), below = inner.bottom() - lineBottom;
                if (above < 0 || below < 0)
                    problems << QStringLiteral("line outside the frame: ") + line;
                else if (above > below || below > above + 1)
                    problems << QStringLiteral("line off centre: ") + line;
            } else if (lineBottom > inner.bottom()) {
                // A line taller than the frame keeps its descent.
                problems << QStringLiteral("descent cut: ") + line;
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        QCOMPARE(heights, (QSet<int>{17, 21, 25}));
    }

    void captionsStayClearOfTheFocusRectangle()
    {
        for (int n = 1; n <= 6; ++n) {
            auto *button = qobject_cast<QPushButton *>(form_->control(QStringLiteral("Button%1").arg(n)));
            QVERIFY(button);
            const QRect geometry = button->geometry();
            // The caption's pixels, without the focus rectangle over them.
            form_->controls().fields[0]->setFocus();
            QTest::qWait(1);
            const QImage shown = grabOf(button);
            const QRgb face = button->palette().color(QPalette::Button).rgb();
            QStyleOptionButton option;
            option.initFrom(button);
            option.rect = button->rect();
            option.text = button->text();
            option.state |= QStyle::State_HasFocus;
            const QRect focus =
                button->style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, button);
            const int bevel = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
            const QRect insideBevel = button->rect().adjusted(bevel, bevel, -bevel, -bevel);
            const Extent caption = inkColumns(shown, insideBevel, face);
            QVERIFY2(!caption.empty(), qPrintable(button->text()));
            // Clear columns between the caption and each side of the focus
            // rectangle, whose lines take its outermost columns.
            const int left = caption.first - (focus.left() + 1);
            const int right = (focus.right() - 1) - caption.last;
            qInfo("%s: caption columns %d..%d in a %d-px button, %s; clear of the focus rectangle %d / %d",
                  qPrintable(button->text()), caption.first, caption.last, geometry.width(),
                  qPrintable(QFontInfo(button->font()).family()), left, right);
            QVERIFY2(left >= 2 && right >= 2, qPrintable(button->text()));
            QCOMPARE(button->font().pixelSize(), 11);
            QCOMPARE(button->geometry(), geometry);
        }
    }

private:
    std::unique_ptr<TForm1> form_;
};

QTEST_MAIN(PanelLookTest)
#include "panellooktest.moc"
