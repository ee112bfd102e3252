#include "WindowFixture.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Relative luminance and contrast ratio as WCAG 2 defines them.
double luminance(QRgb pixel)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(pixel)) + 0.7152 * linear(qGreen(pixel)) + 0.0722 * linear(qBlue(pixel));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text in an area: its commonest colour is the background, the pixel that
// stands out most from it the text.
double textContrast(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    const QRgb background =
        std::max_element(counts.keyValueBegin(), counts.keyValueEnd(), [](auto a, auto b) {
            return a.second < b.second;
        })->first;
    double best = 1;
    for (auto it = counts.keyBegin(); it != counts.keyEnd(); ++it)
        best = std::max(best, contrast(background, *it));
    return best;
}

// A dark desktop scheme, as qt6ct's "darker" or Adwaita-dark give one.
QPalette darkPalette()
{
    QPalette dark(QColor(53, 53, 53));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    dark.setColor(QPalette::Link, QColor(42, 130, 218));
    dark.setColor(QPalette::PlaceholderText, Qt::gray);
    return dark;
}

} // namespace

class ColourSchemeTest : public WindowFixture
{
protected:
    // The window with each of its pages shown in turn, a channel picked on the first.
    QList<QImage> pages()
    {
        start();
        clickChannel(0);
        auto *tabs = widget<QTabWidget>("PageControl1");
        QList<QImage> shown;
        for (int page = 0; page < tabs->count(); ++page) {
            tabs->setCurrentIndex(page);
            shown.append(m_form->grab().toImage());
        }
        tabs->setCurrentIndex(0);
        return shown;
    }

    // Where the window draws text, by the control that draws it, for the page shown.
    QList<std::pair<QString, QRect>> textAreas() const
    {
        QList<std::pair<QString, QRect>> areas;
        const auto add = [&](const QWidget *control, const QRect &local, const QString &what) {
            if (control->isVisible() && control->mapTo(m_form.get(), QPoint()).x() < m_form->width())
                areas.append({what, QRect(control->mapTo(m_form.get(), local.topLeft()), local.size())});
        };
        for (const QLabel *label : m_form->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                add(label, label->contentsRect(), label->objectName());
        for (const QPushButton *button : m_form->findChildren<QPushButton *>())
            add(button, button->rect().adjusted(3, 3, -3, -3), button->objectName());
        for (const QLineEdit *edit : m_form->findChildren<QLineEdit *>())
            add(edit, edit->rect().adjusted(2, 2, -2, -2), edit->objectName());
        for (const QPlainTextEdit *edit : m_form->findChildren<QPlainTextEdit *>())
            add(edit->viewport(), edit->viewport()->rect(), edit->objectName());
        const auto *list = widget<TListBox>("TVList");
        for (int row = 0; row < list->count(); ++row)
            add(list->viewport(), list->visualItemRect(row),
                u"TVList row %1%2"_s.arg(row).arg(
                    list->selectionModel()->isRowSelected(row) ? u" (selected)"_s : u""_s));
        const auto *tabs = widget<QTabWidget>("PageControl1")->tabBar();
        for (int tab = 0; tab < tabs->count(); ++tab)
            add(tabs, tabs->tabRect(tab).adjusted(2, 2, -2, -2), u"tab "_s + tabs->tabText(tab));
        return areas;
    }
};

// The skin decides every colour: under a dark desktop scheme and another style the window is drawn
// pixel for pixel as under the default ones, and every text stands out from its background as
// WCAG AA asks.
TEST_F(ColourSchemeTest, TheWindowLooksTheSameUnderADarkSchemeAndEveryTextIsReadable)
{
    writeFile(u"zovt/01.txt"_s, "19:00 \xd0\xc2\xce\xc5\xc1\xaa\xb2\xa5\r\n");
    writeFile(u"zovt/02.txt"_s);
    const QList<QImage> usual = pages();
    m_form.reset();

    const QString previousStyle = QApplication::style()->name();
    const QPalette previous = QApplication::palette();
    const auto restore = qScopeGuard([&] {
        QApplication::setStyle(QStyleFactory::create(previousStyle));
        QApplication::setPalette(previous);
    });
    QApplication::setStyle(QStyleFactory::create(u"Windows"_s));
    QApplication::setPalette(darkPalette());
    const QList<QImage> dark = pages();

    auto *tabs = widget<QTabWidget>("PageControl1");
    for (int page = 0; page < dark.size(); ++page) {
        tabs->setCurrentIndex(page);
        QRect differs;
        QPoint first;
        for (int y = 0; y < dark[page].height(); ++y)
            for (int x = 0; x < dark[page].width(); ++x)
                if (dark[page].pixel(x, y) != usual[page].pixel(x, y)) {
                    first = differs.isEmpty() ? QPoint(x, y) : first;
                    differs |= QRect(x, y, 1, 1);
                }
        const QWidget *at = m_form->childAt(first);
        EXPECT_TRUE(differs.isEmpty()) << "page " << page << " differs within " << differs.x() << ","
                                       << differs.y() << " " << differs.width() << "x" << differs.height()
                                       << ", first in " << (at ? at->objectName() : QString());

        for (const auto &[what, area] : textAreas()) {
            const double ratio = textContrast(dark[page], area);
            EXPECT_GE(ratio, 4.5) << what << " on page " << page;
        }
    }
}
