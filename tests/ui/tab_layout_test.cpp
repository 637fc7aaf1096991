/*
 * Walks through the pages of both tab widgets at the window's starting size and measures each
 * visible label, button, combo box, line edit and slider against its page. Each page has to be
 * made current and settled first, because hidden pages have no visible controls to measure.
 * Failures do not stop the walk, so one run reports all clipped controls.
 */
#include "app/my_app.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui_helpers.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTabWidget>

using namespace korva;

namespace {

// Why `w` does not show whole on `page`, or an empty text.
QString clipping(QWidget* page, QWidget* w)
{
    const QRect on_page(w->mapTo(page, QPoint(0, 0)), w->size());
    if (!page->rect().contains(on_page))
        return QStringLiteral("reaches outside its page");
    QSize needed = w->minimumSizeHint();
    // Labels and buttons need their full size hint, or their text would be cut.
    if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w))
        needed = w->sizeHint();
    // A wrapped label may have any width, so only its height is checked, for the width it was
    // given: text that wraps to three lines there needs the height of three lines.
    if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap())
        needed = QSize(0, label->heightForWidth(w->width()));
    if (w->width() < needed.width() || w->height() < needed.height())
        return QStringLiteral("squeezed to %1x%2, needs %3x%4")
            .arg(w->width())
            .arg(w->height())
            .arg(needed.width())
            .arg(needed.height());
    return {};
}

}  // namespace

// Every tab at the window's starting size shows each control whole. With
// KORVA_TAB_SHOTS set to a folder, each page is also saved there as a picture.
TEST(TabLayout, EveryControlOfEveryTabShowsWhole)
{
    MainWindow window;
    MyApp app(&window, test::bin_dir());
    window.show();
    test::settle();
    const QString shots = qEnvironmentVariable("KORVA_TAB_SHOTS");

    for (QTabWidget* tabs : {window.codec_tabs, window.option_tabs}) {
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            test::settle(2);
            QWidget* page = tabs->widget(i);
            SCOPED_TRACE(tabs->tabText(i).toStdString());
            int controls = 0;
            for (QWidget* w : page->findChildren<QWidget*>()) {
                if (!w->isVisible())
                    continue;
                if (!(qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                      qobject_cast<QLineEdit*>(w) || qobject_cast<QSlider*>(w)))
                    continue;
                ++controls;
                const QString problem = clipping(page, w);
                EXPECT_TRUE(problem.isEmpty())
                    << w->metaObject()->className() << " \"" << w->property("text").toString().toStdString() << "\" "
                    << problem.toStdString();
            }
            // Without this, a page on which no control was found would pass unnoticed.
            EXPECT_GT(controls, 0);
            // A slash would be taken for a folder, so "A/B C" is saved as "tab-A-B_C.png".
            if (!shots.isEmpty())
                page->grab().save(QDir(shots).filePath(
                    QStringLiteral("tab-%1.png").arg(tabs->tabText(i)).replace(' ', '_').replace('/', '-')));
        }
    }
    if (!shots.isEmpty())
        window.grab().save(QDir(shots).filePath("window.png"));
}
